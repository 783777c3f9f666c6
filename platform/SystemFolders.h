#pragma once

#include <juce_core/juce_core.h>

// Where the Windows folders the hub probes and writes live on this system.
// Windows plug-ins are installed into a Wine prefix: $WINEPREFIX, or ~/.wine
// when it is unset. Tests point WINEPREFIX at a temporary folder.
namespace platform
{
    juce::File getWinePrefix();

    // CSIDL_COMMON_APPDATA: drive_c/ProgramData of the prefix.
    juce::File getCommonApplicationDataFolder();

    // CSIDL_PROGRAM_FILES: drive_c/Program Files of the prefix.
    juce::File getProgramFilesFolder();

    // A temporary folder only this user can write (mode 0700), created on
    // demand: $XDG_CACHE_HOME (or ~/.cache) / <application name> / "tmp".
    // Returns a non-existent File when it cannot be made safe.
    juce::File getUserTemporaryFolder();

    // Where the user's sockets live: $XDG_RUNTIME_DIR when it is a folder of
    // this user that nobody else can enter, else <application name>/run in
    // $XDG_CACHE_HOME (or ~/.cache), mode 0700. Never a fixed name in a shared
    // folder such as /tmp, which another user could take first. A non-existent
    // File when none can be made safe.
    juce::File getUserRuntimeFolder();

    // The runtime folder a desktop session gives this user: /run/user/<uid>,
    // or $QUILLON_USUAL_RUNTIME_DIR when that names a folder (for tests).
    juce::File getUsualRuntimeFolder();

    // Every folder where a hub of this user may be listening, in the order a
    // launch looks: getUserRuntimeFolder() first, then the fallback folder and
    // the usual runtime folder, each when it already exists as a private
    // folder of the user's. A hub that started while $XDG_RUNTIME_DIR was
    // missing listens in the fallback even after the runtime folder appears;
    // one started with it is found by a launch from a context that lacks it
    // (a browser's sign-in redirect). Empty when no folder can be had.
    juce::Array<juce::File> getUserRuntimeFolders();

    // Where the hub keeps links that let the toolkit load font collections:
    // $XDG_CACHE_HOME (or ~/.cache) / <application name> / "fonts". Not made
    // here: whatever stands there is replaced by a private folder before use.
    juce::File getUserFontLinkFolder();

    // Creates (or tightens) a folder with mode 0700 and checks that it is a
    // real folder owned by this user, not a link. False when it cannot be.
    bool ensurePrivateFolder (const juce::File& folder);
}
