#pragma once

#include "hub/downloads/InstallerCheck.h"
#include "platform/FileDownload.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class VYXHubDownloader;

// One requested download of an installer, owned by VYXHubDownloader. Its key
// is the title of the hub entry it belongs to. State and progress may be read
// on any thread; only the manager changes them, and only it takes the lock
// that guards them.
class DownloadItem final
{
public:
    enum State
    {
        Idle = 0,              // created, or the start produced no usable task
        Downloading = 1,       // the transfer runs
        Completed = 2,         // delivered as a success; final
        Failed = 3,            // delivered as a failure; a new request replaces it
        FinishedPending = 4,   // downloaded and handled, not yet delivered
        FailedPending = 5      // failed, not yet delivered
    };

    ~DownloadItem();

    // manager->startDownload (*this); false without a manager. Defined with
    // the manager (hub/downloads/VYXHubDownloader.h).
    inline bool start (VYXHubDownloader* manager);

    int getState() const noexcept { return state; }

    // The last reported fraction of the transfer; negative while the total
    // length is unknown (not announced, or announced as 0).
    double getProgress() const noexcept { return progress; }

    const juce::String key;
    const juce::File destination;

    // The feed's address and length, kept as the feed gives them.
    const hub::InstallerSource source;

private:
    friend class VYXHubDownloader;

    DownloadItem (juce::String key, juce::File destination, hub::InstallerSource source);

    // Guarded by the manager's itemsMutex. Empty before the start and after
    // the delivery.
    std::unique_ptr<platform::FileDownload> task;

    std::atomic<int> state { Idle };
    std::atomic<double> progress { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadItem)
};
