/*
 * Pins down how CRssDataSource and the parsers beneath it read an RSS document: which items count
 * as visible, how getCount combines the visible markers, how keys select fields, how descriptions
 * follow the locale and how element text is gathered. Feeds are built as strings with the helpers
 * below and parsed by the toolkit, so each test starts from a known XmlElement tree. Values read
 * through batch calls such as getChildTexts and getTitles are compared with the one-at-a-time
 * accessors.
 */
#include "hub/feed/CRssDataSource.h"
#include "hub/feed/CVSURssParser.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    // Wraps the items in an RSS 2.0 channel titled Products; a malformed test feed throws, so the
    // test fails loudly instead of loading a null document.
    std::unique_ptr<juce::XmlElement> feed (const juce::String& items)
    {
        auto document =
            juce::parseXML ("<rss version=\"2.0\"><channel><title>Products</title>" + items + "</channel></rss>");

        if (document == nullptr)
            throw std::invalid_argument ("the test's feed is not XML");

        return document;
    }

    // An empty category leaves the category element out entirely, which is how the "no category"
    // case is built; extra is appended after it, inside the item.
    juce::String item (const juce::String& title, const juce::String& category, const juce::String& extra = {})
    {
        return "<item><title>" + title + "</title>"
               + (category.isEmpty() ? juce::String() : "<category>" + category + "</category>") + extra + "</item>";
    }

    // Reads titles for indices 0 to getCount()-1, so when the count exceeds the listed items the
    // extra entries come back as empty strings.
    std::vector<juce::String> visibleTitles (const CRssDataSource& source)
    {
        std::vector<juce::String> titles;

        for (int i = 0; i < source.getCount(); ++i)
            titles.push_back (source.getValue (DataSourceItemKeyTitle, i));

        return titles;
    }

    struct VisibilityCase
    {
        const char* name;
        juce::String items;
        int count;
        std::vector<juce::String> titles;   // read for indices 0 .. count-1
    };

    const juce::String windows = "Windows";
}

TEST (FeedReader, VisibilityAndCountFollowCategoryAndMarker)
{
    // Taken together, these cases show how visibility works. An item is visible when its category
    // equals "Windows" ignoring case, but blanks around it are not ignored. getCount adds up each
    // visible item's marker as atol reads it, and an item without a marker counts as 1. Only items
    // that read 1 get an index. For example, markers 2 and none give 3, while only B is listed. A
    // non-matching item's marker is replaced, so it counts 0.
    const VisibilityCase cases[] = {
        { "categories in any case",
          item ("A", "Windows") + item ("B", "windows") + item ("C", "Mac"),
          2,
          { "A", "B" } },
        { "no category is hidden", item ("A", {}) + item ("B", windows), 1, { "B" } },
        { "blanks around the category", item ("A", " Windows ") + item ("B", "WINDOWS"), 1, { "B" } },
        { "received marker 0 stays hidden",
          "<item visible=\"0\"><title>A</title><category>Windows</category></item>" + item ("B", windows),
          1,
          { "B" } },
        // Counted as the marker reads, yet not in the visible list: the
        // last index the count offers has no item behind it.
        { "received marker 2",
          "<item visible=\"2\"><title>A</title><category>Windows</category></item>" + item ("B", windows),
          3,
          { "B", "", "" } },
        { "marker read like atol",
          "<item visible=\" +1x\"><title>A</title><category>Windows</category></item>"
          "<item visible=\"abc\"><title>B</title><category>Windows</category></item>"
              + item ("C", windows),
          2,
          { "A", "C" } },
        { "negative marker subtracts",
          "<item visible=\"-1\"><title>A</title><category>Windows</category></item>" + item ("B", windows)
              + item ("C", windows),
          1,
          { "B" } },
        { "hidden item's marker replaced",
          "<item visible=\"1\"><title>A</title><category>Mac</category></item>" + item ("B", windows),
          1,
          { "B" } },
        { "items only, tags in any case",
          "<ITEM><Title>A</Title><Category>Windows</Category></ITEM><link>x</link>" + item ("B", windows),
          2,
          { "A", "B" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto document = feed (c.items);
        CRssDataSource source;
        source.load (document.get());

        EXPECT_EQ (source.getCount(), c.count);
        EXPECT_EQ (visibleTitles (source), c.titles);
    }
}

TEST (FeedReader, LoadingLeavesTheCallersDocumentAloneAndHidingWritesZero)
{
    const auto document = feed (item ("A", "Windows") + item ("B", "Mac"));
    CRssDataSource source;
    source.load (document.get());

    ASSERT_EQ (source.getCount(), 1);
    // load must not add visible attributes to the caller's tree; the hidden Mac item B still has
    // none afterwards.
    EXPECT_FALSE (
        document->getChildByName ("channel")->getChildByName ("item")->getNextElement()->hasAttribute ("visible"));

    // The marker the reader writes is "0".
    CVSURssParser parser (document.get());
    // Hiding index 7, past the two items, leaves item 0 as the only visible one.
    parser.hideItem (1);
    parser.hideItem (7);
    EXPECT_EQ (parser.getItem (1)->getStringAttribute ("visible"), "0");
    EXPECT_EQ (parser.getVisibleItemIndices(), std::vector<int> { 0 });
}

TEST (FeedReader, ItemsComeFromTheFirstChannelUnderAnyRoot)
{
    // The stray item directly under the root and the later lower-case channel are both ignored;
    // the first child named channel, in any case, supplies the items, here the one written
    // Channel.
    const auto document = juce::parseXML ("<feed><item><title>stray</title><category>Windows</category></item>"
                                          "<Channel>"
                                          + item ("A", "Windows")
                                          + "</Channel>"
                                            "<channel>"
                                          + item ("B", "Windows") + "</channel></feed>");
    CRssDataSource source;
    source.load (document.get());

    EXPECT_EQ (visibleTitles (source), std::vector<juce::String> { "A" });

    const auto noChannel = juce::parseXML ("<rss>" + item ("A", "Windows") + "</rss>");
    // The source is reused: a document with no channel gives no items, even though an item sits
    // directly under the root.
    source.load (noChannel.get());
    EXPECT_EQ (source.getCount(), 0);
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), "");
}

TEST (FeedReader, KeysSelectTheirFieldWithoutRegardToCase)
{
    const auto document = feed (item ("Hidden", "Mac")
                                + item ("QUORIN", "Windows",
                                        "<description lang=\"en\">English</description>"
                                        "<pubDate>Fri, 03 Mar 2023 10:00:00 +0000</pubDate>"
                                        "<enclosure url=\"http://h/q.zip\" sparkle:version=\"1.2.3\" length=\"4567\"/>"
                                        "<enclosure url=\"http://h/second.zip\" sparkle:version=\"9\" length=\"1\"/>"
                                        "<title>second title</title>"));
    CRssDataSource source;
    source.load (document.get());

    // The key constants match in any case, while plain tag names and an empty key read empty, as
    // does the link key for this item. Values come from the first enclosure and the first title,
    // although each appears twice.
    const std::pair<juce::String, juce::String> cases[] = {
        { DataSourceItemKeyTitle, "QUORIN" },
        { DataSourceItemKeyDescription, "English" },
        { DataSourceItemKeyVersion, "1.2.3" },
        { DataSourceItemKeySize, "4567" },
        { DataSourceItemKeyURL, "http://h/q.zip" },
        { DataSourceItemKeyDate, "Fri, 03 Mar 2023 10:00:00 +0000" },
        { "datasourceitemkeytitle", "QUORIN" },
        { "DATASOURCEITEMKEYURL", "http://h/q.zip" },
        { "DataSourceItemKeyLink", "" },
        { "Title", "" },
        { "", "" },
    };

    for (const auto& [key, expected] : cases)
        EXPECT_EQ (source.getValue (key, 0), expected) << key;
}

TEST (FeedReader, IndicesOutsideTheVisibleItemsAndMissingPartsReadEmpty)
{
    const auto document = feed (item ("A", "Windows", "<enclosure url=\"u\"/>") + item ("B", "Windows"));
    CRssDataSource source;
    source.load (document.get());

    ASSERT_EQ (source.getCount(), 2);

    // -1, the count itself and far past it all read empty rather than failing.
    for (const int index : { -1, 2, 1000 })
        EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, index), "") << index;

    EXPECT_EQ (source.getValue (DataSourceItemKeyURL, 0), "u");
    EXPECT_EQ (source.getValue (DataSourceItemKeyVersion, 0), "");   // enclosure without the attribute

    for (const auto* key : { DataSourceItemKeyVersion, DataSourceItemKeySize, DataSourceItemKeyURL,
                             DataSourceItemKeyDescription, DataSourceItemKeyDate })
        EXPECT_EQ (source.getValue (key, 1), "") << key;   // no enclosure, no description, no date
}

TEST (FeedReader, DescriptionFollowsTheUsersLanguageThenEnglish)
{
    struct Case
    {
        const char* locale;
        juce::String descriptions;
        juce::String expected;
    };

    const auto enJa =
        utf8 ("<description lang=\"en\">English</description><description lang=\"ja\">日本語</description>");

    // A description is taken only when its lang exactly equals the locale's language in lower
    // case; otherwise the first lang="en" is taken. A description without lang is never chosen,
    // and of two matches the first wins.
    const Case cases[] = {
        { "ja_JP.UTF-8", enJa, utf8 ("日本語") },
        { "de_DE.UTF-8", enJa, "English" },
        { "C", enJa, "English" },
        { "ja_JP.UTF-8",
          utf8 ("<description lang=\"de\">Deutsch</description><description lang=\"fr\">Français</description>"), "" },
        { "de_DE.UTF-8", "<description>no language</description>", "" },
        { "ja_JP.UTF-8", "<description>no language</description><description lang=\"en\">English</description>",
          "English" },
        { "ja_JP.UTF-8", "<description lang=\"JA\">upper</description><description lang=\"en\">English</description>",
          "English" },
        { "ja_JP.UTF-8", "<description lang=\"ja\">first</description><description lang=\"ja\">second</description>",
          "first" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.locale + (" " + c.descriptions.toStdString()));
        // LC_ALL takes precedence over the other locale variables, so the reader sees exactly this
        // locale.
        const testing_support::ScopedEnvironment locale ("LC_ALL", std::string (c.locale));

        const auto document = feed (item ("A", "Windows", c.descriptions));
        CRssDataSource source;
        source.load (document.get());

        EXPECT_EQ (source.getValue (DataSourceItemKeyDescription, 0), c.expected);
    }
}

TEST (FeedReader, BaseParserTakesTheFirstDescriptionWhateverItsLanguage)
{
    const auto document = feed (
        item ("A", "Windows",
              utf8 ("<description lang=\"fr\">Français</description><description lang=\"en\">English</description>")));
    // Unlike CRssDataSource, the plain parser ignores lang, so the French description, being
    // first, wins.
    const CRssParser parser (document.get());

    EXPECT_EQ (parser.getDescription (0), utf8 ("Français"));
}

TEST (FeedReader, TagsMatchWithoutCaseAttributesWithCase)
{
    // Element names match in any case, attribute names only exactly. URL and Sparkle:Version are
    // ignored while url and length are read, and the second item's upper-case attributes give
    // nothing.
    const auto document = feed ("<Item><TITLE>A</TITLE><category>Windows</category>"
                                "<ENCLOSURE URL=\"upper\" url=\"lower\" Sparkle:Version=\"9\" length=\"12\"/></Item>"
                                "<item><title>B</title><CATEGORY>windows</CATEGORY>"
                                "<Enclosure URL=\"only upper\" LENGTH=\"3\"/></item>");
    CRssDataSource source;
    source.load (document.get());

    ASSERT_EQ (source.getCount(), 2);
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), "A");
    EXPECT_EQ (source.getValue (DataSourceItemKeyURL, 0), "lower");
    EXPECT_EQ (source.getValue (DataSourceItemKeyVersion, 0), "");
    EXPECT_EQ (source.getValue (DataSourceItemKeySize, 0), "12");
    EXPECT_EQ (source.getValue (DataSourceItemKeyURL, 1), "");
    EXPECT_EQ (source.getValue (DataSourceItemKeySize, 1), "");
}

TEST (FeedReader, ElementTextJoinsEveryNestedPieceLikeTheToolkit)
{
    // Mixed text, CDATA, a comment, deep nesting and an empty element, each compared with the
    // toolkit's getAllSubText.
    const juce::String titles[] = {
        "<title>plain</title>",
        "<title>Q<b>UO</b>R<![CDATA[IN <x>]]> <i>x<u>y<s/></u>z</i>!</title>",
        "<title><a><b><c>deep</c></b></a>tail</title>",
        "<title>  spaced  <!-- note -->text &amp; more</title>",
        "<title/>",
    };

    for (const auto& title : titles)
    {
        const auto document = feed ("<item>" + title + "<category>Windows</category></item>");
        CRssDataSource source;
        source.load (document.get());

        const auto* element = document->getChildByName ("channel")->getChildByName ("item")->getChildByName ("title");
        // getAllSubText joins the text of every descendant in document order, CDATA included, and
        // the reader must gather the pieces the same way.
        EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), element->getAllSubText()) << title;
    }

    const auto document =
        feed ("<item><title>Q<b>UO</b>R<![CDATA[IN]]><i> x<u>y</u></i></title><category>Windows</category></item>");
    CRssDataSource source;
    source.load (document.get());
    // A worked result: the six pieces join with no separator, and the blank inside the italic text
    // is kept.
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), "QUORIN xy");
}

TEST (FeedReader, ChildTextsReadTogetherAsOneByOne)
{
    const auto document = feed (
        item ("A", "Windows")
        + "<item><title>Q<b>UO</b>R<![CDATA[IN]]></title><Category> Mac</Category></item>"
          "<item>text first<title/><category>x</category><category>y</category></item>"
          "<item><description>no title</description><title>after</title></item>"
          "<item/>"
          "<ITEM><TITLE>upper</TITLE><!-- note --><title>second</title><description lang=\"en\">d</description></ITEM>");
    // Covers a plain item, markup in a title, text before the title, two categories, a title after
    // the description, an empty item and an upper-case item with two titles.
    const CRssParser parser (document.get());

    // Outside the items, every item, and repeats.
    const std::vector<int> indices { -1, 0, 1, 2, 3, 4, 5, 6, 2, 0 };

    // Pointers to member functions let one loop compare getChildTexts with the single accessor for
    // the same tag.
    const std::pair<const char*, juce::String (CRssParser::*) (int) const> tags[] = {
        { "title", &CRssParser::getTitle },
        { "category", &CRssParser::getCategory },
        { "description", &CRssParser::getDescription },
        { "pubDate", &CRssParser::getPubDate },
    };

    for (const auto& [tag, accessor] : tags)
    {
        // One result per requested index, in request order, with repeats and -1 included; each
        // must equal what the single accessor gives.
        const auto texts = parser.getChildTexts (indices, tag);
        ASSERT_EQ (texts.size(), indices.size()) << tag;

        for (size_t k = 0; k < indices.size(); ++k)
            EXPECT_EQ (texts[k], (parser.*accessor) (indices[k])) << tag << " at " << indices[k];
    }

    EXPECT_EQ (parser.getChildTexts ({ 1 }, "title"), std::vector<juce::String> { "QUORIN" });
    // An empty request gives an empty result.
    EXPECT_TRUE (parser.getChildTexts ({}, "title").empty());
}

TEST (FeedReader, TitlesReadTogetherAreTheValuesOfTheFirstVisibleItems)
{
    const auto document =
        feed (item ("A", "Windows") + item ("B", "Mac") + item ("C", "Windows")
              + "<item visible=\"2\"><title>D</title><category>Windows</category></item>" + item ("E", "windows"));
    CRssDataSource source;
    // Before any load, nothing is returned even for a positive request.
    EXPECT_TRUE (source.getTitles (3).empty()) << "nothing loaded";

    source.load (document.get());
    // getNumVisibleItems counts the listed items A, C and E. B is Mac and D's marker 2 keeps it
    // out of the list.
    ASSERT_EQ (source.getNumVisibleItems(), 3);

    for (const int numTitles : { -1, 0, 2, 3, 10 })
    {
        const auto titles = source.getTitles (numTitles);
        // The number of titles is numTitles clamped to 0..3: -1 gives 0 and 10 gives 3.
        ASSERT_EQ ((int) titles.size(), juce::jlimit (0, 3, numTitles)) << numTitles;

        for (int i = 0; i < (int) titles.size(); ++i)
            EXPECT_EQ (titles[(size_t) i], source.getValue (DataSourceItemKeyTitle, i)) << i;
    }

    EXPECT_EQ (source.getTitles (3), (std::vector<juce::String> { "A", "C", "E" }));
}

TEST (FeedReader, NullDocumentAndNoDocumentReadEmpty)
{
    CRssDataSource source;
    EXPECT_EQ (source.getCount(), 0);
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), "");

    source.load (nullptr);
    EXPECT_EQ (source.getCount(), 0);
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 0), "");

    const auto skeleton = CRssParser::createDefaultDocument();
    // The default document is an RSS 2.0 root with one empty channel and nothing else.
    EXPECT_TRUE (skeleton->isEquivalentTo (juce::parseXML ("<rss version=\"2.0\"><channel/></rss>").get(), false));
}

TEST (FeedReader, LoadingReplacesTheEarlierDocumentEntirely)
{
    // The first document's version and third item must not show through in reads after the second
    // load.
    const auto first = feed (item ("A", "Windows", "<enclosure sparkle:version=\"1\"/>") + item ("B", "Windows")
                             + item ("C", "Windows"));
    const auto second = feed (item ("C", "Mac") + item ("B", "Windows", "<enclosure sparkle:version=\"2\"/>"));

    CRssDataSource source;
    source.load (first.get());
    ASSERT_EQ (source.getCount(), 3);

    source.load (second.get());
    EXPECT_EQ (source.getCount(), 1);
    EXPECT_EQ (visibleTitles (source), std::vector<juce::String> { "B" });
    EXPECT_EQ (source.getValue (DataSourceItemKeyVersion, 0), "2");
    // Index 1 existed in the first document but reads empty now.
    EXPECT_EQ (source.getValue (DataSourceItemKeyTitle, 1), "");

    // Loading null after a document clears it as well.
    source.load (nullptr);
    EXPECT_EQ (source.getCount(), 0);
}

TEST (FeedReader, LargeFeedReadsTheSameAtEveryIndex)
{
    // The visible list is kept between reads; every index must still map to
    // its own item after hidden items in between.
    juce::MemoryOutputStream items;

    // Every third item starting at 1 is Mac, leaving 2000 visible. Visible index v maps to the
    // v-th item that skips i % 3 == 1; for example, visible 1 is item 2 and visible 2 is item 3.
    for (int i = 0; i < 3000; ++i)
        items << item ("T" + juce::String (i), i % 3 == 1 ? "Mac" : "Windows",
                       "<enclosure url=\"u" + juce::String (i) + "\"/>");

    const auto document = feed (items.toUTF8());
    CRssDataSource source;
    source.load (document.get());

    ASSERT_EQ (source.getCount(), 2000);
    // Advances only for listed items, staying in step with i.
    int visible = 0;

    for (int i = 0; i < 3000; ++i)
    {
        if (i % 3 == 1)
            continue;

        ASSERT_EQ (source.getValue (DataSourceItemKeyTitle, visible), "T" + juce::String (i));
        ASSERT_EQ (source.getValue (DataSourceItemKeyURL, visible), "u" + juce::String (i));
        ++visible;
    }
}
