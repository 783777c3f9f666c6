#include "hub/downloads/DownloadItem.h"

#include "hub/downloads/VYXHubDownloader.h"

DownloadItem::DownloadItem (juce::String keyToUse, juce::File destinationToUse, hub::InstallerSource sourceToUse)
    : key (std::move (keyToUse)),
      destination (std::move (destinationToUse)),
      source (std::move (sourceToUse))
{
}

DownloadItem::~DownloadItem() = default;

bool DownloadItem::start (VYXHubDownloader* listener)
{
    jassert (listener != nullptr);

    if (listener == nullptr)
        return false;

    auto download = hub::makeInstallerDownload (source, destination, listener);
    std::unique_ptr<platform::FileDownload> previous, unstarted;
    auto running = false;

    {
        // Held while the transfer starts, so that its callbacks, which may
        // come at once, find the task stored and cannot have their state
        // overwritten by this one.
        const std::lock_guard<std::mutex> guard (listener->itemsMutex);
        previous = std::move (task);
        task = std::move (download);
        running = task != nullptr && task->start();

        if (running)
        {
            progress = 0.0;
            state = Downloading;
        }
        else
        {
            unstarted = std::move (task);
            state = Idle;
        }
    }

    // Outside the lock: deleting a task waits for its callbacks.
    previous.reset();
    unstarted.reset();
    return running;
}
