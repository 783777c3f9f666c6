#pragma once

#include <juce_core/juce_core.h>

#include <string>

// One local installation of a plug-in item. Written only while it is being
// detected, before its owner publishes it; read-only afterwards.
class InstalledPackageBase
{
public:
    InstalledPackageBase() = default;
    virtual ~InstalledPackageBase() = default;

    juce::String name;                // the catalogue key of what was found; empty until found
    juce::String version { "N/A" };   // empty when the found file's version is unreadable
    bool installed = false;

    // Starts this installation's uninstaller, when there is one, and does
    // not wait for it.
    void runUninstaller() const;

    // 1 when other is newer than version, -1 when older, 0 when equal.
    int compareVersion (const std::string& other) const;

private:
    JUCE_LEAK_DETECTOR (InstalledPackageBase)
};
