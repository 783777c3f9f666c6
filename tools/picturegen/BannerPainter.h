#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints one item banner: a dark (or, for items whose title text is drawn
// in black, a light) gradient with a few waveform strokes and the item's
// title. Everything is derived from the arguments, so the same font file
// gives the same pixels on every machine.
class BannerPainter final
{
public:
    struct Style
    {
        float hue = 0.0f;
        bool light = false;
    };

    explicit BannerPainter (juce::Typeface::Ptr titleTypeface);

    juce::Image paint (const juce::String& title, int width, int height, Style style) const;

private:
    void paintBackground (juce::Graphics& g, juce::Rectangle<float> area, Style style) const;
    void paintWaves (juce::Graphics& g, juce::Rectangle<float> area, Style style) const;
    void paintTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<float> area, Style style) const;

    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE (BannerPainter)
};
