#include "tools/picturegen/BannerPainter.h"

#include <cmath>

BannerPainter::BannerPainter (juce::Typeface::Ptr titleTypeface)
    : typeface (std::move (titleTypeface))
{
}

juce::Image BannerPainter::paint (const juce::String& title, int width, int height, Style style) const
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();

    paintBackground (g, area, style);
    paintWaves (g, area, style);
    paintTitle (g, title, area, style);
    return image;
}

void BannerPainter::paintBackground (juce::Graphics& g, juce::Rectangle<float> area, Style style) const
{
    const auto from = style.light ? juce::Colour::fromHSV (style.hue, 0.18f, 0.97f, 1.0f)
                                  : juce::Colour::fromHSV (style.hue, 0.75f, 0.16f, 1.0f);
    const auto to = style.light ? juce::Colour::fromHSV (std::fmod (style.hue + 0.08f, 1.0f), 0.35f, 0.82f, 1.0f)
                                : juce::Colour::fromHSV (std::fmod (style.hue + 0.08f, 1.0f), 0.85f, 0.42f, 1.0f);

    g.setGradientFill (juce::ColourGradient (from, area.getTopLeft(), to, area.getBottomRight(), false));
    g.fillRect (area);

    // A soft glow behind the right-hand side, where the waves are densest.
    const auto glowCentre = juce::Point<float> (area.getWidth() * 0.78f, area.getHeight() * 0.5f);
    g.setGradientFill (juce::ColourGradient (to.brighter (0.6f).withAlpha (0.45f), glowCentre, to.withAlpha (0.0f),
                                             glowCentre.translated (area.getHeight() * 1.6f, 0.0f), true));
    g.fillRect (area);
}

void BannerPainter::paintWaves (juce::Graphics& g, juce::Rectangle<float> area, Style style) const
{
    const auto scale = area.getHeight() / 200.0f;
    const auto ink = style.light ? juce::Colours::black : juce::Colours::white;

    for (int wave = 0; wave < 7; ++wave)
    {
        juce::Path path;
        const auto cycles = 2.0f + (float) wave * 0.7f;
        const auto amplitude = area.getHeight() * (0.08f + 0.035f * (float) wave);
        const auto phase = style.hue * juce::MathConstants<float>::twoPi + (float) wave * 0.9f;

        const auto firstX = (int) (area.getWidth() * 0.25f);

        for (int x = firstX; x <= (int) area.getWidth(); x += 2)
        {
            const auto t = (float) x / area.getWidth();
            // Quiet on the left, where the title sits.
            const auto envelope = juce::jlimit (0.0f, 1.0f, (t - 0.25f) * 1.6f);
            const auto y = area.getCentreY()
                           + amplitude * envelope * std::sin (phase + t * cycles * juce::MathConstants<float>::twoPi);

            if (x == firstX)
                path.startNewSubPath ((float) x, y);
            else
                path.lineTo ((float) x, y);
        }

        g.setColour (ink.withAlpha (0.10f + 0.04f * (float) (wave % 3)));
        g.strokePath (path, juce::PathStrokeType (scale * (1.0f + 0.5f * (float) (wave % 2))));
    }

    // Fine vertical rules, like a level meter's scale.
    g.setColour (ink.withAlpha (0.06f));

    for (auto x = area.getWidth() * 0.55f; x < area.getWidth(); x += 14.0f * scale)
        g.fillRect (x, area.getHeight() * 0.12f, scale, area.getHeight() * 0.76f);
}

void BannerPainter::paintTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<float> area,
                                Style style) const
{
    const auto scale = area.getHeight() / 200.0f;
    const auto left = area.getHeight() * 0.28f;
    const auto ink = style.light ? juce::Colour (0xff101010) : juce::Colours::white;
    const auto accent =
        juce::Colour::fromHSV (std::fmod (style.hue + 0.5f, 1.0f), 0.7f, style.light ? 0.55f : 1.0f, 1.0f);

    const juce::Font captionFont (typeface);
    g.setFont (captionFont.withHeight (15.0f * scale).withExtraKerningFactor (0.45f));
    g.setColour (ink.withAlpha (0.75f));
    g.drawText ("VELM", juce::Rectangle<float> (left, area.getHeight() * 0.2f, area.getWidth() * 0.5f, 18.0f * scale),
                juce::Justification::centredLeft, false);

    // The title is filled and then stroked with its own colour, which gives
    // the regular weight of the face a heavier, banner-like look.
    auto titleFont = juce::Font (typeface).withHeight (area.getHeight() * 0.34f).withExtraKerningFactor (0.02f);
    const auto maxWidth = area.getWidth() * 0.62f;

    while (titleFont.getStringWidthFloat (title) > maxWidth && titleFont.getHeight() > 10.0f)
        titleFont = titleFont.withHeight (titleFont.getHeight() * 0.95f);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (titleFont, title, left, area.getCentreY() + titleFont.getAscent() * 0.42f);

    juce::Path titlePath;
    glyphs.createPath (titlePath);

    g.setColour (juce::Colours::black.withAlpha (style.light ? 0.10f : 0.35f));
    g.fillPath (titlePath, juce::AffineTransform::translation (3.0f * scale, 3.0f * scale));
    g.setColour (ink);
    g.fillPath (titlePath);
    g.strokePath (titlePath, juce::PathStrokeType (1.6f * scale));

    g.setColour (accent);
    g.fillRoundedRectangle (left, area.getCentreY() + titleFont.getAscent() * 0.42f + 16.0f * scale, 64.0f * scale,
                            5.0f * scale, 2.5f * scale);
}
