#include "tools/picturegen/CommittedPicture.h"

#include <iostream>

namespace CommittedPicture
{
    bool writeOrCheck (const juce::File& file, const juce::MemoryBlock& png, bool check)
    {
        if (check)
        {
            juce::MemoryBlock committed;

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

        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));

        return args;
    }
}
