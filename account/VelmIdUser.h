#pragma once

#include "account/AccountStatus.h"
#include "account/Cancellation.h"
#include "account/OwnedProduct.h"
#include "catalogue/DownloadFolder.h"
#include "platform/FileDownload.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the hub knows of the signed-in account: name, e-mail address, avatar
// picture and owned products. refresh runs on the database thread; the
// accessors may be called from any thread and return copies. The avatar is
// downloaded into the hub's download folder, by the rules of the account
// service's own requests (https, or plain http on this machine while the
// service is there too) and within the picture reader's bound, and
// "avatarupdated" is sent on the broadcaster when a download ends
// (account/AccountMessages.h).
class AccountSession;

class VelmIdUser final : public platform::FileDownload::Listener
{
public:
    // Makes sure the folder the avatar is downloaded into exists and gives it.
    using DownloadFolder = std::function<juce::File()>;

    // The session and the broadcaster are not owned and must outlive this
    // object.
    VelmIdUser (AccountSession& session, juce::ActionBroadcaster* broadcaster,
                DownloadFolder downloadFolder = prepareDownloadFolder);

    // Cancels a running avatar download and waits for its thread.
    ~VelmIdUser() override;

    // Fetches the profile and the products and starts the avatar download.
    // Blocks for the requests, which cancel ends early. Returns what the
    // profile request left in the session (the products request's outcome
    // is not reported).
    AccountStatus refresh (account::Cancellation cancel = account::Cancellation::none());

    // Forgets the profile and the products, puts the default picture back and
    // cancels a running avatar download; answers of a refresh already under
    // way are dropped. For the sign-out.
    void forget();

    void finished (platform::FileDownload* task, bool success) override;

    int getNumOwnedProducts() const;
    // A copy of that product; an empty record for an index out of range.
    OwnedProduct getOwnedProduct (int index) const;
    std::vector<OwnedProduct> getOwnedProducts() const;

    std::string getFullname() const;
    std::string getEmail() const;
    juce::Image getAvatar() const;

    // Where the latest avatar download puts the picture.
    juce::File getAvatarFile() const;

    // The built-in picture shown until an avatar arrives.
    static juce::Image getDefaultAvatar();

private:
    void updateProfile (const std::string& profileText, std::uint64_t expectedGeneration);
    void startAvatarDownload (const juce::String& avatarUrl, std::uint64_t expectedGeneration);
    bool acceptAvatar (const juce::File& written);

    // The picture in a downloaded file; invalid when it is none.
    static juce::Image decodeAvatar (const juce::File& file);

    AccountSession& session;
    juce::ActionBroadcaster* const broadcaster;
    const DownloadFolder downloadFolder;

    // Raised by forget, so that a refresh under way does not bring back what
    // was forgotten.
    std::atomic<std::uint64_t> generation { 0 };

    mutable std::mutex productsMutex;
    std::vector<OwnedProduct> products;

    mutable std::mutex profileMutex;
    std::string fullname;
    std::string email;
    juce::Image avatar;

    // Guards the download fields; taken before profileMutex, never after.
    // Never held while a task is deleted: its callbacks take it.
    mutable std::mutex downloadMutex;
    std::unique_ptr<platform::FileDownload> avatarDownload;
    juce::File avatarFile;
    // Decoded by the running download's check, before its file replaces the
    // earlier picture's; taken by its finished callback.
    juce::Image arrivedAvatar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmIdUser)
};
