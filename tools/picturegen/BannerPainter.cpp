/*
 * Paints an item banner into a new RGB software image. It first lays down a diagonal two-colour
 * gradient with a glow on the right, then draws seven sine strokes and a row of thin vertical
 * rules over it. Every colour, position and width comes from the size and the style's hue and
 * light flag, so the same arguments give the same pixels. Lengths scale from a design that is 200
 * pixels high.
 */
#include "tools/picturegen/BannerPainter.h"

#include <cmath>

juce::Image BannerPainter::paint (int width, int height, Style style) const
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();

    // The background comes first, and the waves are stroked over it.
    paintBackground (g, area, style);
    paintWaves (g, area, style);
    return image;
}

void BannerPainter::paintBackground (juce::Graphics& g, juce::Rectangle<float> area, Style style) const
{
    const auto from = style.light ? juce::Colour::fromHSV (style.hue, 0.18f, 0.97f, 1.0f)
                                  : juce::Colour::fromHSV (style.hue, 0.75f, 0.16f, 1.0f);
    // The second colour turns the hue 0.08 further round the wheel and wraps with fmod: a hue of
    // 0.97 gives 0.05.
    const auto to = style.light ? juce::Colour::fromHSV (std::fmod (style.hue + 0.08f, 1.0f), 0.35f, 0.82f, 1.0f)
                                : juce::Colour::fromHSV (std::fmod (style.hue + 0.08f, 1.0f), 0.85f, 0.42f, 1.0f);

    g.setGradientFill (juce::ColourGradient (from, area.getTopLeft(), to, area.getBottomRight(), false));
    g.fillRect (area);

    // A soft glow behind the right-hand side, where the waves are densest.
    const auto glowCentre = juce::Point<float> (area.getWidth() * 0.78f, area.getHeight() * 0.5f);
    // A radial gradient (last argument true) that fades to transparent at 1.6 heights from its
    // centre. At 1000 x 200 the centre is at (780, 100) and the radius is 320.
    g.setGradientFill (juce::ColourGradient (to.brighter (0.6f).withAlpha (0.45f), glowCentre, to.withAlpha (0.0f),
                                             glowCentre.translated (area.getHeight() * 1.6f, 0.0f), true));
    g.fillRect (area);
}

void BannerPainter::paintWaves (juce::Graphics& g, juce::Rectangle<float> area, Style style) const
{
    // The scale is 1 at 200 pixels high and 2 at 400.
    const auto scale = area.getHeight() / 200.0f;
    const auto ink = style.light ? juce::Colours::black : juce::Colours::white;

    for (int wave = 0; wave < 7; ++wave)
    {
        juce::Path path;
        // Wave 0 has 2 cycles and an amplitude of 0.08 of the height. Wave 6 has 6.2 cycles and
        // 0.29 of the height.
        const auto cycles = 2.0f + (float) wave * 0.7f;
        const auto amplitude = area.getHeight() * (0.08f + 0.035f * (float) wave);
        const auto phase = style.hue * juce::MathConstants<float>::twoPi + (float) wave * 0.9f;

        // Strokes start a quarter of the way across, where the envelope is 0. The envelope rises
        // to 1 at t = 0.875, since (0.875 − 0.25) × 1.6 = 1.
        const auto firstX = (int) (area.getWidth() * 0.25f);

        for (int x = firstX; x <= (int) area.getWidth(); x += 2)
        {
            const auto t = (float) x / area.getWidth();
            // Quiet on the left, where the list row draws the item's title.
            const auto envelope = juce::jlimit (0.0f, 1.0f, (t - 0.25f) * 1.6f);
            const auto y = area.getCentreY()
                           + amplitude * envelope * std::sin (phase + t * cycles * juce::MathConstants<float>::twoPi);

            if (x == firstX)
                path.startNewSubPath ((float) x, y);
            else
                path.lineTo ((float) x, y);
        }

        // Alpha cycles through 0.10, 0.14 and 0.18 with wave % 3, and the stroke width alternates
        // between 1 and 1.5 times the scale.
        g.setColour (ink.withAlpha (0.10f + 0.04f * (float) (wave % 3)));
        g.strokePath (path, juce::PathStrokeType (scale * (1.0f + 0.5f * (float) (wave % 2))));
    }

    // Fine vertical rules, like a level meter's scale.
    g.setColour (ink.withAlpha (0.06f));

    // Rules start at 55% of the width and repeat every 14 × scale pixels, covering the middle 76%
    // of the height.
    for (auto x = area.getWidth() * 0.55f; x < area.getWidth(); x += 14.0f * scale)
        g.fillRect (x, area.getHeight() * 0.12f, scale, area.getHeight() * 0.76f);
}
