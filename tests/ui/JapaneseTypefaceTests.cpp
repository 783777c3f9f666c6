#include "ui/JapaneseTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
    int inkedPixels (const juce::String& typefaceName, const juce::String& text)
    {
        juce::Image image (juce::Image::RGB, 200, 40, true);

        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::white);
            g.setColour (juce::Colours::black);
            g.setFont (juce::Font (typefaceName, 24.0f, juce::Font::plain));
            g.drawText (text, image.getBounds(), juce::Justification::centredLeft);
        }

        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;

        return count;
    }
}

TEST (UiJapaneseTypeface, PrefersMeiryoUiThenAFaceTheToolkitCanLoad)
{
    EXPECT_EQ (ui::chooseJapaneseTypefaceName ({ "DejaVu Sans", "Meiryo UI", "IPAPGothic" }), "Meiryo UI");
    EXPECT_EQ (ui::chooseJapaneseTypefaceName ({ "DejaVu Sans", "IPAPGothic" }), "IPAPGothic");
    EXPECT_EQ (ui::chooseJapaneseTypefaceName ({ "DejaVu Sans", "IPAGothic" }), "IPAGothic");
}

TEST (UiJapaneseTypeface, ChosenFaceOnThisMachineDrawsJapaneseGlyphs)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    const auto chosen = ui::chooseJapaneseTypefaceName (installed);

    ASSERT_TRUE (installed.contains (chosen)) << "no Japanese face installed (fonts-ipafont-gothic)";

    const juce::String japanese (juce::CharPointer_UTF8 ("所有している製品"));
    const auto inked = inkedPixels (chosen, japanese);

    EXPECT_GT (inked, 200);
    // Boxes for missing glyphs would look alike; real glyphs differ.
    EXPECT_NE (inked, inkedPixels (chosen, juce::String (juce::CharPointer_UTF8 ("未インストール"))));
}
