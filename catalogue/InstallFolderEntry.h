#pragma once

#include <string>
#include <vector>

// The key of a kPlugins item, then the folder names under which an
// installation of it is looked for: the product's install-folder name, then
// zero or more setup GUIDs ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
using InstallFolderEntry = std::vector<std::string>;

extern const std::vector<InstallFolderEntry> kInstallFolders;

namespace catalogue
{
    // The first entry of the table whose key equals this one exactly, or null.
    const InstallFolderEntry* findInstallFolderEntry (const std::string& key,
                                                      const std::vector<InstallFolderEntry>& table = kInstallFolders);
}
