/*
 * Tests where downloads go and how file names from outside are made safe. The fixture points HOME
 * at a fresh temporary folder, so ensureDownloadFolder starts from an empty Downloads. It uses or
 * creates Downloads/<application name>. When a file blocks that name, it tries the siblings -1 to
 * -100 in order and takes the first one that is an existing folder or a free name. The last two
 * tests cover getSafeChildFile and decodeStrictUTF8.
 */
#include "catalogue/DownloadFolder.h"
#include "catalogue/SafeFileName.h"
#include "platform/ApplicationInfo.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
    // A home of its own whose "Downloads" folder starts empty.
    class CatalogueDownloadFolder : public ::testing::Test
    {
    protected:
        juce::File base() const { return downloads.getChildFile (platform::applicationName); }
        // Sibling n is named like the base with -n appended, so sibling (2) is <application
        // name>-2.
        juce::File sibling (int n) const
        {
            return downloads.getChildFile (juce::String (platform::applicationName) + "-" + juce::String (n));
        }

        // Creates the parent folders too, then writes text so that the name is taken by a plain
        // file.
        static void makeFile (const juce::File& file)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText ("in the way"));
        }
        static void makeFolder (const juce::File& folder) { ASSERT_TRUE (folder.createDirectory().wasOk()); }

        // Counts only folders directly inside Downloads, not anything nested in them.
        int numberOfFolders() const
        {
            return (int) downloads.findChildFiles (juce::File::findDirectories, false).size();
        }

        // Declaration order matters: home exists before homeVariable sets HOME to it, and
        // downloads is derived after both.
        testing_support::TemporaryFolder home;
        testing_support::ScopedEnvironment homeVariable { "HOME", home.get().getFullPathName().toStdString() };
        const juce::File downloads = home.get().getChildFile ("Downloads");
    };
}

TEST_F (CatalogueDownloadFolder, CreatesTheFolderNamedAfterTheApplication)
{
    ensureDownloadFolder();

    EXPECT_TRUE (base().isDirectory());
    EXPECT_EQ (getDownloadFolder().getFullPathName(), base().getFullPathName());
}

TEST_F (CatalogueDownloadFolder, KeepsAnExistingFolderWithItsFiles)
{
    makeFolder (base());
    makeFile (base().getChildFile ("earlier.exe"));

    ensureDownloadFolder();

    EXPECT_EQ (getDownloadFolder().getFullPathName(), base().getFullPathName());
    EXPECT_TRUE (base().getChildFile ("earlier.exe").existsAsFile());
    EXPECT_EQ (numberOfFolders(), 1);
}

TEST_F (CatalogueDownloadFolder, AFileInTheWayLeadsToTheFirstSibling)
{
    makeFile (base());

    // The base is blocked by a file and no sibling folder exists yet. In that state the reported
    // folder is sibling 100, the last candidate, even before ensureDownloadFolder runs.
    EXPECT_EQ (getDownloadFolder().getFullPathName(), sibling (100).getFullPathName()) << "nothing usable yet";

    ensureDownloadFolder();

    EXPECT_TRUE (base().existsAsFile());
    EXPECT_TRUE (sibling (1).isDirectory());
    EXPECT_EQ (getDownloadFolder().getFullPathName(), sibling (1).getFullPathName());
}

TEST_F (CatalogueDownloadFolder, AnExistingSiblingFolderIsUsedAsItIs)
{
    makeFile (base());
    makeFile (sibling (1));
    makeFolder (sibling (2));

    ensureDownloadFolder();

    EXPECT_EQ (getDownloadFolder().getFullPathName(), sibling (2).getFullPathName());
    // The existing sibling 2 is used, and sibling 1, a file, is passed over.
    EXPECT_EQ (numberOfFolders(), 1) << "nothing is created";
}

TEST_F (CatalogueDownloadFolder, TheFirstFreeNameIsTakenBeforeALaterFolder)
{
    makeFile (base());
    makeFile (sibling (1));
    makeFolder (sibling (3));

    ensureDownloadFolder();

    // The scan stops at the first free name, so 2 is created although 3 is already a folder.
    EXPECT_TRUE (sibling (2).isDirectory());
    EXPECT_EQ (getDownloadFolder().getFullPathName(), sibling (2).getFullPathName());
}

TEST_F (CatalogueDownloadFolder, EveryNameTakenByFilesGivesTheLastSiblingAndCreatesNothing)
{
    makeFile (base());

    for (int n = 1; n <= 100; ++n)
        makeFile (sibling (n));

    ensureDownloadFolder();

    // With all 101 names taken by files, the result is sibling 100 itself, a file, and the scan
    // never goes on to 101.
    EXPECT_EQ (numberOfFolders(), 0);
    EXPECT_EQ (getDownloadFolder().getFullPathName(), sibling (100).getFullPathName());
    EXPECT_TRUE (getDownloadFolder().existsAsFile());
    EXPECT_FALSE (sibling (101).exists());
}

TEST (CatalogueSafeFileName, NamesFromOutsideStayInsideTheFolder)
{
    testing_support::TemporaryFolder folder;
    const auto inside = folder.get().getChildFile ("inside");

    // The longest name the system takes.
    const auto longest = std::string (251, 'a') + ".exe";

    // Pairs of outside name and expected file name. longest is 255 characters, and the b-prefixed
    // copy at 256 falls back. Percent escapes are decoded only for the checks, so accepted names
    // keep their escaped text. Names also fall back if they are or decode to . or .., contain a
    // separator, NUL, line break, tab or direction-control character, start with ~, or hold an
    // escape that is not UTF-8. The 86 copies of 鍵 are only 86 characters but 258 UTF-8 bytes, so
    // length is counted in bytes.
    const std::pair<std::string, std::string> cases[] = {
        { "avatar.png", "avatar.png" },
        { "Setup 1.3.7.exe", "Setup 1.3.7.exe" },
        { "a%20b.png", "a%20b.png" },
        { "..avatar", "..avatar" },
        { "日本語.png", "日本語.png" },
        { longest, longest },
        { "", "fallback" },
        { ".", "fallback" },
        { "..", "fallback" },
        { "%2e%2E", "fallback" },
        { "%2E", "fallback" },
        { "../escape.png", "fallback" },
        { "sub/dir.png", "fallback" },
        { "back\\slash.png", "fallback" },
        { "%2f..%2fetc", "fallback" },
        { "a%5cb", "fallback" },
        { "nul%00.png", "fallback" },
        { "/etc/passwd", "fallback" },
        { "~", "fallback" },
        { "~root", "fallback" },
        { "b" + longest, "fallback" },
        { juce::String::repeatedString (juce::String::fromUTF8 ("鍵"), 86).toStdString(), "fallback" },
        { "line\nbreak.exe", "fallback" },
        { "tab\t.png", "fallback" },
        { "escaped%0Anewline.png", "fallback" },
        { "setup\u202Eexe.png", "fallback" },
        { "isolate\u2067gnp.exe", "fallback" },
        { "escaped%E2%80%AEexe.png", "fallback" },
        { "%F0%9F%8E%B9.zip", "%F0%9F%8E%B9.zip" },
        { "cut%C3", "fallback" },         // escapes that are not UTF-8
        { "caf%E9.zip", "fallback" },
        { "%C0%AF.zip", "fallback" },
        { "%FB%BB.zip", "fallback" },
    };

    for (const auto& [name, expected] : cases)
    {
        const auto child = catalogue::getSafeChildFile (inside, juce::String::fromUTF8 (name.c_str()), "fallback");

        // Whatever the input, the result must be a direct child of inside.
        EXPECT_EQ (child.getParentDirectory(), inside) << name;
        EXPECT_EQ (child.getFileName(), juce::String::fromUTF8 (expected.c_str())) << name;
    }
}

TEST (CatalogueSafeFileName, RawNamesAreReadAsStrictUTF8)
{
    // Expected decoding, with no value where the bytes must be rejected. The accepted cases sit on
    // the edges of each encoding length and around the surrogate range. Overlong forms,
    // surrogates, code points above U+10FFFF, stray or missing continuation bytes and a NUL byte
    // are refused. Empty input decodes to an empty string.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "Setup.exe", "Setup.exe" },
        { "", "" },
        { "\xc2\x80", "\xc2\x80" },                 // U+0080, the first two-byte form
        { "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac" },
        { "\xed\x9f\xbf", "\xed\x9f\xbf" },         // U+D7FF, just below the surrogates
        { "\xee\x80\x80", "\xee\x80\x80" },         // U+E000, just above them
        { "\xf0\x9f\x8e\xb9", "\xf0\x9f\x8e\xb9" },
        { "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf" },   // U+10FFFF
        { "\xc0\xaf", {} },                         // overlong "/"
        { "\xc1\xbf", {} },
        { "\xe0\x80\xae", {} },                     // overlong "."
        { "\xe0\x9f\xbf", {} },
        { "\xf0\x80\x80\xaf", {} },
        { "\xf0\x8f\xbf\xbf", {} },
        { "\xed\xa0\x80", {} },                     // U+D800
        { "\xed\xbf\xbf", {} },                     // U+DFFF
        { "\xf4\x90\x80\x80", {} },                 // past U+10FFFF
        { "\xf5\x80\x80\x80", {} },
        { "\xff", {} },
        { "\x80", {} },                             // a continuation alone
        { "a\xe6\x97", {} },                        // cut off
        { "a\xe6" "b", {} },
        { std::string ("a\0b", 3), {} },
    };

    for (const auto& [bytes, expected] : cases)
    {
        SCOPED_TRACE (testing::PrintToString (bytes));
        // Passing the size instead of relying on a terminator lets the embedded NUL case reach the
        // decoder.
        const auto decoded = catalogue::decodeStrictUTF8 (bytes.data(), bytes.size());

        // Asserted so that the dereference below runs only when a value exists.
        ASSERT_EQ (decoded.has_value(), expected.has_value());

        if (expected.has_value())
        {
            EXPECT_EQ (decoded->toStdString(), *expected);
        }
    }
}
