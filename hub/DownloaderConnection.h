#pragma once

#include "hub/downloads/AlertSink.h"
#include "hub/downloads/InstallerCheck.h"

#include <juce_core/juce_core.h>

namespace hub
{
    // The hub database's feed entry for the title (compared without case), as
    // the feed gives it: DataSourceItemKeyURL and DataSourceItemKeySize. It
    // may wait for a database pass.
    InstallerSource lookUpInstallerSource (const juce::String& title);

    // While it lives, the download manager takes its installers from the
    // update feed the hub database holds and shows its failures through the
    // sink. The program keeps one beside its layout and drops it before the
    // layout deletes the database, since a lookup would make a new one. A
    // later connection replaces an earlier one, whose end then undoes nothing.
    //
    // Message thread only.
    class DownloaderConnection final
    {
    public:
        explicit DownloaderConnection (AlertSink alerts);
        ~DownloaderConnection();

        JUCE_DECLARE_NON_COPYABLE (DownloaderConnection)
        JUCE_DECLARE_NON_MOVEABLE (DownloaderConnection)
    };
}
