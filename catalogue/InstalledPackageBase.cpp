/*
 * Runs an installation's uninstaller found by its catalogue name, and compares its version text
 * with another through compareVersionStrings.
 */
#include "catalogue/InstalledPackageBase.h"

#include "catalogue/UninstallerLookup.h"
#include "catalogue/VersionComparison.h"
#include "platform/Launcher.h"

void InstalledPackageBase::runUninstaller() const
{
    const auto path = findUninstaller (name);

    if (path.isNotEmpty() && juce::File (path).exists())
        platform::startFile (juce::File (path));
}

int InstalledPackageBase::compareVersion (const std::string& other) const
{
    return compareVersionStrings (version.toStdString(), other);
}
