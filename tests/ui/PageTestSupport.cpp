#include "tests/ui/PageTestSupport.h"

#include "tests/support/TestSupport.h"
#include "ui/Translations.h"

#include <cstdlib>

namespace testing_support
{
    void flushMessageThread()
    {
        runOnMessageThread ([] {});
    }

    ScopedTranslations::ScopedTranslations (const juce::String& language)
    {
        ui::installTranslationsFor (language);
    }

    ScopedTranslations::~ScopedTranslations()
    {
        ui::installTranslationsFor ("en");
    }

    juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

        {
            juce::Graphics g (image);
            paint (g);
        }

        return image;
    }

    int countInkedPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        auto count = 0;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

        return count;
    }

    bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
               && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
}
