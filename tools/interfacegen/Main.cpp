// Writes the interface pictures that the hub compiles in (resources/interface):
//
//   start_background.png   the start page's background: 1000 x 1780, 8-bit
//                          RGB without alpha, near black with the hub's mark
//                          and name in light grey in its upper part, padded
//                          to exactly 18,859 bytes
//   menu_icon.png          the menu buttons' icon: 46 x 46 with alpha, three
//                          light-grey bars, padded to exactly 1508 bytes
//
//   quillon_interfacegen [--font FILE] FOLDER            writes both
//   quillon_interfacegen [--font FILE] --check FOLDER    compares with FOLDER
//
// The name is drawn with the font file given (by default IPA P Gothic,
// installed by scripts/setup), never with a system font chosen by name, so
// the output is the same on every machine.

#include "platform/ApplicationInfo.h"
#include "tools/picturegen/CommittedPicture.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <iostream>

namespace
{
    const juce::Colour lightGrey { 0xffdcdcdc };

    juce::Image paintStartBackground (const juce::Typeface::Ptr& typeface)
    {
        juce::Image image (juce::Image::RGB, 1000, 1780, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        const auto area = image.getBounds().toFloat();

        // A vertical gradient keeps every row a single colour, which the PNG
        // filters reduce to almost nothing.
        const juce::Colour top (0xff17171a), bottom (0xff09090a);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, area.getHeight(), false));
        g.fillRect (area);

        // The mark: level-meter bars in a square frame. Edges on whole pixels
        // repeat from row to row and cost next to nothing of the byte budget;
        // every row that a slanted or curved edge crosses costs tens of bytes,
        // and the name's letters take most of what is left.
        const juce::Rectangle<int> frame (410, 310, 180, 180);
        g.setColour (lightGrey);
        g.drawRect (frame, 5);

        const int barHeights[] = { 46, 96, 130, 74, 112 };
        auto barX = 437;

        for (const auto barHeight : barHeights)
        {
            g.fillRect (barX, 466 - barHeight, 16, barHeight);
            barX += 26;
        }

        // The hub's name, with a short rule below it.
        const auto font = juce::Font (typeface).withHeight (80.0f).withExtraKerningFactor (0.03f);
        g.setFont (font);
        g.drawText (platform::applicationName, juce::Rectangle<float> (0.0f, 560.0f, area.getWidth(), 100.0f),
                    juce::Justification::centred, false);

        g.setColour (juce::Colour (0xff5c5c5c));
        g.fillRect (juce::Rectangle<float> (440.0f, 676.0f, 120.0f, 2.0f));

        return image;
    }

    juce::Image paintMenuIcon()
    {
        juce::Image image (juce::Image::ARGB, 46, 46, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xffeaeaea));

        for (const auto y : { 13.0f, 21.0f, 29.0f })
            g.fillRoundedRectangle (10.0f, y, 26.0f, 4.0f, 2.0f);

        return image;
    }

    int usage()
    {
        std::cerr << "usage: quillon_interfacegen [--font FILE] [--check] FOLDER\n";
        return 2;
    }

    int run (const juce::StringArray& args)
    {
        juce::File fontFile ("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf");
        juce::String folderArgument;
        auto check = false;

        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--font" && i + 1 < args.size())
                fontFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else if (args[i] == "--check")
                check = true;
            else if (folderArgument.isEmpty())
                folderArgument = args[i];
            else
                return usage();
        }

        if (folderArgument.isEmpty())
            return usage();

        juce::MemoryBlock fontData;

        if (! fontFile.loadFileAsData (fontData))
        {
            std::cerr << "cannot read the font " << fontFile.getFullPathName() << "\n";
            return 1;
        }

        const auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

        if (typeface == nullptr)
        {
            std::cerr << "cannot load the font " << fontFile.getFullPathName() << "\n";
            return 1;
        }

        const std::vector<CommittedPicture::Entry> pictures {
            { "start_background.png", 18859,
              [&typeface]
              {
                  return paintStartBackground (typeface);
              } },
            { "menu_icon.png", 1508,
              []
              {
                  return paintMenuIcon();
              } },
        };

        return CommittedPicture::writeOrCheckAll (
            juce::File::getCurrentWorkingDirectory().getChildFile (folderArgument), pictures, check);
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI toolkit;

    return run (CommittedPicture::argumentsOf (argc, argv));
}
