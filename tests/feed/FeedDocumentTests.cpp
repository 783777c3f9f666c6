#include "hub/CRssDataSource.h"
#include "hub/FeedDocument.h"

#include <gtest/gtest.h>

namespace
{
    // Built as std::string: appending to a juce::String copies it each time.
    juce::String nested (int depth)
    {
        std::string open, close;

        for (int i = 0; i < depth; ++i)
        {
            open += "<e>";
            close += "</e>";
        }

        return juce::String (open + "x" + close);
    }
}

TEST (FeedDocument, WellFormedFeedsParseAsTheToolkitParsesThem)
{
    const juce::String texts[] = {
        juce::String::fromUTF8 (
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- appcast -->\n<rss version=\"2.0\" xmlns:sparkle=\"s\">"
            "<channel><item><title>A &amp; B &#x41;&#66;</title><description lang='ja'><![CDATA[<b>太字</b>]]></description>"
            "<enclosure url=\"http://h/a.zip?x=1&amp;y=2\" sparkle:version=\"1.0\" length=\"10\" /></item></channel></rss>"),
        "<rss/>",
        "  <Feed ><Channel></Channel ></Feed>",
        nested (hub::maxFeedDepth),
    };

    for (const auto& text : texts)
    {
        const auto document = hub::parseFeedDocument (text);
        ASSERT_NE (document, nullptr) << text;
        EXPECT_TRUE (document->isEquivalentTo (juce::parseXML (text).get(), false)) << text;
    }
}

TEST (FeedDocument, RefusesWhatIsNotAWellFormedFeed)
{
    std::string manyNames = "<rss";

    for (int i = 0; i <= hub::maxFeedNames; ++i)
        manyNames += " a" + std::to_string (i) + "=\"\"";

    manyNames += "/>";

    const std::pair<const char*, juce::String> cases[] = {
        { "empty", "" },
        { "plain text", "Service temporarily unavailable" },
        { "JSON", "{\"items\": []}" },
        { "HTML error page", "<html><body><p>502<br></body></html>" },
        { "unterminated", "<rss><channel><item>" },
        { "unterminated comment", "<rss><!-- </rss>" },
        { "unterminated CDATA", "<rss><![CDATA[ </rss>" },
        { "unquoted attribute", "<rss version=2.0></rss>" },
        { "blank after '<'", "< rss></rss>" },
        { "'<' in an attribute", "<rss a=\"<\"></rss>" },
        { "unknown entity", "<rss>&nbsp;</rss>" },
        { "bare ampersand", "<rss>a & b</rss>" },
        { "null character reference", "<rss>&#0;</rss>" },
        { "surrogate reference", "<rss>&#xD800;</rss>" },
        { "reference beyond Unicode", "<rss>&#x110000;</rss>" },
        { "non-ASCII name", juce::String::fromUTF8 ("<rss><títle>x</títle></rss>") },
        { "internal DTD", "<!DOCTYPE rss [<!ENTITY a \"&a;&a;\">]><rss>&a;</rss>" },
        { "external DTD", "<!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss/>" },
        { "one level too deep", nested (hub::maxFeedDepth + 1) },
        { "far too deep", nested (200000) },
        { "deep without end tags", juce::String::repeatedString ("<e>", 200000) },
        { "too many names", juce::String (manyNames) },
        // The toolkit's parser loops forever on this one.
        { "instruction before text", "<rss><?p?>x</rss>" },
        { "instruction inside", "<rss><item><?p?></item></rss>" },
        // Sequences the toolkit's own UTF-8 check lets through.
        { "overlong UTF-8", juce::String::createStringFromData ("<rss>\xc0\xbc</rss>", 13) },
        { "encoded surrogate", juce::String::createStringFromData ("<rss>\xed\xa0\x80</rss>", 14) },
    };

    for (const auto& [name, text] : cases)
        EXPECT_EQ (hub::parseFeedDocument (text), nullptr) << name;
}

TEST (FeedDocument, HugeTextAndManyItemsStillParse)
{
    const auto hugeTitle = juce::String::repeatedString ("Quillon ", 2'000'000);
    std::string text =
        "<rss><channel><item><title>" + hugeTitle.toStdString() + "</title><category>Windows</category></item>";

    for (int i = 0; i < 20000; ++i)
        text += "<item><title>T</title><category>Mac</category></item>";

    text += "</channel></rss>";

    const auto document = hub::parseFeedDocument (juce::String (text));
    ASSERT_NE (document, nullptr);

    CRssDataSource source;
    source.load (document.get());
    EXPECT_EQ (source.getCount(), 1);
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), hugeTitle);
}
