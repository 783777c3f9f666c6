#include "account/VelmIdUser.h"

#include "account/AccountSession.h"
#include "account/ServiceJson.h"
#include "catalogue/DownloadFolder.h"
#include "catalogue/SafeFileName.h"

#include <QuillonAvatarData.h>

namespace
{
    // Used when the avatar URL's last segment cannot name a file in the folder.
    const juce::String fallbackAvatarName ("avatar");

    bool isWebAddress (const juce::URL& url)
    {
        const auto text = url.toString (false);
        return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
    }

    bool isSuccessStatus (int status)
    {
        return status >= 200 && status < 300;
    }
}

VelmIdUser::VelmIdUser (AccountSession& sessionToUse, juce::ActionBroadcaster* broadcasterToUse,
                        DownloadFolder downloadFolderToUse)
    : session (sessionToUse),
      broadcaster (broadcasterToUse),
      downloadFolder (std::move (downloadFolderToUse)),
      avatar (getDefaultAvatar())
{
}

juce::File VelmIdUser::prepareDownloadFolder()
{
    ensureDownloadFolder();
    return getDownloadFolder();
}

VelmIdUser::~VelmIdUser()
{
    std::unique_ptr<juce::URL::DownloadTask> task;

    {
        const std::lock_guard<std::mutex> guard (downloadMutex);
        task = std::move (avatarDownload);
        partialFile = juce::File();
    }

    discardDownload (std::move (task));
}

juce::Image VelmIdUser::getDefaultAvatar()
{
    return juce::ImageCache::getFromMemory (QuillonAvatar::default_avatar_png, QuillonAvatar::default_avatar_pngSize);
}

AccountStatus VelmIdUser::refresh (pplx::cancellation_token cancel)
{
    const auto startedIn = generation.load();

    updateProfile (session.getUser (true, cancel), startedIn);

    const auto result = session.getLastError();

    if (result.code != AccountResult::answered)
        return result;

    const auto productsText = session.getMyProducts (cancel);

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

    if (! parsed.has_value() || parsed->getDynamicObject() == nullptr)
        return;

    const auto& profile = *parsed;

    {
        const std::lock_guard<std::mutex> guard (profileMutex);

        if (generation.load() != expectedGeneration)
            return;

        fullname = profile["fullname"].toString().toStdString();
        email = profile["email"].toString().toStdString();
    }

    const auto avatarUrl = profile["avatar"].toString();

    if (avatarUrl.isNotEmpty())
        startAvatarDownload (avatarUrl, expectedGeneration);
}

void VelmIdUser::startAvatarDownload (const juce::String& avatarUrl, std::uint64_t expectedGeneration)
{
    juce::URL url (avatarUrl);
    const auto name = url.toString (false).fromLastOccurrenceOf ("/", false, false);

    const auto target = catalogue::getSafeChildFile (downloadFolder(), name, fallbackAvatarName);

    std::unique_ptr<juce::URL::DownloadTask> previous;
    juce::File partial;

    {
        const std::lock_guard<std::mutex> guard (downloadMutex);

        if (generation.load() != expectedGeneration)
            return;

        previous = std::move (avatarDownload);
        avatarFile = target;

        // A name never used before, so that no two downloads write the same
        // file and discarding one never deletes another's.
        static std::atomic<std::uint64_t> downloadCount { 0 };
        partial = target.getParentDirectory().getNonexistentChildFile (
            "." + target.getFileName() + "." + juce::String (++downloadCount), ".part", false);
        partialFile = isWebAddress (url) ? partial : juce::File();
    }

    discardDownload (std::move (previous));

    // Only web addresses: a file: URL would copy a local file into the folder.
    if (! isWebAddress (url))
        return;

    auto task = url.downloadToFile (partial, juce::URL::DownloadTaskOptions().withListener (this));

    if (task == nullptr)
    {
        // The toolkit creates the file before it connects.
        partial.deleteFile();
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (downloadMutex);

        // It may have ended already; it is kept all the same until the next
        // download, unless forget came in between.
        if (generation.load() == expectedGeneration)
        {
            avatarDownload = std::move (task);
            return;
        }
    }

    discardDownload (std::move (task));
}

void VelmIdUser::finished (juce::URL::DownloadTask* task, bool success)
{
    const std::lock_guard<std::mutex> guard (downloadMutex);

    // The task may end before downloadToFile has returned it, so the current
    // download is known by the file it writes.
    if (task == nullptr || partialFile == juce::File() || task->getTargetLocation() != partialFile)
        return;

    const auto downloaded = partialFile;
    partialFile = juce::File();

    // The toolkit saves whatever the server sent, an error page included.
    auto picture =
        success && isSuccessStatus (task->statusCode()) ? juce::ImageFileFormat::loadFrom (downloaded) : juce::Image();

    if (picture.isValid())
    {
        if (! downloaded.moveFileTo (avatarFile))
            downloaded.deleteFile();

        const std::lock_guard<std::mutex> profileGuard (profileMutex);
        avatar = std::move (picture);
    }
    else
    {
        downloaded.deleteFile();
    }

    if (broadcaster != nullptr)
        broadcaster->sendActionMessage ("avatarupdated");
}

void VelmIdUser::forget()
{
    ++generation;
    std::unique_ptr<juce::URL::DownloadTask> task;

    {
        const std::lock_guard<std::mutex> guard (downloadMutex);
        task = std::move (avatarDownload);
        partialFile = juce::File();
    }

    discardDownload (std::move (task));

    {
        const std::lock_guard<std::mutex> guard (productsMutex);
        products.clear();
    }

    const std::lock_guard<std::mutex> guard (profileMutex);
    fullname.clear();
    email.clear();
    avatar = getDefaultAvatar();
}

void VelmIdUser::discardDownload (std::unique_ptr<juce::URL::DownloadTask> task)
{
    if (task == nullptr)
        return;

    const auto written = task->getTargetLocation();
    task.reset();   // cancels and waits for the download's thread

    // Nothing is left there when the download ended: its file was moved onto
    // the avatar file or deleted.
    written.deleteFile();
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
