/*
 * Tests the Japanese typeface support. It checks how a face name is chosen from the installed
 * names and the families fontconfig reports as covering Japanese. It checks that bold is drawn
 * bold even for a family with no bold style, and that .ttc collections are found only inside the
 * toolkit's font folders. The link tests plant stray links, plain files, deep trees, open modes
 * and mounts in or at the link folder. linkFontCollections must then leave exactly one .otf link
 * per collection in a folder private to the user, touch nothing outside, and return false inside a
 * mounted file system. Drawing is judged by counting inked pixels: missing-glyph boxes ink alike,
 * while real glyphs differ.
 */
#include "ui/JapaneseTypeface.h"
#include "platform/SystemFolders.h"

#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Draws the text in black into a 240 by 48 picture, left-aligned and centred vertically, then
    // counts every inked pixel. The counts only mean something when compared with one another.
    int inkedPixels (const juce::Font& font, const juce::String& text)
    {
        const auto image = testing_support::paintImage (240, 48,
                                                        [&] (juce::Graphics& g)
                                                        {
                                                            g.setColour (juce::Colours::black);
                                                            g.setFont (font);
                                                            g.drawText (text, 0, 0, 240, 48,
                                                                        juce::Justification::centredLeft, false);
                                                        });
        return testing_support::countInkedPixels (image, image.getBounds());
    }

    // The UTF-8 pointer makes juce::String read these bytes as UTF-8 rather than as plain ASCII.
    const juce::String japanese (juce::CharPointer_UTF8 ("所有している製品"));

    // System font folders passed as toolkit font folders in the collection tests. noto holds the
    // four .ttc files expected there.
    const juce::File noto ("/usr/share/fonts/opentype/noto");
    const juce::File dejavu ("/usr/share/fonts/truetype/dejavu");

    // The folder's entries as "name -> link target", a plain file as "name".
    std::set<juce::String> entries (const juce::File& folder)
    {
        std::set<juce::String> found;

        // Not recursive. Without the ignoreHiddenFiles flag, hidden entries such as .hidden.otf
        // are listed as well, so a leftover hidden link fails the comparisons.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto file = entry.getFile();
            found.insert (file.isSymbolicLink() ? file.getFileName() + " -> " + file.getNativeLinkedTarget()
                                                : file.getFileName());
        }

        return found;
    }
}

TEST (UiJapaneseTypeface, ChoosesOnlyAFaceTheToolkitCanLoad)
{
    struct Case
    {
        juce::StringArray installed, coveringJapanese;
        const char* chosen;
    };

    // fontconfig's answer on the test machine, shared by several rows.
    const juce::StringArray fontconfigHere { "IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "Noto Serif CJK JP" };

    // Reading the rows, each chosen name is one of the installed names or empty. The first row's
    // choice is not in the covering list at all. Where several candidates are installed, the
    // chooser's own preference decides, not the order of the covering list (the row with two
    // covering families).
    for (const auto& c : std::initializer_list<Case> {
             { { "DejaVu Sans", "IPAPGothic", "Meiryo UI" }, fontconfigHere, "Meiryo UI" },
             { { "DejaVu Sans", "IPAGothic", "IPAPGothic" }, fontconfigHere, "IPAPGothic" },
             { { "DejaVu Sans", "IPAGothic" }, fontconfigHere, "IPAGothic" },
             { { "DejaVu Sans", "Noto Sans CJK JP", "Takao Gothic" }, { "Takao Gothic" }, "Noto Sans CJK JP" },
             { { "DejaVu Sans", "Takao Gothic", "VL Gothic" }, { "VL Gothic", "Takao Gothic" }, "Takao Gothic" },
             // Noto CJK known to fontconfig, but in .ttc files the toolkit skips.
             { { "DejaVu Sans", "DejaVu Serif" }, fontconfigHere, "" },
             { {}, {}, "" } })
    {
        EXPECT_EQ (ui::chooseJapaneseTypefaceName (c.installed, c.coveringJapanese), juce::String (c.chosen))
            << c.installed.joinIntoString (", ");
    }
}

// Runs fontconfig on the machine itself. It passes only where both Japanese families are
// installed, and a Latin-only family must never be reported.
TEST (UiJapaneseTypeface, FontconfigNamesTheJapaneseFamiliesOfThisMachine)
{
    const auto families = ui::findFamiliesCoveringJapanese();

    EXPECT_TRUE (families.contains ("IPAPGothic")) << families.joinIntoString (", ");
    EXPECT_TRUE (families.contains ("Noto Sans CJK JP")) << families.joinIntoString (", ");
    EXPECT_FALSE (families.contains ("DejaVu Sans"));
}

TEST (UiJapaneseTypeface, ChosenFaceOnThisMachineDrawsJapaneseGlyphs)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    const auto chosen = ui::chooseJapaneseTypefaceName (installed, ui::findFamiliesCoveringJapanese());

    // An empty choice fails here, because no installed name is empty.
    ASSERT_TRUE (installed.contains (chosen)) << "no Japanese face installed (fonts-ipafont-gothic)";

    const juce::Font font (chosen, 24.0f, juce::Font::plain);
    const auto inked = inkedPixels (font, japanese);

    EXPECT_GT (inked, 200);
    // Boxes for missing glyphs would look alike; real glyphs differ.
    EXPECT_NE (inked, inkedPixels (font, juce::String (juce::CharPointer_UTF8 ("未インストール"))));
}

TEST (UiJapaneseTypeface, BoldIsDrawnBoldWithOrWithoutABoldStyle)
{
    // IPAPGothic has no bold style: its outlines are thickened, at the
    // regular widths. DejaVu Sans has one, and keeps it.
    for (const auto* family : { "IPAPGothic", "DejaVu Sans" })
    {
        SCOPED_TRACE (family);
        const juce::Font regular (family, 24.0f, juce::Font::plain);
        const auto bold = ui::boldFont (regular);
        const auto text = juce::String (family) == "IPAPGothic" ? japanese : juce::String ("Owned products");

        EXPECT_TRUE (bold.isBold());
        EXPECT_FLOAT_EQ (bold.getHeight(), regular.getHeight());
        // Bold must carry more than 15% extra ink. With 1000 regular pixels, bold needs over 1150,
        // compared in integers as ×100 against ×115.
        EXPECT_GT (inkedPixels (bold, text) * 100, inkedPixels (regular, text) * 115);

        // EXPECT_FLOAT_EQ allows only a few ULPs, so any change in advance widths from the
        // thickening fails.
        if (juce::String (family) == "DejaVu Sans")
            EXPECT_EQ (bold, regular.boldened());
        else
            EXPECT_FLOAT_EQ (bold.getStringWidthFloat (text), regular.getStringWidthFloat (text));
    }

    // A family the toolkit does not know is left to the toolkit.
    const juce::Font unknown ("No Such Face", 20.0f, juce::Font::plain);
    EXPECT_EQ (ui::boldFont (unknown), unknown.boldened());
}

TEST (UiJapaneseTypeface, FontCollectionsCountOnlyWithinTheToolkitsFontFolders)
{
    const testing_support::TemporaryFolder temporary;
    const auto linkedFonts = temporary.get().getChildFile ("fonts");
    // linkedFonts stands for the opentype folder. The last case's noto/../ipafont-gothic lands in
    // ipafont-gothic whether the .. is resolved by path or through the link, and its .ttf files
    // must not count.
    ASSERT_TRUE (juce::File ("/usr/share/fonts/opentype").createSymbolicLink (linkedFonts, false));

    // juce::Array compares element by element, so the result must list the collections in exactly
    // this order.
    const juce::Array<juce::File> notoCollections { noto.getChildFile ("NotoSansCJK-Bold.ttc"),
                                                    noto.getChildFile ("NotoSansCJK-Regular.ttc"),
                                                    noto.getChildFile ("NotoSerifCJK-Bold.ttc"),
                                                    noto.getChildFile ("NotoSerifCJK-Regular.ttc") };

    struct Case
    {
        juce::Array<juce::File> folders, collections;
    };

    // A collection counts only if one of the folders contains it, directly or below (opentype
    // through the link). Naming a .ttc file itself, or a folder with only .ttf files, finds
    // nothing.
    for (const auto& c : std::initializer_list<Case> {
             // No JUCE_FONT_PATH: every collection; never IPA's .ttf files.
             { {}, notoCollections },
             { { noto, dejavu }, notoCollections },
             { { dejavu }, {} },
             { { noto.getChildFile ("NotoSansCJK-Regular.ttc") }, {} },
             { { juce::File ("/usr/share/fonts/opentype/ipafont-gothic") }, {} },
             // Reached through a link, as the toolkit would walk it.
             { { linkedFonts }, notoCollections },
             { { linkedFonts.getChildFile ("noto/../ipafont-gothic") }, {} } })
    {
        juce::StringArray folders;

        for (const auto& folder : c.folders)
            folders.add (folder.getFullPathName());

        EXPECT_EQ (ui::findJapaneseFontCollections (c.folders), c.collections) << folders.joinIntoString (", ");
    }
}

TEST (UiJapaneseTypeface, LinkFolderHoldsExactlyOneLinkPerCollection)
{
    const testing_support::TemporaryFolder temporary;
    const auto folder = temporary.get().getChildFile ("fonts");
    ASSERT_TRUE (folder.createDirectory());
    // A private folder owned by the user, which linkFontCollections must accept and keep using.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);

    // Lies outside the link folder. Links to it must go, but its text must survive, as checked
    // after the loop.
    const auto decoy = temporary.get().getChildFile ("decoy.otf");
    ASSERT_TRUE (decoy.replaceWithText ("not ours to touch"));
    const juce::Array<juce::File> collections { noto.getChildFile ("NotoSansCJK-Bold.ttc"),
                                                noto.getChildFile ("NotoSansCJK-Regular.ttc") };

    // Left by someone else or an earlier start: a link to another file under
    // a name the hub uses, a right link, a plain file, a hidden link and a
    // dangling link.
    ASSERT_TRUE (decoy.createSymbolicLink (folder.getChildFile ("0.otf"), false));
    ASSERT_TRUE (collections[1].createSymbolicLink (folder.getChildFile ("1.otf"), false));
    ASSERT_TRUE (folder.getChildFile ("stray.ttf").replaceWithText ("x"));
    ASSERT_TRUE (decoy.createSymbolicLink (folder.getChildFile (".hidden.otf"), false));
    ASSERT_TRUE (temporary.get().getChildFile ("gone").createSymbolicLink (folder.getChildFile ("2.otf"), false));

    // Link names follow each collection's index in the list. So 1.otf stays as it is, 0.otf must
    // be repointed away from the decoy, and .hidden.otf, stray.ttf and the dangling 2.otf must all
    // go.
    const std::set<juce::String> expected { "0.otf -> " + collections[0].getFullPathName(),
                                            "1.otf -> " + collections[1].getFullPathName() };

    // The second run starts from the first run's result and must leave it unchanged.
    for (auto start = 0; start < 2; ++start)
    {
        EXPECT_TRUE (ui::linkFontCollections (folder, collections)) << start;
        EXPECT_EQ (entries (folder), expected) << start;
    }

    EXPECT_EQ (decoy.loadFileAsString(), "not ours to touch");

    // No collection left: no link left.
    EXPECT_TRUE (ui::linkFontCollections (folder, {}));
    EXPECT_TRUE (entries (folder).empty());

    // An empty File as the folder makes the call return false rather than write anywhere.
    EXPECT_FALSE (ui::linkFontCollections ({}, collections));
}

// A file system mounted in the link folder, or at its very place, is not the
// hub's: nothing in it goes, nothing is written into it and its mode stays.
// The hub draws Japanese all the same, in a face from elsewhere.
TEST (UiJapaneseTypeface, LinkFolderLeavesAMountedFileSystemAsItIs)
{
    // The real per-user link folder, which lies under the test home, as the next test checks.
    const auto folder = platform::getUserFontLinkFolder();
    const testing_support::TemporaryFolder outside;

    struct Case
    {
        const char* name;
        bool inMemory;      // a tmpfs; else a folder of the same disk bound there
        const char* within; // the mount point in the folder; empty for the folder itself
        // Set on the mounted root after mounting, and expected unchanged afterwards.
        mode_t mode;
    };

    for (const auto& c : std::initializer_list<Case> {
             { "a folder of the same disk bound within it", false, "mounted", 0555 },
             { "a file system in memory open to others in its place", true, "", 0755 },
             { "a private folder of the same disk bound in its place", false, "", 0700 } })
    {
        SCOPED_TRACE (c.name);

        // An empty within mounts over the link folder itself; otherwise the mount goes on a child
        // of it.
        const auto mountPoint = *c.within != 0 ? folder.getChildFile (c.within) : folder;
        const auto source = outside / "source";
        ASSERT_TRUE (mountPoint.createDirectory() && source.createDirectory());
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);

        {
            std::optional<testing_support::ScopedBindMount> bound;
            std::optional<testing_support::ScopedMemoryMount> inMemory;

            if (c.inMemory)
                inMemory.emplace (mountPoint);
            else
                bound.emplace (source, mountPoint);

            // GTEST_SKIP returns from the whole test body, so the remaining cases are skipped too.
            if (! (c.inMemory ? inMemory->isMounted() : bound->isMounted()))
                GTEST_SKIP() << "no rights to mount here";

            const auto sentinel = mountPoint.getChildFile ("sentinel.otf");
            ASSERT_TRUE (sentinel.replaceWithText ("not ours to touch"));
            // Set after mounting so that it applies to the mounted root, not to the folder beneath
            // it.
            ASSERT_EQ (::chmod (mountPoint.getFullPathName().toRawUTF8(), c.mode), 0);

            // False in all three cases, including the one where the outer folder is private and
            // owned by the user.
            EXPECT_FALSE (ui::linkFontCollections (folder, { noto.getChildFile ("NotoSansCJK-Regular.ttc") }));

            EXPECT_EQ (sentinel.loadFileAsString(), "not ours to touch");
            EXPECT_EQ (entries (mountPoint), std::set<juce::String> { "sentinel.otf" });
            const auto status = testing_support::fileStatus (mountPoint);
            ASSERT_TRUE (status.has_value());
            EXPECT_EQ (status->st_mode & 07777, c.mode);

            juce::LookAndFeel_V4 lookAndFeel;
            std::vector<int> inks;
            testing_support::runOnMessageThread (
                [&]
                {
                    // With no links made, the face chosen for Japanese must come from a folder the
                    // toolkit already reads.
                    ui::useTypefaceForLanguage (lookAndFeel, "ja");
                    const juce::Font font (lookAndFeel.getTypefaceForFont (juce::Font (24.0f))->getName(), 24.0f,
                                           juce::Font::plain);

                    for (const auto* glyph : { "所", "有", "製", "品" })
                        inks.push_back (inkedPixels (font, juce::String (juce::CharPointer_UTF8 (glyph))));
                });

            // Each glyph must ink over 60 pixels, and no two counts may be equal. Identical
            // missing-glyph boxes would fail the second check.
            EXPECT_GT (*std::min_element (inks.begin(), inks.end()), 60);
            EXPECT_EQ (std::set<int> (inks.begin(), inks.end()).size(), inks.size());
        }

        // The mounts are released when the block closes, so this deletes only the test's own
        // folders, and the next case starts with no link folder.
        ASSERT_TRUE (folder.deleteRecursively() && source.deleteRecursively());
    }
}

// Whatever was left in the link folder's place, or planted in it while others
// could enter it, the links are made in a private folder of the user's and the
// toolkit draws Japanese through them; nothing outside is touched.
TEST (UiJapaneseTypeface, LinkFolderIsMadePrivateAndEmptyWhateverWasThere)
{
    const auto folder = platform::getUserFontLinkFolder();
    EXPECT_EQ (folder, testing_support::getTestHome().getChildFile (".cache/VELM Quillon/fonts"));

    const testing_support::TemporaryFolder outside;
    const auto sentinel = outside / "sentinel.otf";
    const auto sentinelFolder = outside / "folder";

    const juce::Array<juce::File> collections { noto.getChildFile ("NotoSansCJK-Bold.ttc"),
                                                noto.getChildFile ("NotoSansCJK-Regular.ttc") };
    const std::set<juce::String> links { "0.otf -> " + collections[0].getFullPathName(),
                                         "1.otf -> " + collections[1].getFullPathName() };

    ASSERT_TRUE (folder.getParentDirectory().createDirectory());

    // A failing ASSERT here returns only from the lambda. The failure is recorded, and the case
    // still goes on to the call.
    const auto makeFolder = [&] (mode_t mode)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), mode), 0);
    };

    // Files, links out to the sentinels, and folders within folders.
    const auto plantTree = [&] (const juce::File& root, int depth)
    {
        auto inner = root;

        for (auto level = 0; level < depth; ++level)
        {
            inner = inner.getChildFile ("sub" + juce::String (level));
            ASSERT_TRUE (inner.createDirectory());
            ASSERT_TRUE (inner.getChildFile ("planted.otf").replaceWithText ("not a font"));
            ASSERT_TRUE (sentinel.createSymbolicLink (inner.getChildFile ("link.otf"), false));
            ASSERT_TRUE (sentinelFolder.createSymbolicLink (inner.getChildFile ("linked folder"), false));
        }

        // The deepest folder is readable but not writable by its owner, so its entries cannot be
        // removed until its mode changes. Its parent is opened to everyone.
        ASSERT_EQ (::chmod (inner.getFullPathName().toRawUTF8(), 0500), 0) << "one not writable by the user";
        ASSERT_EQ (::chmod (inner.getParentDirectory().getFullPathName().toRawUTF8(), 0777), 0);
    };

    struct Case
    {
        const char* name;
        std::function<void()> plant;
    };

    // In the link case the folder path points at sentinelFolder, so links written through it would
    // sit beside kept.otf, which the checks below forbid.
    for (const auto& c : std::initializer_list<Case> {
             { "a folder planted in it", [&] { makeFolder (0700); plantTree (folder, 3); } },
             { "a tree deeper than is emptied at once", [&] { makeFolder (0700); plantTree (folder, 40); } },
             { "the folder open to everyone",
               [&]
               {
                   makeFolder (0777);
                   ASSERT_TRUE (folder.getChildFile ("stray.ttf").replaceWithText ("x"));
                   ASSERT_TRUE (sentinel.createSymbolicLink (folder.getChildFile ("0.otf"), false));
                   plantTree (folder, 1);
               } },
             { "a link in its place", [&] { ASSERT_TRUE (sentinelFolder.createSymbolicLink (folder, false)); } },
             { "a file in its place", [&] { ASSERT_TRUE (folder.replaceWithText ("x")); } },
             { "nothing at all", [] {} } })
    {
        SCOPED_TRACE (c.name);

        // Made again each round, because the end of each case empties outside.
        ASSERT_TRUE (sentinel.replaceWithText ("not ours to touch"));
        ASSERT_TRUE (sentinelFolder.createDirectory());
        ASSERT_TRUE (sentinelFolder.getChildFile ("kept.otf").replaceWithText ("not ours either"));
        c.plant();

        EXPECT_TRUE (ui::linkFontCollections (folder, collections));

        struct stat info
        {};
        // lstat, not stat: a link left in the folder's place is seen as a link and fails the
        // directory check.
        ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISDIR (info.st_mode));
        EXPECT_EQ (info.st_uid, ::getuid());
        // Exactly 0700, even in the case planted as 0777.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
        EXPECT_EQ (entries (folder), links);

        EXPECT_EQ (sentinel.loadFileAsString(), "not ours to touch");
        EXPECT_EQ (entries (sentinelFolder), std::set<juce::String> { "kept.otf" });

        // The toolkit reads the folder as the hub has it read, and draws
        // Japanese in Noto from the links: real glyphs, not boxes alike.
        std::vector<int> inks;
        testing_support::runOnMessageThread (
            [&]
            {
                // Registers the link folder with the toolkit as the hub does. Clearing the cache
                // then makes the family name be looked up afresh.
                juce::Typeface::scanFolderForFonts (folder);
                juce::Typeface::clearTypefaceCache();
                const juce::Font font ("Noto Sans CJK JP", 24.0f, juce::Font::plain);

                for (const auto* glyph : { "所", "有", "製", "品" })
                    inks.push_back (inkedPixels (font, juce::String (juce::CharPointer_UTF8 (glyph))));
            });

        EXPECT_GT (*std::min_element (inks.begin(), inks.end()), 60);
        EXPECT_EQ (std::set<int> (inks.begin(), inks.end()).size(), inks.size());

        ASSERT_TRUE (folder.deleteRecursively());
        // Removes the link folder and resets outside, so every case starts from no folder and
        // fresh sentinels.
        ASSERT_TRUE (outside.get().deleteRecursively() && outside.get().createDirectory());
    }
}
