/*
 * Sets one per-user value under a fixed key, reading it first so a value already equal in type and
 * number is left untouched.
 */
#include "ui/BrowserEmulation.h"

namespace ui
{
    const char* const browserEmulationKey =
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION\\";

    void writeBrowserEmulationValue (platform::UserValueStore& store, const juce::String& applicationName)
    {
        constexpr juce::uint32 emulatedVersion = 11001;
        const auto valueName = applicationName + ".exe";

        // Missing, of another type or holding another number: each is overwritten with the DWORD.
        if (const auto current = store.read (browserEmulationKey, valueName);
            current.has_value() && current->type == platform::UserValueStore::Type::dword
            && current->dword == emulatedVersion)
            return;

        store.writeDword (browserEmulationKey, valueName, emulatedVersion);
    }
}
