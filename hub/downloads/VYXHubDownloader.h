#pragma once

#include "catalogue/DownloadFolder.h"
#include "hub/downloads/AlertSink.h"
#include "hub/downloads/DownloadItem.h"
#include "hub/downloads/InstallerCheck.h"
#include "hub/downloads/UnpackRun.h"
#include "platform/FileDownload.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The download manager: fetches the installers of plug-in items into the
// hub's download folder, unpacks a ".zip" into the extraction folder and
// starts the ".exe" files inside (hub/downloads/FinishedDownload.h), and
// tells the message thread with "download_progress" and "download_completed"
// on its broadcaster (hub/downloads/DownloadMessages.h). A failed download
// raises an "Error" alert through the alert sink. Installers are checked
// before they are kept (hub/downloads/InstallerCheck.h).
//
// Threads: everything but the two listener callbacks runs on the message
// thread, where the manager is also created and deleted; the callbacks run
// on the downloads' threads, which unpack and start installers there.
// itemsMutex guards the item list and each item's task, state and progress;
// it is never held while a task is deleted (its callbacks take it) nor
// while an archive is unpacked.
class VYXHubDownloader final : public platform::FileDownload::Listener, private juce::DeletedAtShutdown
{
public:
    // The feed lookup, given an entry's title (compared without case). The
    // program connects it to the hub database (hub/DownloaderConnection.h);
    // tests give their own. Without one, every item has no address and
    // cannot start. It may wait for a database pass.
    using FeedLookup = std::function<hub::InstallerSource (const juce::String& title)>;

    // Makes sure the download folder exists and gives it.
    using DownloadFolder = std::function<juce::File()>;

    // The process-wide manager, created by the first call; the toolkit
    // deletes it when it shuts down.
    JUCE_DECLARE_SINGLETON (VYXHubDownloader, false)

    explicit VYXHubDownloader (DownloadFolder downloadFolder = prepareDownloadFolder);

    // Cancels running downloads and waits for their threads.
    ~VYXHubDownloader() override;

    void setFeedLookup (FeedLookup lookup);
    void setAlertSink (hub::AlertSink sink);

    // A new Idle item for the key, appended to the list; never null. Its file
    // is named after the address in the download folder
    // (hub::getInstallerFile).
    DownloadItem* createItem (const juce::String& key);

    // A new item for the key, or null when an item with that key (compared
    // without case) exists and has not failed; a failed one is replaced.
    DownloadItem* addDownload (const juce::String& key);

    // Starts the item's installer download (hub::makeInstallerDownload) into
    // its destination, with this manager as listener. True when it runs.
    // False, leaving the item Idle, when the item has no address, the
    // installer rules refuse it, or the transfer cannot start; the callers
    // then show "Error" and remove the item.
    bool startDownload (DownloadItem& item);

    // Deletes the first item with the key (without case) and cancels its task.
    void removeItem (const juce::String& key);

    // The first item whose key equals the text without regard to case, or
    // null. Valid on the message thread until it is removed or replaced.
    DownloadItem* findItem (const std::string& key);

    // Hands every pending item to the message thread: FinishedPending becomes
    // Completed and sends "download_completed"; FailedPending becomes Failed
    // and raises the alert "Error" / "Cannot download the file". Posted by
    // finished; one delivery may handle several items.
    void deliverFinishedDownloads();

    // Download threads.
    void progress (platform::FileDownload* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (platform::FileDownload* task, bool success) override;

    // Receives "download_progress" and "download_completed", delivered on the
    // message thread.
    juce::ActionBroadcaster broadcaster;

private:
    using ItemList = std::vector<std::unique_ptr<DownloadItem>>;

    // With itemsMutex held.
    ItemList::iterator findKey (const juce::String& key);
    DownloadItem* findTask (const platform::FileDownload* task) const;

    // Runs fn on the message thread unless the manager has gone by then.
    void post (std::function<void (VYXHubDownloader&)> fn);

    ItemList items;
    std::mutex itemsMutex;

    const DownloadFolder downloadFolder;
    FeedLookup feedLookup;

    // The manager's life is the hub's run: the folders it unpacked into are
    // kept while it lasts.
    hub::UnpackRun unpackRun;
    hub::AlertSink alertSink;

    // Made on the creating thread, so the download threads only copy it.
    juce::WeakReference<VYXHubDownloader> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VYXHubDownloader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VYXHubDownloader)
};

inline bool DownloadItem::start (VYXHubDownloader* manager)
{
    jassert (manager != nullptr);
    return manager != nullptr && manager->startDownload (*this);
}
