/*
 * Looks up the key's install-folder entry and searches the program-files VELM folder under each
 * folder name it lists. The search probes two uninstaller places per name and returns the first
 * path that exists as a file.
 */
#include "catalogue/UninstallerLookup.h"

#include "platform/SystemFolders.h"

juce::String findUninstaller (const juce::String& key, const std::vector<InstallFolderEntry>& table)
{
    const auto* entry = catalogue::findInstallFolderEntry (key.toStdString(), table);

    if (entry == nullptr || entry->size() < 2)
        return {};

    const auto velm = platform::getProgramFilesFolder().getChildFile ("VELM");

    // Element 0 is not a folder name, so the search starts at index 1, and an entry with fewer
    // than two elements has nothing to try.
    for (size_t i = 1; i < entry->size(); ++i)
    {
        const auto folderName = juce::String::fromUTF8 ((*entry)[i].c_str());
        const auto folder = velm.getChildFile (folderName);

        for (const auto& candidate : { folder.getChildFile ("unins000.exe"),
                                       folder.getChildFile ("Uninstall " + folderName).getChildFile ("unins000.exe") })
            if (candidate.existsAsFile())
                return candidate.getFullPathName();
    }

    return {};
}
