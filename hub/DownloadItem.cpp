#include "hub/DownloadItem.h"

#include "hub/InstallerCheck.h"
#include "hub/VYXHubDownloader.h"

DownloadItem::DownloadItem (juce::String keyToUse, juce::File destinationToUse, juce::URL urlToUse,
                            juce::String announcedLengthToUse)
    : key (std::move (keyToUse)),
      destination (std::move (destinationToUse)),
      url (std::move (urlToUse)),
      announcedLength (std::move (announcedLengthToUse))
{
}

DownloadItem::~DownloadItem() = default;

bool DownloadItem::start (VYXHubDownloader* listener)
{
    jassert (listener != nullptr);

    if (listener == nullptr)
        return false;

    // Refused before anything is sent: no address (the feed has no such
    // entry), or one an installer may not come from.
    const auto address = url.toString (true);
    std::unique_ptr<platform::FileDownload> download;

    if (address.isNotEmpty() && hub::isTrustedInstallerAddress (address))
        download = std::make_unique<platform::FileDownload> (url, destination, listener,
                                                             hub::makeInstallerDownloadOptions (announcedLength));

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
