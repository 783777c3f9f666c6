#pragma once

#include "platform/UserValueStore.h"

namespace ui
{
    // The key that holds the browser-emulation value.
    extern const char* const browserEmulationKey;

    // Sets the value named "<application name>.exe" to REG_DWORD 11001 unless
    // it already is exactly that. Failures are ignored: start-up goes on.
    void writeBrowserEmulationValue (platform::UserValueStore& store, const juce::String& applicationName);
}
