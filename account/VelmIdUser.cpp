/*
 * Holds the signed-in account's profile, owned products and avatar, filled by refresh from the
 * session's answers and cleared by forget. A generation counter is read when a refresh starts and
 * compared under each lock before a store, so answers arriving after forget are dropped. One
 * FileDownload runs at a time: acceptAvatar decodes the written file, and finished moves that
 * picture into avatar and sends the update message. Three mutexes guard products, profile and
 * download fields.
 */
#include "account/VelmIdUser.h"

#include "account/AccountMessages.h"
#include "account/AccountSession.h"
#include "account/ServiceJson.h"
#include "guarded/GuardedPicture.h"
#include "platform/Settings.h"

#include <QuillonAvatarData.h>

#include <utility>

namespace
{
    // Used when the avatar URL's last segment cannot name a file in the folder.
    const juce::String fallbackAvatarName ("avatar");
}

VelmIdUser::VelmIdUser (AccountSession& sessionToUse, juce::ActionBroadcaster* broadcasterToUse,
                        DownloadFolder downloadFolderToUse)
    : session (sessionToUse),
      broadcaster (broadcasterToUse),
      downloadFolder (std::move (downloadFolderToUse)),
      avatar (getDefaultAvatar())
{
}

VelmIdUser::~VelmIdUser()
{
    // The task is moved out under the lock and destroyed after it, because destroying waits for
    // its thread while finished locks downloadMutex.
    std::unique_ptr<platform::FileDownload> task;

    {
        const std::lock_guard<std::mutex> guard (downloadMutex);
        task = std::move (avatarDownload);
    }

    task.reset();   // cancels and waits for the download's thread
}

juce::Image VelmIdUser::getDefaultAvatar()
{
    return juce::ImageCache::getFromMemory (QuillonAvatar::default_avatar_png, QuillonAvatar::default_avatar_pngSize);
}

AccountStatus VelmIdUser::refresh (account::Cancellation cancel)
{
    // This is read before any request, so a forget during the blocking calls makes every later
    // store see another generation.
    const auto startedIn = generation.load();

    updateProfile (session.getUser (true, cancel), startedIn);

    // The profile request's outcome is what the caller gets, even when the products request fails
    // afterwards.
    const auto result = session.getLastError();

    if (result.code != AccountResult::answered)
        return result;

    const auto productsText = session.getMyProducts (cancel);

    // A failed products request leaves the list as it was and still returns the profile's status.
    if (session.getLastError().code != AccountResult::answered)
        return result;

    // A failed request or an answer that is no array keeps the list; an
    // answer replaces it, so products of another account or ones no longer
    // owned do not stay.
    if (auto received = account::parseOwnedProducts (productsText))
    {
        const std::lock_guard<std::mutex> guard (productsMutex);

        if (generation.load() == startedIn)
            products = std::move (*received);
    }

    return result;
}

void VelmIdUser::updateProfile (const std::string& profileText, std::uint64_t expectedGeneration)
{
    const auto parsed = account::parseServiceJson (profileText);

    // Text that does not parse, or that parses to something other than an object, leaves name,
    // e-mail and avatar as they were.
    if (! parsed.has_value() || parsed->getDynamicObject() == nullptr)
        return;

    const auto& profile = *parsed;

    {
        const std::lock_guard<std::mutex> guard (profileMutex);

        if (generation.load() != expectedGeneration)
            return;

        // A missing field reads as empty text, so an object without "fullname" clears the name.
        fullname = profile["fullname"].toString().toStdString();
        email = profile["email"].toString().toStdString();
    }

    const auto avatarUrl = profile["avatar"].toString();

    // An empty or absent avatar address keeps the current picture and any download already
    // running.
    if (avatarUrl.isNotEmpty())
        startAvatarDownload (avatarUrl, expectedGeneration);
}

void VelmIdUser::startAvatarDownload (const juce::String& avatarUrl, std::uint64_t expectedGeneration)
{
    // The target is chosen before any lock is taken, since downloadFolder may create the folder.
    const auto target = getDownloadFileForAddress (downloadFolder(), avatarUrl, fallbackAvatarName);

    std::unique_ptr<platform::FileDownload> previous;

    {
        const std::lock_guard<std::mutex> guard (downloadMutex);

        // A forget since the refresh began stops here, before the running download is taken.
        if (generation.load() != expectedGeneration)
            return;

        previous = std::move (avatarDownload);
        avatarFile = target;
    }

    // Ended before the next one starts, so that it can never put its file in
    // place after the next one.
    previous.reset();

    // Trusted as far as the service the address came from.
    platform::FileDownload::Options options;
    options.plainLoopbackTrusted = platform::AddressChain::isOnLoopback (platform::settings::accountServiceRoot());
    options.sizeLimit = (juce::int64) platform::guardedPicture::maxBytes;
    // The callback captures this; the destructor and forget end the task before the fields it
    // reaches are destroyed.
    options.accept = [this] (const juce::String&, const juce::File& written)
    {
        return acceptAvatar (written);
    };

    // Only web addresses start: a file: URL would copy a local file into the
    // folder.
    auto download = std::make_unique<platform::FileDownload> (avatarUrl, target, this, std::move (options));

    const std::lock_guard<std::mutex> guard (downloadMutex);

    // Started under the lock, so that its callbacks find it stored.
    if (generation.load() == expectedGeneration && download->start())
        avatarDownload = std::move (download);
}

bool VelmIdUser::acceptAvatar (const juce::File& written)
{
    // Only a picture replaces the earlier picture's file.
    auto picture = decodeAvatar (written);

    // A file that is no picture is refused, and nothing is stored.
    if (! picture.isValid())
        return false;

    const std::lock_guard<std::mutex> guard (downloadMutex);
    // The picture is held until finished, which takes it only for the task that is still current.
    arrivedAvatar = std::move (picture);
    return true;
}

juce::Image VelmIdUser::decodeAvatar (const juce::File& file)
{
    return platform::guardedPicture::load (file);
}

void VelmIdUser::finished (platform::FileDownload* task, bool success)
{
    const std::lock_guard<std::mutex> guard (downloadMutex);

    // Calls from a task that has been replaced, or taken by forget, change nothing.
    if (task == nullptr || task != avatarDownload.get())
        return;

    // The picture is cleared in every case, so one from a failed download is not left for the next
    // task.
    auto picture = std::exchange (arrivedAvatar, juce::Image());

    if (success && picture.isValid())
    {
        // profileMutex is taken inside downloadMutex, in the order the header sets.
        const std::lock_guard<std::mutex> profileGuard (profileMutex);
        avatar = std::move (picture);
    }

    // The message is sent on success and failure alike, while downloadMutex is still held.
    if (broadcaster != nullptr)
        broadcaster->sendActionMessage (account::accountMessages::avatarUpdated);
}

void VelmIdUser::forget()
{
    // Raised first, so refresh steps that check the generation after this point drop their
    // answers.
    ++generation;
    std::unique_ptr<platform::FileDownload> task;

    {
        const std::lock_guard<std::mutex> guard (downloadMutex);
        task = std::move (avatarDownload);
    }

    // Destroyed outside the lock for the same reason as in the destructor.
    task.reset();

    {
        const std::lock_guard<std::mutex> guard (productsMutex);
        products.clear();
    }

    const std::lock_guard<std::mutex> guard (profileMutex);
    fullname.clear();
    email.clear();
    avatar = getDefaultAvatar();
}

int VelmIdUser::getNumOwnedProducts() const
{
    const std::lock_guard<std::mutex> guard (productsMutex);
    return (int) products.size();
}

OwnedProduct VelmIdUser::getOwnedProduct (int index) const
{
    const std::lock_guard<std::mutex> guard (productsMutex);
    return juce::isPositiveAndBelow (index, products.size()) ? products[(size_t) index] : OwnedProduct();
}

std::vector<OwnedProduct> VelmIdUser::getOwnedProducts() const
{
    const std::lock_guard<std::mutex> guard (productsMutex);
    return products;
}

std::string VelmIdUser::getFullname() const
{
    const std::lock_guard<std::mutex> guard (profileMutex);
    return fullname;
}

std::string VelmIdUser::getEmail() const
{
    const std::lock_guard<std::mutex> guard (profileMutex);
    return email;
}

juce::Image VelmIdUser::getAvatar() const
{
    const std::lock_guard<std::mutex> guard (profileMutex);
    return avatar;
}

juce::File VelmIdUser::getAvatarFile() const
{
    const std::lock_guard<std::mutex> guard (downloadMutex);
    return avatarFile;
}
