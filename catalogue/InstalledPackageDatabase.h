#pragma once

#include "catalogue/InstallFolderEntry.h"
#include "catalogue/InstalledPackageBase.h"

#include <memory>

// The installation record of an item on this computer, found through the
// files its setup program leaves in the (Wine) Windows folders.
class InstalledPackageDatabase final : public InstalledPackageBase
{
public:
    // A record for the item with this key, already detected.
    static std::unique_ptr<InstalledPackageDatabase> create (const std::string& key);

    // For each candidate folder name of the key's install-folder entry, in
    // order: ProgramData/<d>/Setup.exe, then Program Files/VELM/<d>/unins000.exe
    // (product version), then Program Files/VELM/<d>/<d>.exe (file version).
    // The first file that exists decides; an executable there whose version
    // resource cannot be read ends the search with nothing found.
    void detect (const juce::String& key, const std::vector<InstallFolderEntry>& table = kInstallFolders);
};
