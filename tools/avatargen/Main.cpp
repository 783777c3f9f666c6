// Writes the default avatar that the hub compiles in (resources/avatar):
// a grey head-and-shoulders silhouette on a light grey ground, 242 x 242
// pixels, 8-bit RGB without alpha, padded to exactly 11,775 bytes.
//
//   quillon_avatargen FILE            writes the picture
//   quillon_avatargen --check FILE    compares FILE with what it draws

#include "tools/picturegen/CommittedPicture.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    constexpr int size = 242;
    constexpr size_t length = 11775;

    juce::Image paintAvatar()
    {
        juce::Image image (juce::Image::RGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);

        g.fillAll (juce::Colour (0xffe4e4e4));
        g.setColour (juce::Colour (0xff9a9a9a));

        // Shoulders: the upper half of a wide ellipse rising from the lower edge.
        g.fillEllipse (31.0f, 160.0f, 180.0f, 170.0f);

        // Neck and head.
        g.fillRoundedRectangle (101.0f, 130.0f, 40.0f, 44.0f, 12.0f);
        g.setColour (juce::Colour (0xffe4e4e4));
        g.drawEllipse (76.0f, 46.0f, 90.0f, 100.0f, 6.0f);
        g.setColour (juce::Colour (0xff9a9a9a));
        g.fillEllipse (79.0f, 49.0f, 84.0f, 94.0f);

        return image;
    }

    int run (const juce::StringArray& args)
    {
        const auto check = args.size() == 2 && args[0] == "--check";

        if (! (args.size() == 1 || check))
        {
            std::cerr << "usage: quillon_avatargen [--check] FILE\n";
            return 2;
        }

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[args.size() - 1]);
        juce::MemoryBlock png;

        if (! CommittedPicture::encode (paintAvatar(), length, file.getFileName(), png))
            return 1;

        return CommittedPicture::writeOrCheck (file, png, check) ? 0 : 1;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI toolkit;

    return run (CommittedPicture::argumentsOf (argc, argv));
}
