/*
 * Keeps the hub's model of plug-in entries and the update feed, rebuilt by passes on its own
 * thread. A pass refreshes the account, builds a fresh HubModel from the owned products and the
 * item tables, fetches and installs the update feed under the mutex, and builds the categories. It
 * then posts the model to the message thread, which swaps it in under the same mutex and
 * broadcasts the update message with any notable account code. passesStarted, passesAnnounced and
 * busy follow this cycle, and passHandedOver lets startRefresh start a new pass once the previous
 * one has posted.
 */
#include "hub/VYXHubDatabase.h"

#include "account/AccountSession.h"
#include "catalogue/PluginInfo.h"
#include "catalogue/ProductInfo.h"
#include "hub/DatabaseMessages.h"
#include "hub/ItemTables.h"
#include "hub/feed/FeedDocument.h"

#include <algorithm>
#include <utility>

namespace
{
    // Read and written only on the message thread, as the asserts in its accessors require.
    VYXHubDatabase* instance = nullptr;

    // The thread is given this long to end a pass when the database goes.
    constexpr int stopTimeoutMs = 3000;

    // Without an access token the pass waits this long before it goes on.
    constexpr int notSignedInWaitMs = 1000;

    // The announcement follows the end of a pass after this pause, kept on purpose.
    constexpr int announcementDelayMs = 100;

    // The account codes for which the update message carries the code's number after a space; an
    // answered request adds nothing.
    bool isAnnouncedCode (AccountResult result)
    {
        switch (result)
        {
            case AccountResult::noConnection:
            case AccountResult::notSignedIn:
            case AccountResult::tokenInvalid:
            case AccountResult::unknownError:
                return true;
            case AccountResult::answered:
                break;
        }

        return false;
    }

    bool hasItem (const hub::HubModel& model, int itemId)
    {
        return std::any_of (model.entries.begin(), model.entries.end(),
                            [itemId] (const HubEntry& entry) { return entry.itemId == itemId; });
    }

    const HubEntry* findEntryByTitleIn (const hub::HubModel& model, const std::string& title)
    {
        for (const auto& entry : model.entries)
            if (entry.title == title)
                return &entry;

        return nullptr;
    }
}

// Created on the first call, bound to the account session's singleton.
VYXHubDatabase* VYXHubDatabase::getInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (instance == nullptr)
        instance = new VYXHubDatabase (*AccountSession::getInstance());

    return instance;
}

VYXHubDatabase* VYXHubDatabase::getInstanceIfExists()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return instance;
}

// The pointer is cleared before the destructor runs, so nothing reached through
// getInstanceIfExists during teardown finds a half-destroyed database.
void VYXHubDatabase::deleteInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD
    delete std::exchange (instance, nullptr);
}

VYXHubDatabase::VYXHubDatabase (AccountSession& session, VelmIdUser::DownloadFolder downloadFolder,
                                hub::UpdateServiceRequest::Limits updateRequestLimits)
    : juce::Thread ("test"),   // the thread's name, kept on purpose
      model (std::make_shared<const hub::HubModel>()),
      updateRequest (updateRequestLimits),
      user (std::make_unique<VelmIdUser> (session, &broadcaster, std::move (downloadFolder)))
{
    // The posted callbacks capture this reference and check it with get(), so an announcement
    // arriving after deletion does nothing.
    selfReference = this;
}

VYXHubDatabase::~VYXHubDatabase()
{
    // Both cancels come before stopThread, so a pass blocked in the account or update request can
    // return within stopTimeoutMs.
    signalThreadShouldExit();
    accountCancel.cancel();
    updateRequest.cancel();

    const auto stopped = stopThread (stopTimeoutMs);
    jassert (stopped);   // a pass that had to be killed may have left the user model's lock held
    juce::ignoreUnused (stopped);

    // The user model goes before the broadcaster its avatar download reports to.
    user.reset();
}

void VYXHubDatabase::startRefresh()
{
    JUCE_ASSERT_MESSAGE_THREAD

    fetchAccount = true;
    rebuildData = true;

    if (isThreadRunning())
    {
        // Nothing more to do: the running pass's announcement serves this call too.
        if (! passHandedOver)
            return;   // a pass is under way

        // The pass has posted its announcement and is only returning: a start
        // now must not be lost, or a listener that starts a pass on
        // "databaseupdate" would find the thread still running.
        waitForThreadToExit (stopTimeoutMs);
    }

    passHandedOver = false;

    // Counted only when the thread really starts, so passesAnnounced can catch up and clear busy.
    if (startThread())
    {
        ++passesStarted;
        busy = true;
    }
}

void VYXHubDatabase::forgetAccount()
{
    user->forget();
}

void VYXHubDatabase::run()
{
    busy = true;
    // Starts from the previous account result, so a pass that does not fetch the account announces
    // the last known code.
    auto result = accountResult.load();

    if (fetchAccount)
    {
        result = user->refresh (accountCancel).code;
        accountResult = result;

        if (result == AccountResult::notSignedIn)
            wait (notSignedInWaitMs);
    }

    // Stays null when no rebuild is asked for; the announcement then keeps the current model.
    std::shared_ptr<hub::HubModel> fresh;

    if (rebuildData)
    {
        fresh = std::make_shared<hub::HubModel>();
        rebuildEntries (*fresh, user->getOwnedProducts(), [this] { return threadShouldExit(); });
        // The feed is installed before the new model is published. Feed lookups go by item id, so
        // the order does not matter to them.
        checkUpdateService();
        buildCategories (*fresh);
    }

    // The announcement comes a moment after the pass; the pause is taken
    // here, where a stop cuts it short, rather than on the message thread.
    if (! threadShouldExit())
        wait (announcementDelayMs);

    // A stopped pass posts nothing, including a pass cut short inside rebuildEntries.
    if (threadShouldExit())
        return;

    // Before the post: its announcement may reach a listener that starts a
    // pass before this thread gets to run again.
    passHandedOver = true;

    juce::MessageManager::callAsync (
        [self = selfReference, fresh = std::shared_ptr<const hub::HubModel> (std::move (fresh)), result]
        {
            if (auto* database = self.get())
                database->notifyDatabaseUpdate (fresh, result);
        });
}

// Runs on the message thread for each posted pass. A null fresh leaves the model as it is but
// still counts the announcement.
void VYXHubDatabase::notifyDatabaseUpdate (std::shared_ptr<const hub::HubModel> fresh, AccountResult result)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (fresh != nullptr)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            std::swap (model, fresh);
        }

        fresh.reset();   // the previous model, outside the lock
    }

    // busy clears only when the announcements catch up with the starts. For example, with 2 passes
    // started, the first announcement leaves busy set.
    if (++passesAnnounced >= passesStarted)
        busy = false;

    juce::String message (hub::databaseMessages::update);

    if (isAnnouncedCode (result))
        message << " " << (int) result;

    broadcaster.sendActionMessage (message);
}

void VYXHubDatabase::checkUpdateService()
{
    // Fetched without the lock, so feed lookups do not wait for the network.
    const auto answer = updateRequest.fetch (hub::UpdateServiceRequest::getIndexUrl());

    // An error answer is a failed request whatever its body: a proxy's error
    // page can be well-formed XML, and would empty every entry's listing.
    if (! answer.has_value() || updateRequest.getLastStatus() / 100 != 2)
        return;

    // Goes through parseFeedDocument's flat checks before any toolkit parsing. A refused document
    // leaves the installed feed as it was.
    auto document = hub::parseFeedDocument (juce::String::createStringFromData (answer->data(), (int) answer->size()));

    if (document == nullptr)
        return;

    applyUpdateFeed (std::move (document));
}

void VYXHubDatabase::applyUpdateFeed (std::unique_ptr<juce::XmlElement> document)
{
    // Read and paired aside; the lock covers only the exchange, and the feed
    // it replaces is freed after it.
    auto reading = hub::UpdateFeed::read (std::move (document));

    const std::lock_guard<std::mutex> guard (mutex);
    // The replaced feed comes back into reading. reading was declared before guard, so it is
    // destroyed after guard releases the lock.
    reading = feed.install (std::move (reading));
}

void VYXHubDatabase::rebuildEntries (hub::HubModel& target, const std::vector<OwnedProduct>& ownedProducts,
                                     const std::function<bool()>& shouldStop)
{
    // Order: owned items product by product, then the companion, then demos, then a sort. A stop
    // between products returns at once.
    target.entries.clear();

    for (const auto& product : ownedProducts)
    {
        if (shouldStop())
            return;

        // An unknown product identifier yields no items through getItemsForProduct's range check.
        for (const auto itemId : hub::getItemsForProduct (getProductNumber (product.productIdentifier)))
            addEntry (target, itemId, HubEntry::Kind::Owned);
    }

    // For example, owning 26, 23 and 24 but not 27 adds 27 as Owned.
    const auto ownsTriggers = std::all_of (hub::companionTriggers.begin(), hub::companionTriggers.end(),
                                           [&target] (int itemId) { return hasItem (target, itemId); });

    if (ownsTriggers && ! hasItem (target, hub::companionItem))
        addEntry (target, hub::companionItem, HubEntry::Kind::Owned);

    for (const auto itemId : kDemoItems)
        addEntry (target, itemId, HubEntry::Kind::Demo);

    // Sorted by item id after all additions. For example, a product bringing 25 before 23 ends up
    // as 23, 25.
    std::stable_sort (target.entries.begin(), target.entries.end(),
                      [] (const HubEntry& a, const HubEntry& b) { return a.itemId < b.itemId; });
}

void VYXHubDatabase::addEntry (hub::HubModel& target, int itemId, HubEntry::Kind kind)
{
    const auto row = catalogue::findPluginRowByItemId (itemId);

    // An item id with no kPlugins row, or one already present, adds nothing. This keeps item ids
    // unique and lets owned items win over demos.
    if (row < 0 || hasItem (target, itemId))
        return;

    const auto& plugin = kPlugins[(size_t) row];

    HubEntry entry;
    entry.kind = kind;
    entry.pluginRow = row;
    entry.package = InstalledPackageDatabase::create (plugin.key);
    entry.title = plugin.title;
    entry.itemId = itemId;
    target.entries.push_back (std::move (entry));
}

// Must run after the sort, since it records positions. The indices come out ascending, with
// "demos" listed before "plugins".
void VYXHubDatabase::buildCategories (hub::HubModel& target)
{
    target.categories.clear();

    HubCategory demos { "demos", {} };
    HubCategory plugins { "plugins", {} };

    for (size_t i = 0; i < target.entries.size(); ++i)
    {
        const auto kind = target.entries[i].kind;

        if (kind == HubEntry::Kind::Owned)
            plugins.entryIndices.push_back ((std::int32_t) i);
        else if (kind == HubEntry::Kind::Demo)
            demos.entryIndices.push_back ((std::int32_t) i);
    }

    target.categories.push_back (std::move (demos));
    target.categories.push_back (std::move (plugins));
}

// Does not assert the thread: the feed lookups call it under the mutex, which notifyDatabaseUpdate
// also holds while swapping the model.
const HubEntry* VYXHubDatabase::findEntry (int index) const
{
    const auto& entries = model->entries;
    return juce::isPositiveAndBelow (index, entries.size()) ? &entries[(size_t) index] : nullptr;
}

int VYXHubDatabase::getNumEntries() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return (int) model->entries.size();
}

const HubEntry* VYXHubDatabase::getEntry (int index) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return findEntry (index);
}

const std::vector<std::int32_t>* VYXHubDatabase::getCategoryEntries (const std::string& name) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (const auto& category : model->categories)
        if (category.name == name)
            return &category.entryIndices;

    return nullptr;
}

const InstalledPackageDatabase* VYXHubDatabase::getEntryPackage (int index) const
{
    const auto* entry = getEntry (index);
    return entry != nullptr ? entry->package.get() : nullptr;
}

int VYXHubDatabase::findEntryByTitle (const std::string& title) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* entry = findEntryByTitleIn (*model, title);
    // The entry's offset in the vector is its index; -1 when no title matches.
    return entry != nullptr ? (int) (entry - model->entries.data()) : -1;
}

juce::Image VYXHubDatabase::getEntryImage (int index) const
{
    const auto* entry = getEntry (index);

    if (entry == nullptr)
        return {};

    // pluginRow is always a found row, because addEntry stores only rows that
    // findPluginRowByItemId returned.
    const auto& plugin = kPlugins[(size_t) entry->pluginRow];

    // A row without image data gives an empty Image rather than a cache lookup.
    if (plugin.imageData == nullptr || plugin.imageSize <= 0)
        return {};

    return juce::ImageCache::getFromMemory (plugin.imageData, plugin.imageSize);
}

juce::Colour VYXHubDatabase::getEntryTextColour (int index) const
{
    const auto* entry = getEntry (index);
    return entry != nullptr ? kPlugins[(size_t) entry->pluginRow].textColour : juce::Colour();
}

HubEntry::Kind VYXHubDatabase::getEntryKind (int index) const
{
    const auto* entry = getEntry (index);
    // A missing entry reads as Demo.
    return entry != nullptr ? entry->kind : HubEntry::Kind::Demo;
}

std::string VYXHubDatabase::getEntryTitle (int index) const
{
    const auto* entry = getEntry (index);
    return entry != nullptr ? entry->title : std::string();
}

int VYXHubDatabase::getEntryPluginRow (int index) const
{
    const auto* entry = getEntry (index);
    return entry != nullptr ? entry->pluginRow : -1;
}

std::string VYXHubDatabase::getFeedValue (int index, const juce::String& key) const
{
    // Locked because a pass may replace the feed on its thread while this reads it.
    const std::lock_guard<std::mutex> guard (mutex);
    const auto* entry = findEntry (index);
    return entry != nullptr ? feed.getValue (entry->itemId, key).toStdString() : std::string();
}

std::string VYXHubDatabase::getFeedValueForTitle (const std::string& title, const juce::String& key) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    const auto* entry = findEntryByTitleIn (*model, title);
    return entry != nullptr ? feed.getValue (entry->itemId, key).toStdString() : std::string();
}

// Crops to the largest centred square. For example, a 300×200 picture gives side 200 with an x
// offset of (300 − 200) / 2 = 50.
juce::Image VYXHubDatabase::getCentredSquare (const juce::Image& picture)
{
    if (! picture.isValid())
        return {};

    const auto w = picture.getWidth();
    const auto h = picture.getHeight();
    const auto side = juce::jmin (w, h);

    return w > h ? picture.getClippedImage ({ (w - h) / 2, 0, side, side })
                 : picture.getClippedImage ({ 0, (h - w) / 2, side, side });
}

juce::Image VYXHubDatabase::getUserAvatar() const
{
    return getCentredSquare (user->getAvatar());
}

std::string VYXHubDatabase::getUserEmail() const
{
    return user->getEmail();
}

std::string VYXHubDatabase::getUserFullName() const
{
    return user->getFullname();
}

juce::String VYXHubDatabase::getSelfUpdateURL() const
{
    // Each feed read takes the mutex, since applyUpdateFeed installs a new feed from the pass
    // thread.
    const std::lock_guard<std::mutex> guard (mutex);
    return feed.getSelfUpdateURL();
}

juce::String VYXHubDatabase::getSelfUpdateLength() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return feed.getSelfUpdateLength();
}

bool VYXHubDatabase::isSelfUpdateAvailable() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return feed.isSelfUpdateAvailable();
}
