/*
 * Checks how the hub database turns owned products into entries. A view copies what the message
 * thread sees of the model: each entry's item, kind, title, installed state and version, plus the
 * demos and plugins categories. These are compared against expected item sets for many lists of
 * owned products. A second test drives the static rebuild steps directly, with a stop callback. A
 * plain test fixes every product number's item list and the demo item order in the item tables.
 * The fixture signs in before each test.
 */
#include "catalogue/PluginInfo.h"
#include "hub/ItemTables.h"
#include "platform/SystemFolders.h"
#include "tests/catalogue/PeFixtures.h"
#include "tests/hub/HubDatabaseTest.h"

#include <map>
#include <set>

using testing_support::HubDatabaseTest;

namespace
{
    // What the message thread sees of one entry.
    struct EntryView
    {
        int itemId;
        HubEntry::Kind kind;
        std::string title;
        bool installed;
        juce::String version;
    };

    struct ModelView
    {
        std::vector<EntryView> entries;
        std::vector<std::string> categoryNames;
        std::vector<std::int32_t> demos, plugins;
    };

    // Dereferences the entry and the package for every index, so it relies on each index below
    // getNumEntries having both.
    ModelView view (const VYXHubDatabase& database)
    {
        ModelView seen;

        for (int i = 0; i < database.getNumEntries(); ++i)
        {
            const auto* entry = database.getEntry (i);
            const auto* package = database.getEntryPackage (i);
            seen.entries.push_back ({ entry->itemId, entry->kind, entry->title, package->installed, package->version });
        }

        // Probes the exact names alongside wrong-case and empty ones, so categoryNames holds only
        // the names that exist.
        for (const auto* name : { "demos", "plugins", "Demos", "Plugins", "" })
            if (database.getCategoryEntries (name) != nullptr)
                seen.categoryNames.push_back (name);

        if (const auto* demos = database.getCategoryEntries ("demos"))
            seen.demos = *demos;

        if (const auto* plugins = database.getCategoryEntries ("plugins"))
            seen.plugins = *plugins;

        return seen;
    }

    // The items offered as demos, as a set.
    const std::set<int> demoItems { 3, 4, 5, 6, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26 };
}

class HubEntries : public HubDatabaseTest
{
protected:
    void SetUp() override
    {
        HubDatabaseTest::SetUp();
        signIn();
    }

    static juce::File velm (const juce::String& folder, const juce::String& file)
    {
        // The folder an installation of a product is looked for in, under Program Files.
        return platform::getProgramFilesFolder().getChildFile ("VELM").getChildFile (folder).getChildFile (file);
    }
};

TEST_F (HubEntries, OwnedProductsBecomeOwnedEntriesAndTheRestDemos)
{
    // RavoLent (item 25) is installed, with product version 5.6.7.8.
    const auto uninstaller = velm ("RavoLent", "unins000.exe");
    ASSERT_TRUE (uninstaller.getParentDirectory().createDirectory());
    ASSERT_TRUE (testing_support::PeFixtures::get().versioned.copyFileTo (uninstaller));

    const struct
    {
        const char* what;
        std::vector<int> products;
        std::set<int> owned;
    } cases[] = {
        { "no owned products", {}, {} },
        { "product 0", { 0 }, { 25 } },
        { "products 1, 2 and 6 bring CasmorCell as their companion", { 1, 2, 6 }, { 23, 24, 26, 27 } },
        { "products 1 and 2 alone bring no companion", { 2, 1 }, { 23, 24 } },
        { "product 41", { 41 }, { 0, 1, 2, 4, 5, 6, 10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 } },
        { "product 9 leaves item 22 a demo", { 9 }, { 20, 21, 23, 24, 25, 26, 27 } },
        { "products sharing items give one entry each",
          { 0, 7, 14, 15, 0 },
          { 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 } },
        { "product 49 brings item 7, which is never a demo", { 49 }, { 7 } },
        { "product 50 brings item 8, which is never a demo", { 50 }, { 8 } },
        { "an upgrade and the items it upgrades", { 37, 19 }, { 10, 11, 12 } },
        { "the Ostrel bundle", { 47 }, { 3, 9, 13, 15 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setOwnedProducts (c.products);
        ASSERT_EQ (runPass(), "databaseupdate");

        const auto seen = read ([] (const VYXHubDatabase& d) { return view (d); });

        // Expected entries are the owned items joined with the demos. std::set drops overlaps and
        // sorts, which matches the required ascending order.
        std::set<int> expectedItems = c.owned;

        for (const auto demo : demoItems)
            expectedItems.insert (demo);

        ASSERT_EQ (seen.entries.size(), expectedItems.size());
        EXPECT_EQ (seen.categoryNames, (std::vector<std::string> { "demos", "plugins" }));

        std::vector<std::int32_t> expectedDemos, expectedPlugins;
        // item walks expectedItems in step with the entries.
        auto item = expectedItems.begin();

        for (size_t i = 0; i < seen.entries.size(); ++i, ++item)
        {
            const auto& entry = seen.entries[i];
            const auto owned = c.owned.count (entry.itemId) > 0;
            SCOPED_TRACE (entry.title);

            EXPECT_EQ (entry.itemId, *item) << "entries in ascending item id";
            EXPECT_EQ (entry.kind, owned ? HubEntry::Kind::Owned : HubEntry::Kind::Demo);
            EXPECT_EQ (entry.title, kPlugins[(size_t) catalogue::findPluginRowByItemId (entry.itemId)].title);
            EXPECT_EQ (entry.installed, entry.itemId == 25);
            // Entries that are not installed show N/A as their version.
            EXPECT_EQ (entry.version, entry.itemId == 25 ? "5.6.7.8" : "N/A");

            (owned ? expectedPlugins : expectedDemos).push_back ((std::int32_t) i);
        }

        EXPECT_EQ (seen.demos, expectedDemos);
        EXPECT_EQ (seen.plugins, expectedPlugins);
    }

    // Every pass detects the installations anew.
    ASSERT_TRUE (uninstaller.deleteFile());
    setOwnedProducts ({ 0 });
    ASSERT_EQ (runPass(), "databaseupdate");
    EXPECT_EQ (
        read ([] (const VYXHubDatabase& d) { return d.getEntryPackage (d.findEntryByTitle ("RavoLent"))->installed; }),
        false);
}

TEST_F (HubEntries, AStopEndsTheRebuildBeforeTheNextOwnedProduct)
{
    // Builds products with the given ids, a fixed "P", and each one's index as text.
    const auto owned = [] (std::vector<const char*> ids)
    {
        std::vector<OwnedProduct> products;

        for (const auto* id : ids)
            products.push_back ({ id, "P", std::to_string (products.size()) });

        return products;
    };

    const struct
    {
        const char* what;
        std::vector<OwnedProduct> products;
        int productsBeforeStop;
        std::vector<int> items;
    } cases[] = {
        { "a stop before the first product leaves nothing", owned ({ "bx-ravolent" }), 0, {} },
        { "a stop before the second keeps the first's items, unsorted and without demos",
          owned ({ "bx-casmor-bundle", "bx-ravolent" }),
          1,
          { 27, 23, 24, 25, 26, 21, 20 } },
        { "without owned products there is nothing to stop before", {}, 0, { 3,  4,  5,  6,  9,  10, 11, 12, 13, 15, 16,
                                                                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Left from an earlier rebuild: replaced, not added to.
        hub::HubModel model;
        // A stale entry for item 19 that rebuildEntries must discard.
        VYXHubDatabase::addEntry (model, 19, HubEntry::Kind::Owned);

        int asked = 0;
        // The callback returns true once it has been asked productsBeforeStop times. With 1, the
        // first call sees 0 >= 1 and returns false, so one product is processed, and the second
        // call sees 1 >= 1 and stops.
        VYXHubDatabase::rebuildEntries (model, c.products, [&] { return asked++ >= c.productsBeforeStop; });
        VYXHubDatabase::buildCategories (model);

        std::vector<int> items;

        for (const auto& entry : model.entries)
        {
            items.push_back (entry.itemId);
            EXPECT_NE (entry.package, nullptr);
        }

        // Items appear in the order they were added. Without owned products, only the demos
        // remain, ascending.
        EXPECT_EQ (items, c.items);
        ASSERT_EQ (model.categories.size(), 2u);
        EXPECT_EQ (model.categories[0].name, "demos");
        EXPECT_EQ (model.categories[1].name, "plugins");
        // Every entry lands in exactly one of the two categories.
        EXPECT_EQ (model.categories[0].entryIndices.size() + model.categories[1].entryIndices.size(), items.size());
    }
}

TEST (HubItemTables, EveryProductNumberBringsItsItems)
{
    // The groups of products that bring the same items, in the order added.
    const std::vector<int> tessaline { 27, 23, 24, 25, 26, 21, 20, 22 };
    // Copies items and appends more, so each group extends the one before it.
    const auto with = [] (std::vector<int> items, std::vector<int> more)
    {
        items.insert (items.end(), more.begin(), more.end());
        return items;
    };
    const auto tessaline2 = with (tessaline, { 19, 18 });
    const auto tessaline3 = with (tessaline2, { 17, 16 });
    const auto tessaline4 = with (tessaline3, { 10, 11, 12 });
    const auto tessaline5 = with (tessaline4, { 4, 5, 6 });
    const auto tessaline6 = with (tessaline5, { 1, 2, 0 });

    // Each key lists the product numbers that bring the same items, compared in order.
    const std::map<std::vector<int>, std::vector<int>> itemsByProducts {
        { { 0 }, { 25 } },
        { { 1 }, { 23 } },
        { { 2 }, { 24 } },
        { { 3 }, { 22 } },
        { { 4 }, { 20 } },
        { { 5 }, { 21 } },
        { { 6 }, { 26 } },
        { { 7, 8, 10 }, tessaline },
        { { 9 }, { 27, 23, 24, 25, 26, 21, 20 } },
        { { 11, 12, 13 }, tessaline2 },
        { { 14, 15 }, { 19, 18 } },
        { { 16 }, { 28 } },
        { { 17 }, { 17 } },
        { { 18 }, { 16 } },
        { { 19 }, { 10 } },
        { { 20 }, { 12 } },
        { { 21 }, { 11 } },
        { { 22 }, { 5 } },
        { { 23 }, { 6 } },
        { { 24 }, { 4 } },
        { { 25 }, { 2 } },
        { { 26 }, { 1 } },
        { { 27 }, { 0 } },
        { { 28, 29, 32 }, tessaline3 },
        { { 30 }, { 19, 18, 17, 16 } },
        { { 31 }, { 17, 16 } },
        { { 33, 34, 38 }, tessaline4 },
        { { 35 }, { 19, 18, 17, 16, 10, 11, 12 } },
        { { 36 }, { 17, 16, 10, 11, 12 } },
        { { 37 }, { 10, 11, 12 } },
        { { 39, 40 }, tessaline5 },
        { { 41, 42 }, tessaline6 },
        { { 43 }, { 13 } },
        { { 44 }, { 15 } },
        { { 45 }, { 9 } },
        { { 46 }, { 3 } },
        { { 47 }, { 9, 13, 15, 3 } },
        { { 48 }, { 14 } },
        { { 49 }, { 7 } },
        { { 50 }, { 8 } },
    };

    std::set<int> numbers, items;

    for (const auto& [products, expected] : itemsByProducts)
    {
        for (const auto number : products)
        {
            EXPECT_EQ (hub::getItemsForProduct (number), expected) << "product " << number;
            numbers.insert (number);
        }

        items.insert (expected.begin(), expected.end());
    }

    // Every product number in the table must be checked, and their count must equal
    // kItemsForProduct's size. Numbers -1 and 51 lie outside the table and give nothing.
    EXPECT_EQ (numbers.size(), kItemsForProduct.size());
    EXPECT_EQ (items.size(), kPlugins.size()) << "every item comes with some product";
    EXPECT_TRUE (hub::getItemsForProduct (-1).empty());
    EXPECT_TRUE (hub::getItemsForProduct (51).empty());

    // kDemoItems keeps its own order, which is not ascending.
    EXPECT_EQ (std::vector<int> (kDemoItems.begin(), kDemoItems.end()),
               (std::vector<int> { 19, 20, 21, 23, 24, 25, 26, 22, 18, 17, 16, 15, 13, 10, 11, 12, 9, 5, 6, 4, 3 }));
}
