#pragma once

#include "catalogue/InstallFolderEntry.h"

#include <juce_core/juce_core.h>

// The full path of the uninstaller of the installation with this key, or an
// empty text: "unins000.exe" in VELM/<candidate>, then in
// VELM/<candidate>/"Uninstall <candidate>", for each candidate folder name of
// the key's install-folder entry in turn.
juce::String findUninstaller (const juce::String& key, const std::vector<InstallFolderEntry>& table = kInstallFolders);
