/*
 * Picks the download folder by probing the base name and then siblings -1 to -100 in one fixed
 * order, so ensureDownloadFolder and getDownloadFolder settle on the same folder;
 * prepareDownloadFolder runs both and sweeps leftover part files once per folder per run.
 */
#include "catalogue/DownloadFolder.h"
#include "catalogue/SafeFileName.h"
#include "platform/ApplicationInfo.h"
#include "platform/FileDownload.h"

#include <mutex>
#include <set>

namespace
{
    constexpr int lastSibling = 100;

    juce::File getBaseFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile ("Downloads")
            .getChildFile (platform::applicationName);
    }

    // Leftovers are older than this process, so one sweep of a folder per
    // run finds them all; later requests need not list the folder again.
    bool isFirstPreparationOf (const juce::File& folder)
    {
        // Shared by every thread; insert reports true only the first time a full path is seen.
        static std::mutex lock;
        static std::set<juce::String> swept;
        const std::lock_guard<std::mutex> guard (lock);
        return swept.insert (folder.getFullPathName()).second;
    }

    juce::File getSibling (const juce::File& base, int n)
    {
        return base.getSiblingFile (base.getFileName() + juce::String::formatted ("-%d", n));
    }
}

void ensureDownloadFolder()
{
    const auto base = getBaseFolder();

    if (base.isDirectory())
        return;

    if (! base.exists())
    {
        base.createDirectory();
        return;
    }

    // A sibling taken by a file is skipped: with App and App-1 files and App-2 absent, App-2 is
    // created.
    for (int n = 1; n <= lastSibling; ++n)
    {
        const auto sibling = getSibling (base, n);

        if (! sibling.exists())
        {
            sibling.createDirectory();
            return;
        }

        // An existing sibling folder is already the first one getDownloadFolder will find.
        if (sibling.isDirectory())
            return;
    }
}

juce::File getDownloadFolder()
{
    const auto base = getBaseFolder();

    if (base.isDirectory())
        return base;

    for (int n = 1; n <= lastSibling; ++n)
        if (const auto sibling = getSibling (base, n); sibling.isDirectory())
            return sibling;

    return getSibling (base, lastSibling);
}

juce::File prepareDownloadFolder()
{
    ensureDownloadFolder();
    const auto folder = getDownloadFolder();

    if (isFirstPreparationOf (folder))
        platform::FileDownload::removeLeftoverPartFiles (folder);

    return folder;
}

juce::File getDownloadFileForAddress (const juce::File& folder, const juce::String& address,
                                      const juce::String& fallbackName)
{
    // Read as text: the toolkit's URL parsing rewrites what it reads.
    const auto end = address.indexOfAnyOf ("?#");
    // From "a/b.zip?x=1" this keeps "a/b.zip", whose last segment is "b.zip"; an address ending in
    // "/" gives an empty name, which isSafeFileName rejects, so fallbackName is used.
    const auto path = end >= 0 ? address.substring (0, end) : address;
    return catalogue::getSafeChildFile (folder, path.fromLastOccurrenceOf ("/", false, false), fallbackName);
}
