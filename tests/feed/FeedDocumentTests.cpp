/*
 * Checks hub::parseFeedDocument against the toolkit's juce::parseXML. For text the toolkit reads
 * safely, both must agree on whether a document results and, when one does, on its content. For
 * text that would exhaust, hang or overrun the toolkit's parser, or that declares entities,
 * parseFeedDocument alone must return null. A last test shows that large inputs within the guard's
 * limits still load into CRssDataSource.
 */
#include "guarded/GuardedXml.h"
#include "hub/feed/CRssDataSource.h"
#include "hub/feed/FeedDocument.h"

#include <gtest/gtest.h>

namespace
{
    // Built as std::string: appending to a juce::String copies it each time.
    juce::String nested (int depth)
    {
        // Each level adds one "<e>" and one "</e>", so depth 3 gives "<e><e><e>x</e></e></e>".
        std::string open, close;

        for (int i = 0; i < depth; ++i)
        {
            open += "<e>";
            close += "</e>";
        }

        return juce::String (open + "x" + close);
    }

    // Texts and values are passed over several bytes at a time: each length
    // ends them at another place within such a step.
    juce::String runsOfEveryLength()
    {
        std::string text = "<rss>";

        // Each length from 0 to 17 appears in attribute values of both quote styles, in text
        // before an entity, and in text before a child element and before the end tag.
        for (size_t n = 0; n <= 17; ++n)
        {
            const std::string run (n, 'x');
            // Each value holds the other quote character, so a scan must end only on the quote
            // that opened the value.
            text += "<i a=\"" + run + "&amp;" + run + "\" b='" + run + "\"" + run + "'>" + run + "&lt;" + run + "<b/>"
                    + run + "</i>";
        }

        return juce::String (text + "</rss>");
    }
}

TEST (FeedDocument, WhatTheToolkitReadsSafelyIsReadAsItReadsIt)
{
    const struct
    {
        const char* name;
        juce::String text;
        // True when the toolkit returns a document; the guarded parser must then return an
        // equivalent one, and it must return null when this is false.
        bool makesADocument;
    } cases[] = {
        { "appcast",
          juce::String::fromUTF8 (
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- appcast -->\n<rss version=\"2.0\" xmlns:sparkle=\"s\">"
              "<channel><item><title>A &amp; B &#x41;&#66;</title><description lang='ja'><![CDATA[<b>太字</b>]]>"
              "</description><enclosure url=\"http://h/a.zip?x=1&amp;y=2\" sparkle:version=\"1.0\" length=\"10\" />"
              "</item></channel></rss>"),
          true },
        { "empty root", "<rss/>", true },
        { "blanks in tags", "  <Feed ><Channel></Channel ></Feed>", true },
        { "deepest allowed", nested (platform::guardedXml::maxDepth), true },
        // Common in real appcasts, and harmless to the parser.
        { "HTML entities in a description",
          "<rss><channel><item><title>T</title><description>Copyright&nbsp;&copy; VELM</description>"
          "<category>Windows</category></item></channel></rss>",
          true },
        { "DOCTYPE without a subset", "<!DOCTYPE rss><rss><channel/></rss>", true },
        { "public DOCTYPE",
          "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
          "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss version=\"0.91\"/>",
          true },
        { "system DOCTYPE is not fetched", "<!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss>&x;</rss>", true },
        { "null character reference", "<rss>a&#x0;b&#0;</rss>", true },
        { "unknown entity in an attribute", "<rss><enclosure url=\"http://h/a?x=1&y;\" /></rss>", true },
        { "attributes without a blank", "<rss a=\"1\"b=\"2\"/>", true },
        { "unquoted attribute", "<rss version=2.0></rss>", true },
        { "instruction after text, before an end tag", "<rss>x<?p?></rss>", true },
        { "instruction before an end tag", "<rss><item><?p?></item><?q?><item/></rss>", true },
        { "unknown entity read as markup", "<rss>&<item/>;</rss>", true },
        { "close tag of another name", "<rss><item></channel></rss>", true },
        // Read byte by byte where the parser goes character by character.
        { "texts and values beyond ASCII",
          juce::String::fromUTF8 ("<rss><item a=\"é'x\" b='製\"品'>製品 &amp; é<b>ü</b>😀</item>\n<c>ü&lt;</c></rss>"),
          true },
        { "line ends", "<rss>\r\n<item>a\r\nb\rc</item>\r</rss>\r\n", true },
        { "entity closing a value", "<rss a=\"x&amp;\" b='&quot;'/>", true },
        { "runs of every length before what ends them", runsOfEveryLength(), true },
        { "empty", "", false },
        { "plain text", "Service temporarily unavailable", false },
        { "JSON", "{\"items\": []}", false },
        { "unterminated", "<rss><channel><item>", false },
        { "unterminated comment", "<rss><!-- </rss>", false },
        { "unterminated CDATA", "<rss><![CDATA[ </rss>", false },
        { "bare ampersand", "<rss>a & b</rss>", false },
    };

    for (const auto& c : cases)
    {
        // The toolkit's result is the reference; it is computed only for these inputs, which are
        // known to neither hang nor overrun it.
        const auto expected = juce::parseXML (c.text);
        const auto document = hub::parseFeedDocument (c.text);

        ASSERT_EQ (expected != nullptr, c.makesADocument) << c.name;
        ASSERT_EQ (document != nullptr, c.makesADocument) << c.name;

        if (document != nullptr)
        {
            // Passing false makes attribute order count, so the guarded parser must keep
            // attributes in the order the toolkit does.
            EXPECT_TRUE (document->isEquivalentTo (expected.get(), false)) << c.name;
        }
    }
}

TEST (FeedDocument, RefusesWhatIsUnsafeForTheParser)
{
    std::string manyNames = "<rss";

    // The loop runs maxNames + 1 times, giving one attribute name more than the guard allows.
    for (int i = 0; i <= platform::guardedXml::maxNames; ++i)
        manyNames += " a" + std::to_string (i) + "=\"\"";

    manyNames += "/>";

    // Each pair is a case name and a text that parseFeedDocument must refuse; the name is printed
    // when an expectation fails.
    const std::pair<const char*, juce::String> cases[] = {
        { "entity declarations",
          "<!DOCTYPE rss [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;&a;&a;\"><!ENTITY c \"&c;\">]><rss>&b;&c;</rss>" },
        { "subset without entities", "<!DOCTYPE rss [ ]><rss/>" },
        { "declaration outside a subset", "<!DOCTYPE rss <!ENTITY a \"x\">><rss>&a;</rss>" },
        { "one level too deep", nested (platform::guardedXml::maxDepth + 1) },
        { "far too deep", nested (200000) },
        { "deep without end tags", juce::String::repeatedString ("<e>", 200000) },
        { "deep markup from an entity", "<rss>&" + juce::String::repeatedString ("<e>", 200000) + ";</rss>" },
        { "too many names", juce::String (manyNames) },
        // The toolkit's parser loops forever on these.
        { "instruction before text", "<rss><?p?>x</rss>" },
        { "instruction after text", "<rss>x<?p?>y</rss>" },
        { "instruction before an entity", "<rss><item/><?p?><!-- c -->&amp;</rss>" },
        // ... steps past the end of the text on this one.
        { "hexadecimal reference cut off", "<rss>&#x" },
        { "hexadecimal reference cut off in an attribute", "<rss a=\"&#x" },
        { "hexadecimal reference cut off after a long text", "<rss>" + juce::String::repeatedString ("a", 21) + "&#x" },
        { "hexadecimal reference cut off after a long value",
          "<rss a='" + juce::String::repeatedString ("a", 21) + "&#x" },
        // ... and rescans the rest of the text for every ampersand here.
        { "ampersands without a semicolon", "<rss>" + juce::String::repeatedString ("&", 300000) + "</rss>" },
        // Sequences the toolkit's own UTF-8 check lets through.
        { "overlong UTF-8", juce::String::createStringFromData ("<rss>\xc0\xbc</rss>", 13) },
        { "encoded surrogate", juce::String::createStringFromData ("<rss>\xed\xa0\x80</rss>", 14) },
    };

    // Every case must be refused outright with null, not parsed in part.
    for (const auto& [name, text] : cases)
        EXPECT_EQ (hub::parseFeedDocument (text), nullptr) << name;
}

TEST (FeedDocument, HugeTextAndManyItemsStillParse)
{
    // Each repeat is 8 characters, so the title is 16 million characters long; together with 20000
    // further items this shows that size alone is not refused.
    const auto hugeTitle = juce::String::repeatedString ("Quillon ", 2'000'000);
    std::string text =
        "<rss><channel><item><title>" + hugeTitle.toStdString() + "</title><category>Windows</category></item>";

    for (int i = 0; i < 20000; ++i)
        text += "<item><title>T</title><category>Mac</category></item>";

    text += "</channel></rss>";

    const auto document = hub::parseFeedDocument (juce::String (text));
    ASSERT_NE (document, nullptr);

    // Only the first item has the category Windows, so exactly one item is visible and its title
    // must come back whole.
    CRssDataSource source;
    source.load (document.get());
    EXPECT_EQ (source.getCount(), 1);
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), hugeTitle);
}
