/*
 * Encodes drawn pictures as PNGs padded to an exact length. It then either writes them or compares
 * them byte for byte with the files on disk. writeOrCheckAll runs encode and then writeOrCheck for
 * each entry, counting failures instead of stopping, so one run reports every picture that fails.
 */
#include "tools/picturegen/CommittedPicture.h"

#include "tools/picturegen/PngPadding.h"

#include <iostream>

namespace CommittedPicture
{
    bool encode (const juce::Image& image, size_t length, const juce::String& name, juce::MemoryBlock& png)
    {
        // Starts from an empty block, so a reused block carries nothing over.
        png.reset();

        {
            // The stream trims the block to what it wrote when it goes, so it
            // must be gone before the padding grows the block.
            juce::MemoryOutputStream out (png, false);

            if (! juce::PNGImageFormat().writeImageToStream (image, out))
                return false;
        }

        // When padding fails, the encoded size is reported next to the target length.
        if (! PngPadding::padToLength (png, length))
        {
            std::cerr << name << ": the drawn picture takes " << png.getSize() << " bytes, which cannot be padded to "
                      << length << "\n";
            return false;
        }

        return true;
    }

    int writeOrCheckAll (const juce::File& folder, const std::vector<Entry>& entries, bool check)
    {
        // Only writing needs the folder; checking reads what is already there.
        if (! check && ! folder.createDirectory())
        {
            std::cerr << "cannot create " << folder.getFullPathName() << "\n";
            return 1;
        }

        auto failures = 0;

        for (const auto& entry : entries)
        {
            juce::MemoryBlock png;

            if (! encode (entry.paint(), entry.length, entry.fileName, png)
                || ! writeOrCheck (folder.getChildFile (entry.fileName), png, check))
                ++failures;
        }

        return failures == 0 ? 0 : 1;
    }

    bool writeOrCheck (const juce::File& file, const juce::MemoryBlock& png, bool check)
    {
        if (check)
        {
            juce::MemoryBlock committed;

            // A missing or unreadable file counts as a difference, the same as different bytes.
            if (! file.loadFileAsData (committed) || committed != png)
            {
                std::cerr << file.getFullPathName() << " differs from what the generator draws\n";
                return false;
            }

            return true;
        }

        if (! file.replaceWithData (png.getData(), png.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return false;
        }

        return true;
    }

    juce::StringArray argumentsOf (int argc, char* argv[])
    {
        juce::StringArray args;

        // Starts at 1 to skip the program name.
        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));

        return args;
    }
}
