/*
 * Checks the static catalogue tables and their lookups. kProducts must use each number from 0 to
 * 50 with distinct ids, and kPlugins must match expectedItems row for row. Each plug-in key must
 * resolve to exactly one install-folder entry laid out as key, folder name, then setup GUIDs.
 * Embedded pictures are checked byte by byte as complete PNGs and then decoded to confirm their
 * size. Further tests pin getProductNumber and isKnownProductId to exact, case-sensitive matching
 * and check findPluginRowByItemId and findInstallFolderEntry, including the rule that the first of
 * two duplicate keys wins.
 */
#include "catalogue/InstallFolderEntry.h"
#include "catalogue/PluginInfo.h"
#include "catalogue/ProductInfo.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <map>
#include <set>

namespace
{
    // What one kPlugins row should hold, plus the folder name and GUID count expected in the
    // install-folder entry for its key. The array below is indexed by the same row number as
    // kPlugins.
    struct ExpectedItem
    {
        int itemId;
        const char* title;
        const char* key;
        juce::uint32 colour;
        // Byte size of the embedded picture. Zero means the row has no picture, and its width and
        // height are then zero as well.
        int pictureBytes;
        int width, height;
        const char* folderName;
        // Number of setup GUIDs in the install-folder entry, that is its size minus the key and
        // the folder name.
        size_t guidCount;
    };

    // The rows in their order in the table.
    const ExpectedItem expectedItems[] = {
        { 19, "QUORIN", "quorin", 0xffffffff, 359848, 1000, 200, "QUORIN", 9 },
        { 27, "CasmorCell", "CasmorCell", 0xffffffff, 0, 0, 0, "CasmorCell", 6 },
        { 23, "YW-26", "YW-26", 0xffffffff, 1018567, 2000, 400, "YW-26", 10 },
        { 24, "Tarquel", "Tarquel", 0xffffffff, 292541, 1000, 200, "Tarquel", 10 },
        { 26, "QRB-Z", "QRB-Z", 0xffffffff, 268716, 997, 200, "QRB-Z", 8 },
        { 21, "SORVANTHINE", "SORVANTHINE", 0xffffffff, 266051, 1000, 200, "SORVANTHINE", 8 },
        { 20, "U4", "U4", 0xffffffff, 242890, 1000, 200, "U4", 7 },
        { 28, "U4 Le", "velmroot.pkg.U4_Le", 0xffffffff, 242890, 1000, 200, "U4 Le", 6 },
        { 25, "RavoLent", "RavoLent", 0xffffffff, 351601, 1000, 200, "RavoLent", 9 },
        { 22, "ZUQ Ondrovel", "zuq.ondrovel.installer", 0xffffffff, 532084, 1000, 304, "ZUQ ONDROVEL", 6 },
        { 17, "sulaBREN", "sulabren", 0xffffffff, 293986, 1000, 200, "sulaBREN", 0 },
        { 16, "Merrowal", "Merrowal", 0xffffffff, 279955, 1000, 200, "Merrowal", 0 },
        { 18, "Quorin Extreme", "quorinex", 0xffffffff, 328382, 1000, 200, "QUORIN_Extreme", 0 },
        { 13, "plinvaro native", "velmlab.pkg.plinvaronativeinstaller", 0xffffffff, 381071, 1000, 200,
          "plinvaro native", 0 },
        { 15, "quelt native", "quelt_native", 0xffffffff, 363034, 1000, 200, "quelt_native", 0 },
        { 14, "plinvaro native LE", "velmlab.pkg.plinvaronativeleinstaller", 0xffffffff, 381071, 1000, 200,
          "plinvaro native Le", 0 },
        { 10, "feloDRAN", "velmroot.pkg.feloDRAN", 0xffffffff, 255869, 1000, 200, "feloDRAN", 0 },
        { 12, "BRANTHOLM-V", "velmroot.pkg.bv01", 0xffffffff, 285809, 1000, 200, "BRANTHOLM-V", 0 },
        { 11, "PRELK PAD", "velmroot.pkg.bxprelkpad", 0xffffffff, 287572, 1000, 200, "PRELK PAD", 0 },
        { 9, "tressik native", "velmlab.pkg.tressiknativeinstaller", 0xffffffff, 285803, 1000, 200, "tressik native",
          0 },
        { 7, "VELM Pocketry 3", "velmroot.pocketry3.mac.installer", 0xffffffff, 379837, 1000, 200,
          "VELM Pocketry 3 Plugins", 0 },
        { 8, "VELM Pocketry 3 Plugins", "velmroot.pocketry3.plugins.installer", 0xffffffff, 380987, 1000, 200,
          "VELM Pocketry 3 Plugins", 0 },
        { 4, "ZUQ 4150", "velmlab.pkg.ZUQ4150", 0xff000000, 302539, 1000, 200, "ZUQ 4150", 0 },
        { 6, "WEQ Super Vellorian", "velmlab.pkg.WEQSuperVellorian", 0xffffffff, 226123, 1000, 200,
          "WEQ Super Vellorian", 0 },
        { 5, "NQ-3", "velmlab.pkg.NQ-3", 0xffffffff, 243526, 1000, 200, "NQ-3", 0 },
        { 3, "sandrevo native", "velmlab.pkg.sandrevonative", 0xffffffff, 233853, 1000, 200, "sandrevo native", 0 },
        { 1, "DL-7140", "velmlab.pkg.VELMDL-7140", 0xffffffff, 0, 0, 0, "VELM DL-7140", 0 },
        { 2, "RHW 5", "velmlab.pkg.RHW-5", 0xffffffff, 0, 0, 0, "RHW-5", 0 },
        { 0, "MORVENT", "velmroot.pkg.MORVENT", 0xffffffff, 0, 0, 0, "MORVENT", 0 },
    };

    // Accepts only the braced, 38-character form with uppercase hex, for example
    // {0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}. Lowercase hex digits fail.
    bool isSetupGuid (const std::string& text)
    {
        if (text.size() != 38 || text.front() != '{' || text.back() != '}')
            return false;

        for (size_t i = 1; i < 37; ++i)
        {
            const auto c = text[i];
            // Hyphens sit at 9, 14, 19 and 24, which splits the 36 inner characters into groups of
            // 8, 4, 4, 4 and 12.
            const auto hyphenHere = (i == 9 || i == 14 || i == 19 || i == 24);

            if (hyphenHere ? c != '-' : ! ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                return false;
        }

        return true;
    }
}

TEST (CatalogueTables, ProductsHaveEveryNumberOnceAndDistinctIds)
{
    std::set<int> numbers;
    std::set<juce::String> foldedIds;

    for (const auto& product : kProducts)
    {
        EXPECT_GE (product.number, 0);
        EXPECT_LE (product.number, 50);
        EXPECT_TRUE (numbers.insert (product.number).second) << product.number;
        // Lowercasing first makes two ids that differ only in case count as duplicates.
        EXPECT_TRUE (foldedIds.insert (juce::String (product.id).toLowerCase()).second) << product.id;
    }

    // Every number lies in 0 to 50 and none repeats, so a count of 51 proves that each number in
    // the range is used.
    EXPECT_EQ (numbers.size(), 51u);
}

TEST (CatalogueTables, PluginRowsMatchTheCatalogue)
{
    // Asserted rather than expected, because the loop indexes expectedItems by kPlugins row and
    // would otherwise read past its end.
    ASSERT_EQ (kPlugins.size(), std::size (expectedItems));

    std::set<int> itemIds;
    std::set<juce::String> foldedTitles;
    std::set<std::string> keys;
    std::set<std::string> guids;

    for (size_t row = 0; row < kPlugins.size(); ++row)
    {
        SCOPED_TRACE ("row " + std::to_string (row));
        const auto& plugin = kPlugins[row];
        const auto& expected = expectedItems[row];

        EXPECT_EQ (plugin.itemId, expected.itemId);
        EXPECT_EQ (plugin.title, expected.title);
        EXPECT_EQ (plugin.key, expected.key);
        EXPECT_EQ (plugin.textColour.getARGB(), expected.colour);
        EXPECT_EQ (plugin.imageSize, expected.pictureBytes);
        // A picture pointer must be null exactly when its byte count is zero.
        EXPECT_EQ (plugin.imageData == nullptr, expected.pictureBytes == 0);

        EXPECT_TRUE (itemIds.insert (plugin.itemId).second);
        EXPECT_TRUE (foldedTitles.insert (juce::String (plugin.title).toLowerCase()).second);
        EXPECT_TRUE (keys.insert (plugin.key).second);

        // The entry is a list of strings: index 0 is the key, index 1 the folder name, and every
        // later one a setup GUID.
        const auto* entry = catalogue::findInstallFolderEntry (plugin.key);
        ASSERT_NE (entry, nullptr);
        ASSERT_GE (entry->size(), 2u);
        EXPECT_EQ ((*entry)[1], expected.folderName);
        EXPECT_EQ (entry->size() - 2, expected.guidCount);

        for (size_t i = 2; i < entry->size(); ++i)
        {
            EXPECT_TRUE (isSetupGuid ((*entry)[i])) << (*entry)[i];
            // The set spans all rows, so a GUID shared by two entries also fails.
            EXPECT_TRUE (guids.insert ((*entry)[i]).second) << (*entry)[i];
        }
    }

    // 29 distinct ids running from 0 to 28 means the ids are contiguous.
    EXPECT_EQ (itemIds.size(), 29u);
    EXPECT_EQ (*itemIds.begin(), 0);
    EXPECT_EQ (*itemIds.rbegin(), 28);
    // 79 is the sum of the guidCount column: 9+6+10+10+8+8+7+6+9+6.
    EXPECT_EQ (guids.size(), 79u);

    // Exactly one install-folder entry per plug-in key, and no other.
    ASSERT_EQ (kInstallFolders.size(), kPlugins.size());
    std::map<std::string, int> entriesPerKey;

    // at (0) throws on an empty entry, which fails the test instead of reading out of bounds.
    for (const auto& entry : kInstallFolders)
        ++entriesPerKey[entry.at (0)];

    for (const auto& [key, count] : entriesPerKey)
    {
        EXPECT_EQ (count, 1) << key;
        // Together with the equal table sizes and the count of one, this makes install-folder keys
        // and plug-in keys match one to one.
        EXPECT_EQ (keys.count (key), 1u) << key;
    }
}

TEST (CatalogueTables, PicturesAreCompletePngsOfTheirSize)
{
    // The fixed eight-byte signature that every PNG file starts with.
    static constexpr unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // Keyed by pointer, so a picture shared by several rows is counted, and summed, only once.
    std::map<const unsigned char*, int> distinct;

    for (size_t row = 0; row < kPlugins.size(); ++row)
    {
        SCOPED_TRACE ("row " + std::to_string (row) + " " + kPlugins[row].title);
        const auto& plugin = kPlugins[row];
        const auto& expected = expectedItems[row];

        if (plugin.imageData == nullptr)
        {
            EXPECT_EQ (plugin.imageSize, 0);
            continue;
        }

        // Asserted first so that both eight-byte comparisons below stay inside the buffer.
        ASSERT_GE (plugin.imageSize, 8);
        EXPECT_EQ (std::memcmp (plugin.imageData, pngSignature, sizeof (pngSignature)), 0);
        distinct[plugin.imageData] = plugin.imageSize;

        // A PNG ends with its IEND chunk: the size covers the whole file.
        static constexpr unsigned char iend[] = { 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };
        // The last eight bytes are the IEND type and its CRC, so a truncated picture or one with
        // trailing bytes fails here.
        EXPECT_EQ (std::memcmp (plugin.imageData + plugin.imageSize - 8, iend, 8), 0);

        juce::Image image;
        // Decoding runs on the message thread through the test helper. The lambda writes into
        // image by reference.
        testing_support::runOnMessageThread (
            [&] { image = juce::ImageCache::getFromMemory (plugin.imageData, plugin.imageSize); });
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), expected.width);
        EXPECT_EQ (image.getHeight(), expected.height);
    }

    // 29 rows minus the 4 without pictures leaves 25. The two shared pairs checked below bring
    // that down to 23 distinct buffers.
    EXPECT_EQ (distinct.size(), 23u);
    EXPECT_EQ (kPlugins[6].imageData, kPlugins[7].imageData);
    EXPECT_EQ (kPlugins[13].imageData, kPlugins[15].imageData);

    size_t totalBytes = 0;

    for (const auto& picture : distinct)
        totalBytes += (size_t) picture.second;

    // A change to the length of any embedded picture moves this total.
    EXPECT_EQ (totalBytes, 7860644u);
}

// Pins every product id to its number: the position of an id in idsByNumber is the number
// getProductNumber must return for it.
TEST (CatalogueTables, EveryProductIdHasItsNumber)
{
    const char* const idsByNumber[] = {
        "bx-ravolent",
        "bx-yw26",
        "bx-tarquel",
        "bx-zuq-ondrovel",
        "bx-u4",
        "bx-sorvanthine",
        "bx-qrbz",
        "velm-tessaline-1",
        "bx-upgrade-01",
        "bx-casmor-bundle",
        "bx-upgrade-hardware",
        "velm-tessaline-2",
        "bx-upgrade-02",
        "bx-upgrade-hardware2",
        "bx-quorin",
        "bx-upgrade-12",
        "bx-u4-le",
        "bx-sulabren",
        "bx-merrowal",
        "bx_zq1",
        "bx_bv-1",
        "bx_prelk-pad",
        "bx-nq3",
        "bx-weq-super-vellorian",
        "bx-zuq-4150",
        "bx-rhw-5",
        "bx-dl-7140",
        "bx-morvent",
        "velm-tessaline-3",
        "bx-upgrade-03",
        "bx-upgrade-13",
        "bx-upgrade-23",
        "bx-upgrade-hardware3",
        "velm-tessaline-4",
        "velm-tessaline-4-ug0",
        "velm-tessaline-4-ug1",
        "velm-tessaline-4-ug2",
        "velm-tessaline-4-ug3",
        "velm-tessaline-4-cross-upgrade1",
        "velm-tessaline-5",
        "velm-tessaline-5-ug",
        "velm-tessaline-6",
        "velm-tessaline-6-ug",
        "plinvaro-native",
        "quelt-native",
        "tressik-native",
        "sand-revo-native",
        "velm-ostrel-bundle-1",
        "plinvaro-native-le",
        "velm-pocketry-3",
        "velm-pocketry-3-plugins",
    };

    // Asserted so that the list covers the whole table, not just a prefix of it.
    ASSERT_EQ (std::size (idsByNumber), kProducts.size());

    for (int number = 0; number < (int) std::size (idsByNumber); ++number)
        EXPECT_EQ (getProductNumber (idsByNumber[number]), number) << idsByNumber[number];
}

TEST (CatalogueTables, ProductIdsMatchExactly)
{
    // Each id with the number it should map to, where -1 means unknown. Changing the case, adding
    // spaces, swapping a hyphen for an underscore or appending a NUL byte all break the match.
    const struct
    {
        std::string id;
        int number;
    } cases[] = {
        { "velm-pocketry-3-plugins", 50 },  { "bx-ravolent", 0 },   { "bx_zq1", 19 }, { "VELM-POCKETRY-3-PLUGINS", -1 },
        { "velm-pocketry-3-plugins ", -1 }, { " bx-ravolent", -1 }, { "bx-zq1", -1 }, { "", -1 },
        { std::string ("bx-u4\0", 6), -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (getProductNumber (c.id), c.number) << '"' << c.id << '"';
        // isKnownProductId must agree with whether getProductNumber returns a non-negative number.
        EXPECT_EQ (isKnownProductId (c.id), c.number >= 0) << '"' << c.id << '"';
    }
}

TEST (CatalogueTables, LookupsByItemIdAndKey)
{
    // Every item id from 0 to 28 must map to a row holding that id.
    for (int itemId = 0; itemId <= 28; ++itemId)
    {
        const auto row = catalogue::findPluginRowByItemId (itemId);
        ASSERT_GE (row, 0) << itemId;
        EXPECT_EQ (kPlugins[(size_t) row].itemId, itemId);
    }

    // Ids just outside that range give -1.
    EXPECT_EQ (catalogue::findPluginRowByItemId (29), -1);
    EXPECT_EQ (catalogue::findPluginRowByItemId (-1), -1);

    // Lookup is by exact key. QUORIN is a title and folder name, while the row's key is lowercase,
    // and an empty key finds nothing.
    EXPECT_EQ (catalogue::findInstallFolderEntry ("QUORIN"), nullptr);
    EXPECT_EQ (catalogue::findInstallFolderEntry (""), nullptr);

    // Items 7 and 8 have separate entries that name the same folder. A lookup by either key
    // resolves to a different entry, but both carry identical folder text.
    const auto* pocketry =
        catalogue::findInstallFolderEntry (kPlugins[(size_t) catalogue::findPluginRowByItemId (7)].key);
    const auto* pocketryPlugins =
        catalogue::findInstallFolderEntry (kPlugins[(size_t) catalogue::findPluginRowByItemId (8)].key);
    ASSERT_NE (pocketry, nullptr);
    ASSERT_NE (pocketryPlugins, nullptr);
    EXPECT_NE (pocketry, pocketryPlugins);
    EXPECT_EQ (pocketry->at (1), pocketryPlugins->at (1));

    // The first of two entries with the same key wins.
    const std::vector<InstallFolderEntry> table { { "k", "first" }, { "k", "second" } };
    // This overload searches the table passed in rather than the catalogue's own.
    ASSERT_NE (catalogue::findInstallFolderEntry ("k", table), nullptr);
    EXPECT_EQ (catalogue::findInstallFolderEntry ("k", table)->at (1), "first");
}
