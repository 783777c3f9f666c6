#pragma once

#include "account/AccountStatus.h"
#include "account/Cancellation.h"
#include "account/OwnedProduct.h"
#include "account/VelmIdUser.h"
#include "hub/HubRecords.h"
#include "hub/feed/UpdateFeed.h"
#include "hub/feed/UpdateServiceRequest.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AccountSession;

// The hub's model of what it shows: the account user, the entries (one per
// plug-in item the account owns or may try), the "demos" and "plugins"
// categories that order them, the update feed and whether the hub itself
// must be updated. Each start of the thread runs one pass: refresh the
// account, rebuild the entries, read the update feed, rebuild the
// categories; then "databaseupdate" is sent on the broadcaster, followed by a
// blank and the account result when that is 1, 2, 3 or 9999
// (hub/DatabaseMessages.h).
//
// Threads:
// - Message thread: getInstance, deleteInstance, the constructor and the
//   destructor, startRefresh, forgetAccount, and every accessor of the
//   entries and categories (getNumEntries to getEntryPluginRow). A pass builds
//   its entries and categories aside and hands them over whole just before
//   its announcement, so what these accessors return (an index taken from a
//   category, a pointer to a category's indices or to an entry or its
//   installation record) stays valid and consistent until the next
//   "databaseupdate" is delivered.
// - Any thread: isBusy, getAccountResult, getBroadcaster, the feed lookups
//   (getFeedValue, getFeedValueForTitle), the self-update accessors and the
//   user's profile and avatar. The feed lookups wait only while a pass
//   applies a received feed, never for the network.
// - The database thread runs the passes; passes never overlap.
class VYXHubDatabase final : public juce::Thread
{
public:
    // The one instance on the process-wide account session, made on the
    // first call.
    static VYXHubDatabase* getInstance();
    // The instance when there is one, without making it.
    static VYXHubDatabase* getInstanceIfExists();
    // Deletes the instance, when there is one, and forgets it.
    static void deleteInstance();

    // A database on a session of the caller's, which must outlive it. The
    // user model downloads the avatar into the folder downloadFolder gives.
    explicit VYXHubDatabase (AccountSession& session, VelmIdUser::DownloadFolder downloadFolder = prepareDownloadFolder,
                             hub::UpdateServiceRequest::Limits updateRequestLimits = {});

    // Stops a pass under way (its requests are cancelled, so this takes
    // moments, not the 3000 ms the thread is given); a stopped pass
    // announces nothing.
    ~VYXHubDatabase() override;

    // Starts a pass; ignored while one runs (the start is lost, not queued).
    // Once a pass has posted its announcement a start is no longer lost.
    void startRefresh();

    // True from a start until the announcement of the latest pass.
    bool isBusy() const noexcept { return busy.load(); }

    // Carries "databaseupdate" and the user model's "avatarupdated".
    juce::ActionBroadcaster& getBroadcaster() noexcept { return broadcaster; }

    // The account's answer in the latest pass; answered before the first.
    AccountResult getAccountResult() const noexcept { return accountResult.load(); }

    // Makes the user model forget the account (sign-out): profile, picture
    // and owned products go, and a refresh under way keeps nothing.
    void forgetAccount();

    // Entries and categories (message thread). The accessors that take an
    // entry index answer an empty text, a null image or record, a default
    // colour, -1 or Demo for an index outside the entries.
    int getNumEntries() const;
    const HubEntry* getEntry (int index) const;
    // The indices of the category with exactly this name; null when there is
    // none (none before the first announcement).
    const std::vector<std::int32_t>* getCategoryEntries (const std::string& name) const;
    const InstalledPackageDatabase* getEntryPackage (int index) const;
    // The first entry whose title equals this one byte for byte, or -1.
    int findEntryByTitle (const std::string& title) const;
    juce::Image getEntryImage (int index) const;
    juce::Colour getEntryTextColour (int index) const;
    HubEntry::Kind getEntryKind (int index) const;
    std::string getEntryTitle (int index) const;
    int getEntryPluginRow (int index) const;

    // The key's value (a DataSourceItemKey) in the feed item of the entry's
    // plug-in item, UTF-8; empty when the entry or the feed item is missing.
    std::string getFeedValue (int index, const juce::String& key) const;
    // The same for the first entry with exactly this title.
    std::string getFeedValueForTitle (const std::string& title, const juce::String& key) const;

    // The avatar cut to its centred square; the name and e-mail in UTF-8.
    juce::Image getUserAvatar() const;
    std::string getUserEmail() const;
    std::string getUserFullName() const;

    // From the last feed item titled like the application.
    juce::String getSelfUpdateURL() const;
    // Its installer's announced length (the enclosure's "length" text);
    // empty when the item gave none.
    juce::String getSelfUpdateLength() const;
    bool isSelfUpdateAvailable() const;

    // The steps of a pass. They touch only the model given, so a pass runs
    // them on a model of its own.
    //
    // Replaces the entries: the items of each owned product in order, the
    // companion item, then the demos, each item once (owned before demo), with
    // its installation detected anew, sorted by item id. shouldStop is asked
    // before each owned product; once it answers true the entries stay as
    // they are, partial and unsorted.
    static void rebuildEntries (hub::HubModel& model, const std::vector<OwnedProduct>& ownedProducts,
                                const std::function<bool()>& shouldStop);
    // Adds an entry for the item unless it has one or is no kPlugins item.
    static void addEntry (hub::HubModel& model, int itemId, HubEntry::Kind kind);
    // Replaces the categories: "demos", then "plugins", both always present.
    static void buildCategories (hub::HubModel& model);

    // The square of side min(w, h) centred along the longer side (halves
    // rounded down); an invalid image for an invalid picture.
    static juce::Image getCentredSquare (const juce::Image& picture);

    void run() override;

private:
    void checkUpdateService();
    void applyUpdateFeed (std::unique_ptr<juce::XmlElement> document);
    void notifyDatabaseUpdate (std::shared_ptr<const hub::HubModel> fresh, AccountResult result);

    const HubEntry* findEntry (int index) const;

    juce::ActionBroadcaster broadcaster;

    // Guards model (written on the message thread only, so that thread reads
    // it without the lock) and feed. Never held across a network request.
    mutable std::mutex mutex;
    std::shared_ptr<const hub::HubModel> model;
    hub::UpdateFeed feed;

    hub::UpdateServiceRequest updateRequest;
    account::Cancellation accountCancel;

    std::atomic<bool> busy { false };
    std::atomic<AccountResult> accountResult { AccountResult::answered };
    std::atomic<bool> fetchAccount { true };
    std::atomic<bool> rebuildData { true };
    // Set by a pass once its announcement is posted; cleared before a start.
    std::atomic<bool> passHandedOver { false };

    // Counted on the message thread: busy clears with the announcement of
    // the latest pass, not that of an earlier one delivered late.
    std::uint64_t passesStarted = 0;
    std::uint64_t passesAnnounced = 0;

    juce::WeakReference<VYXHubDatabase> selfReference;

    // After the broadcaster, so it goes first: its avatar download reports there.
    std::unique_ptr<VelmIdUser> user;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VYXHubDatabase)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VYXHubDatabase)
};
