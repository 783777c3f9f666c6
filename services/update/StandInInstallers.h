#pragma once

#include <string>
#include <vector>

namespace standin
{
    // A small stand-in for a Windows program: a DOS "MZ" header followed by
    // a line naming it, so tests can tell which program was unpacked.
    std::string makeFakeExecutable (const std::string& name);

    struct ZipEntry
    {
        std::string path;   // "folder/name.exe"
        std::string data;
    };

    // A real ZIP archive (deflated entries, fixed dates) holding the entries.
    std::string makeZipArchive (const std::vector<ZipEntry>& entries);
}
