#include "ui/JapaneseTypeface.h"

#include "platform/SystemFolders.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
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

    const juce::String japanese (juce::CharPointer_UTF8 ("所有している製品"));

    const juce::File noto ("/usr/share/fonts/opentype/noto");
    const juce::File dejavu ("/usr/share/fonts/truetype/dejavu");

    // The folder's entries as "name -> link target", a plain file as "name".
    std::set<juce::String> entries (const juce::File& folder)
    {
        std::set<juce::String> found;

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

    const juce::StringArray fontconfigHere { "IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "Noto Serif CJK JP" };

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
        EXPECT_GT (inkedPixels (bold, text) * 100, inkedPixels (regular, text) * 115);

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
    ASSERT_TRUE (juce::File ("/usr/share/fonts/opentype").createSymbolicLink (linkedFonts, false));

    const juce::Array<juce::File> notoCollections { noto.getChildFile ("NotoSansCJK-Bold.ttc"),
                                                    noto.getChildFile ("NotoSansCJK-Regular.ttc"),
                                                    noto.getChildFile ("NotoSerifCJK-Bold.ttc"),
                                                    noto.getChildFile ("NotoSerifCJK-Regular.ttc") };

    struct Case
    {
        juce::Array<juce::File> folders, collections;
    };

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
    ASSERT_TRUE (platform::ensurePrivateFolder (folder));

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

    const std::set<juce::String> expected { "0.otf -> " + collections[0].getFullPathName(),
                                            "1.otf -> " + collections[1].getFullPathName() };

    for (auto start = 0; start < 2; ++start)
    {
        EXPECT_TRUE (ui::linkFontCollections (folder, collections)) << start;
        EXPECT_EQ (entries (folder), expected) << start;
    }

    EXPECT_EQ (decoy.loadFileAsString(), "not ours to touch");

    // No collection left: no link left.
    EXPECT_TRUE (ui::linkFontCollections (folder, {}));
    EXPECT_TRUE (entries (folder).empty());

    // A folder inside, a folder others may enter, a link in the folder's place
    // and no folder at all: nothing is linked.
    const auto inner = folder.getChildFile ("inner");
    ASSERT_TRUE (inner.createDirectory());
    EXPECT_FALSE (ui::linkFontCollections (folder, collections));
    ASSERT_TRUE (inner.deleteFile());

    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_FALSE (ui::linkFontCollections (folder, collections));
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);

    const auto linkedFolder = temporary.get().getChildFile ("linked");
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, false));
    EXPECT_FALSE (ui::linkFontCollections (linkedFolder, collections));
    EXPECT_FALSE (ui::linkFontCollections (temporary.get().getChildFile ("missing"), collections));
    EXPECT_FALSE (ui::linkFontCollections ({}, collections));
    EXPECT_TRUE (entries (folder).empty());
}

TEST (UiJapaneseTypeface, FontLinkFolderIsPrivateToTheUser)
{
    const auto folder = platform::getUserFontLinkFolder();
    ASSERT_NE (folder, juce::File());
    EXPECT_TRUE (folder.isAChildOf (testing_support::getTestHome()));

    struct stat info
    {};
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}
