#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <set>

// What the archive unpacks of one run of the hub share: the folders they
// made, and how the room they may take is measured. The download manager
// holds one for its whole life; tests make their own to stand for another
// run or another disk. Any thread.
//
// Each unpack goes into a fresh folder "<key>.XXXXXX" in the extraction
// folder, the download key lower-cased (the manager takes keys without
// regard to case), or "download-" and the start of its SHA-256 when it is
// empty or the safe-name rule refuses it, so that archives unpacked together
// each start their own installers. Folders are kept while the run that made
// them lasts, since the installers started from them may still run; a later
// run removes them before it unpacks an archive: at once when they are of
// the same key, or once they were last changed a day before.
namespace hub
{
    // Files larger than this are not unpacked, and no archive unpacks to more.
    inline constexpr juce::int64 largestUnpackedDownload = 4'200'000'000;

    // What an unpack may take on the extraction folder's file system.
    struct UnpackRoom
    {
        juce::int64 bytes = 0;          // free space, at most largestUnpackedDownload
        juce::int64 blockSize = 4096;   // the least a file or folder takes
        juce::int64 entries = -1;       // free files and folders; negative: no fixed number
    };

    // The free space of the folder's file system for this user, capped at
    // largestUnpackedDownload, with its block size and free entries; no room
    // when it cannot be read.
    UnpackRoom measureFreeRoom (const juce::File& folder);

    class UnpackRun final
    {
    public:
        using MeasureRoom = std::function<UnpackRoom (const juce::File& extractionFolder)>;

        explicit UnpackRun (MeasureRoom measureRoom = measureFreeRoom);

        UnpackRoom getRoom (const juce::File& extractionFolder) const;

        // A new folder (0700) of its own inside the extraction folder for an
        // archive of the download key, which no other unpack can take and
        // which this run keeps. A nonexistent File when it cannot be made.
        juce::File makeFolder (const juce::File& extractionFolder, const juce::String& key);

        // Removes a folder made by makeFolder and all it holds.
        void removeFolder (const juce::File& folder);

        // Removes the unpack folders in the extraction folder that this run
        // did not make and that are of the key or a day old, with all they
        // hold. Only real folders of that name's shape, and no link is
        // followed.
        void removeEarlierFolders (const juce::File& extractionFolder, const juce::String& key);

    private:
        const MeasureRoom measureRoom;

        mutable std::mutex lock;
        std::set<juce::String> madeFolders;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnpackRun)
    };
}
