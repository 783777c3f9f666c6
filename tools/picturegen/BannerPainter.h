#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints one item banner: a dark (or, for items whose title text is drawn
// in black, a light) gradient with a few waveform strokes, quiet on the left
// where the list row draws the item's title and state over it. Everything is
// derived from the arguments, so every machine paints the same pixels.
class BannerPainter final
{
public:
    struct Style
    {
        float hue = 0.0f;
        bool light = false;
    };

    BannerPainter() = default;

    juce::Image paint (int width, int height, Style style) const;

private:
    void paintBackground (juce::Graphics& g, juce::Rectangle<float> area, Style style) const;
    void paintWaves (juce::Graphics& g, juce::Rectangle<float> area, Style style) const;

    JUCE_DECLARE_NON_COPYABLE (BannerPainter)
};
