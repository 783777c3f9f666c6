#include "ui/JapaneseTypeface.h"

#include "tests/ui/PageTestSupport.h"

#include <gtest/gtest.h>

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
