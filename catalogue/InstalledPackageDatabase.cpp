/*
 * Looks up the key's install-folder entry and probes the folder names after its key in order,
 * filling in name, version and installed from the first file that answers.
 */
#include "catalogue/InstalledPackageDatabase.h"

#include "guarded/PeVersionReader.h"
#include "platform/SystemFolders.h"

std::unique_ptr<InstalledPackageDatabase> InstalledPackageDatabase::create (const std::string& key)
{
    auto record = std::make_unique<InstalledPackageDatabase>();
    record->detect (juce::String::fromUTF8 (key.data(), (int) key.size()));
    return record;
}

void InstalledPackageDatabase::detect (const juce::String& key, const std::vector<InstallFolderEntry>& table)
{
    const auto* entry = catalogue::findInstallFolderEntry (key.toStdString(), table);

    // An entry holding the key alone names no folder to probe.
    if (entry == nullptr || entry->size() < 2)
    {
        installed = false;
        return;
    }

    const auto commonData = platform::getCommonApplicationDataFolder();
    const auto velm = platform::getProgramFilesFolder().getChildFile ("VELM");

    // Every found path sets all three fields together.
    const auto markFound = [this, &key] (const juce::String& foundVersion)
    {
        name = key;
        version = foundVersion;
        installed = true;
    };

    // Index 0 is the key itself.
    for (size_t i = 1; i < entry->size(); ++i)
    {
        const auto folderName = juce::String::fromUTF8 ((*entry)[i].c_str());

        // A folder of that name counts as well, with an empty version.
        if (const auto setup = commonData.getChildFile (folderName).getChildFile ("Setup.exe"); setup.exists())
        {
            markFound (platform::getFileVersion (setup));
            return;
        }

        const auto uninstaller = velm.getChildFile (folderName).getChildFile ("unins000.exe");
        const auto program = velm.getChildFile (folderName).getChildFile (folderName + ".exe");

        for (const auto& [file, useProductVersion] : { std::pair { uninstaller, true }, std::pair { program, false } })
        {
            if (! file.exists())
                continue;

            const auto resource = platform::readVersionResource (file);

            // Returns rather than continuing: the remaining folder names are not tried, and the
            // fields keep what they held, on a fresh record installed false and version "N/A".
            if (resource.status == platform::VersionResource::Status::unreadable)
                return;

            markFound (useProductVersion ? resource.getProductVersion() : resource.getFileVersion());
            return;
        }
    }

    // Reached only when no candidate file exists under any folder name.
    installed = false;
}
