#include "services/update/StandInInstallers.h"

#include <juce_core/juce_core.h>

namespace standin
{
    std::string makeFakeExecutable (const std::string& name)
    {
        // 64 NUL bytes with the MZ mark at the start, so the name line begins at offset 64.
        std::string header (64, '\0');
        header[0] = 'M';
        header[1] = 'Z';
        header[60] = 64;   // e_lfanew: nothing follows but the text

        return header + "Stand-in installer for " + name + ".\r\n";
    }

    std::string makeZipArchive (const std::vector<ZipEntry>& entries)
    {
        juce::ZipFile::Builder builder;
        // One fixed time for every entry, so the same entries give the same archive bytes.
        const auto fixedTime = juce::Time (2023, 3, 3, 10, 0);

        for (const auto& entry : entries)
            builder.addEntry (new juce::MemoryInputStream (entry.data.data(), entry.data.size(), true), 9,
                              juce::String::fromUTF8 (entry.path.c_str()), fixedTime);

        juce::MemoryOutputStream archive;
        builder.writeToStream (archive, nullptr);
        return std::string (static_cast<const char*> (archive.getData()), archive.getDataSize());
    }
}
