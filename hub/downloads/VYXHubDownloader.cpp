/*
 * Keeps the download manager's item list and moves each item through its states. addDownload or
 * createItem append an Idle item, and startDownload gives it a running task and the Downloading
 * state. The download threads' progress and finished callbacks update the item under itemsMutex
 * and post work to the message thread; finished unpacks a successful download before marking the
 * item FinishedPending or FailedPending. deliverFinishedDownloads then turns those into Completed
 * or Failed, deletes their tasks unlocked, and tells the listeners or the alert sink. Every item
 * or task is deleted with itemsMutex released, since a task's callbacks take it.
 */
#include "hub/downloads/VYXHubDownloader.h"

#include "hub/downloads/DownloadMessages.h"
#include "hub/downloads/FinishedDownload.h"

#include <algorithm>

JUCE_IMPLEMENT_SINGLETON (VYXHubDownloader)

VYXHubDownloader::VYXHubDownloader (DownloadFolder downloadFolderToUse)
    : downloadFolder (std::move (downloadFolderToUse))
{
    // Calls queued by post test this reference on the message thread and drop their work once the
    // manager is deleted.
    self = this;
}

VYXHubDownloader::~VYXHubDownloader()
{
    // The items are moved out under the lock and deleted afterwards, so a callback still running
    // for one of them finds an empty list and returns.
    ItemList leaving;

    {
        const std::lock_guard<std::mutex> guard (itemsMutex);
        leaving.swap (items);
    }

    // Outside the lock: deleting a task waits for its callbacks, which take it.
    leaving.clear();
    // Lets a later getInstance make a new manager instead of returning this deleted one.
    clearSingletonInstance();
}

void VYXHubDownloader::setFeedLookup (FeedLookup lookup)
{
    feedLookup = std::move (lookup);
}

void VYXHubDownloader::setAlertSink (hub::AlertSink sink)
{
    alertSink = std::move (sink);
}

DownloadItem* VYXHubDownloader::createItem (const juce::String& key)
{
    // Outside the lock: the lookup may wait for a database pass.
    auto source = feedLookup ? feedLookup (key) : hub::InstallerSource {};
    auto destination = hub::getInstallerFile (downloadFolder(), source.address);

    std::unique_ptr<DownloadItem> item (new DownloadItem (key, std::move (destination), std::move (source)));
    auto* created = item.get();

    // The item is built before the lock is taken; only the append is guarded.
    const std::lock_guard<std::mutex> guard (itemsMutex);
    items.push_back (std::move (item));
    return created;
}

DownloadItem* VYXHubDownloader::addDownload (const juce::String& key)
{
    std::unique_ptr<DownloadItem> replaced;

    {
        const std::lock_guard<std::mutex> guard (itemsMutex);
        const auto found = findKey (key);

        if (found != items.end())
        {
            // Any other state (Idle, Downloading, either pending state or Completed) keeps the key
            // taken, and null tells the caller so.
            if ((*found)->state != DownloadItem::Failed)
                return nullptr;

            replaced = std::move (*found);
            items.erase (found);
        }
    }

    // The failed item, and with it its task, is deleted unlocked before the new one is made.
    replaced.reset();
    return createItem (key);
}

bool VYXHubDownloader::startDownload (DownloadItem& item)
{
    auto download = hub::makeInstallerDownload (item.source, item.destination, this);
    std::unique_ptr<platform::FileDownload> previous, unstarted;
    auto running = false;

    {
        // Held while the transfer starts, so that its callbacks, which may
        // come at once, find the task stored and cannot have their state
        // overwritten by this one.
        const std::lock_guard<std::mutex> guard (itemsMutex);
        // Any earlier task of the item is replaced here and deleted only after the lock is
        // released.
        previous = std::move (item.task);
        item.task = std::move (download);
        running = item.task != nullptr && item.task->start();

        if (running)
        {
            item.progress = 0.0;
            item.state = DownloadItem::Downloading;
        }
        else
        {
            // A task that could not start is taken out, so the item holds none; its progress is
            // left as it was.
            unstarted = std::move (item.task);
            item.state = DownloadItem::Idle;
        }
    }

    // Outside the lock: deleting a task waits for its callbacks.
    previous.reset();
    unstarted.reset();
    return running;
}

void VYXHubDownloader::removeItem (const juce::String& key)
{
    std::unique_ptr<DownloadItem> removed;

    {
        const std::lock_guard<std::mutex> guard (itemsMutex);
        const auto found = findKey (key);

        if (found == items.end())
            return;

        // removed outlives the guard's scope, so the item and its task are deleted at the
        // function's end with the lock already released.
        removed = std::move (*found);
        items.erase (found);
    }
}

DownloadItem* VYXHubDownloader::findItem (const std::string& key)
{
    const std::lock_guard<std::mutex> guard (itemsMutex);
    // The std::string's bytes are read as UTF-8 up to its stated length.
    const auto found = findKey (juce::String::fromUTF8 (key.data(), (int) key.size()));
    return found != items.end() ? found->get() : nullptr;
}

VYXHubDownloader::ItemList::iterator VYXHubDownloader::findKey (const juce::String& key)
{
    // A linear search without case, so "Foo" and "foo" are one key; the first match wins.
    return std::find_if (items.begin(), items.end(),
                         [&key] (const auto& item) { return item->key.equalsIgnoreCase (key); });
}

DownloadItem* VYXHubDownloader::findTask (const platform::FileDownload* task) const
{
    // An item whose task was taken out (delivered or replaced) no longer matches, so late
    // callbacks of that task are ignored.
    for (const auto& item : items)
        if (item->task != nullptr && item->task.get() == task)
            return item.get();

    return nullptr;
}

void VYXHubDownloader::post (std::function<void (VYXHubDownloader&)> fn)
{
    // The weak reference is copied into the queued call; if the manager is deleted before the
    // message thread runs it, fn is skipped.
    juce::MessageManager::callAsync (
        [weak = self, fn = std::move (fn)]
        {
            if (auto* manager = weak.get())
                fn (*manager);
        });
}

void VYXHubDownloader::progress (platform::FileDownload* task, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    {
        const std::lock_guard<std::mutex> guard (itemsMutex);
        auto* item = findTask (task);

        if (item == nullptr)
            return;

        // An unknown total (-1) or an announced 0 gives no fraction.
        item->progress = totalLength > 0 ? (double) bytesDownloaded / (double) totalLength : -1.0;
    }

    // Sent on the message thread after the lock is released, once for each progress callback.
    post ([] (VYXHubDownloader& manager) { manager.broadcaster.sendActionMessage (hub::downloadMessages::progress); });
}

void VYXHubDownloader::finished (platform::FileDownload* task, bool success)
{
    // Copied under the lock, because the item may be removed or replaced while the archive
    // unpacks.
    juce::File file;
    juce::String key;

    {
        const std::lock_guard<std::mutex> guard (itemsMutex);
        auto* item = findTask (task);

        if (item == nullptr)
            return;

        // A failed transfer only becomes FailedPending here; the alert waits for the delivery on
        // the message thread.
        if (success)
        {
            file = item->destination;
            key = item->key;
        }
        else
            item->state = DownloadItem::FailedPending;
    }

    if (success)
    {
        // Unlocked: unpacking takes long. The task outlives this call, so the
        // item is found by it again afterwards (unless it was removed).
        const auto outcome = hub::handleFinishedDownload (file, hub::prepareExtractionFolder(), key, unpackRun,
                                                          [task] { return task->isCancelling(); });

        // Retaken only to record the outcome: any outcome other than archiveDamaged counts as
        // completed.
        const std::lock_guard<std::mutex> guard (itemsMutex);

        // A refused archive started nothing: the user is told, and may ask again.
        if (auto* item = findTask (task))
            item->state = outcome == hub::FinishedDownloadOutcome::archiveDamaged ? DownloadItem::FailedPending
                                                                                  : DownloadItem::FinishedPending;
    }

    // Posted after failures and successes alike; a delivery that finds nothing pending does
    // nothing, so several finished downloads may share one.
    post ([] (VYXHubDownloader& manager) { manager.deliverFinishedDownloads(); });
}

void VYXHubDownloader::deliverFinishedDownloads()
{
    std::vector<std::unique_ptr<platform::FileDownload>> endedTasks;
    auto completed = 0, failed = 0;

    {
        const std::lock_guard<std::mutex> guard (itemsMutex);

        for (auto& item : items)
        {
            // The atomic state is read once, so the test and the choice below see the same value.
            const auto state = item->state.load();

            if (state != DownloadItem::FinishedPending && state != DownloadItem::FailedPending)
                continue;

            const auto succeeded = state == DownloadItem::FinishedPending;
            item->state = succeeded ? DownloadItem::Completed : DownloadItem::Failed;
            // The task is moved out so that it is deleted below, outside the lock; the item then
            // holds none and findTask no longer matches it.
            endedTasks.push_back (std::move (item->task));
            // Counted rather than sent here, so that listeners and the alert sink are called with
            // the lock released; two finished items and one failed item give two "completed"
            // messages and one alert.
            ++(succeeded ? completed : failed);
        }
    }

    // Their callbacks end with posting this delivery: the waits are short.
    endedTasks.clear();

    for (auto i = 0; i < completed; ++i)
        broadcaster.sendActionMessage (hub::downloadMessages::completed);

    for (auto i = 0; i < failed; ++i)
        if (alertSink)
            alertSink ("Error", TRANS ("Cannot download the file"));
}
