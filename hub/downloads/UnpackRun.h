#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include <sys/types.h>

// What the archive unpacks of one run of the hub share: the folders they
// made, the room they are still taking, and how room is measured. The
// download manager holds one for its whole life; tests make their own to
// stand for another run or another disk. Any thread.
//
// Each unpack goes into a fresh folder "<key>.XXXXXX" in the extraction
// folder, the download key lower-cased (the manager takes keys without
// regard to case), or "download-" and the start of its SHA-256 when it is
// empty or the safe-name rule refuses it, so that archives unpacked together
// each start their own installers.
//
// A folder is in use while the run that made it lasts and while an installer
// started from it may run: the run holds a shared lock (flock) on the folder
// itself, on a descriptor closed on exec, and gives that descriptor to the
// installers it starts from there (platform::Launcher::spawnHoldingFolder),
// which keep it, and so the lock, for as long as they and what they start
// with it run, in this run of the hub or past it. Before it unpacks an
// archive, a run removes the folders of the key, and those last changed a
// day before, that no one holds: whatever another run of the hub, or an
// installer, still uses stays until a later unpack finds it free. Making a
// folder and removing others hold the extraction folder's own lock
// exclusively, so that no run removes a folder that another is just making.
// Where the file system takes no such lock (NFS takes no exclusive one on a
// folder), a folder is kept only while the run that made it lasts.
namespace hub
{
    // Files larger than this are not unpacked, and no archive unpacks to more.
    inline constexpr juce::int64 largestUnpackedDownload = 4'200'000'000;

    class ZipArchive;

    // What an unpack may take on the extraction folder's file system.
    struct UnpackRoom
    {
        juce::int64 bytes = 0;          // free space
        juce::int64 blockSize = 4096;   // the least a file or folder takes
        juce::int64 entries = -1;       // free files and folders; negative: no fixed number
    };

    // The free space of the folder's file system for this user, with its block
    // size and free entries; no room when it cannot be read.
    UnpackRoom measureFreeRoom (const juce::File& folder);

    class UnpackRun final
    {
        // What one unpack under way has still to write.
        struct Claim
        {
            dev_t fileSystem;
            juce::int64 bytes;
            juce::int64 entries;
        };

    public:
        using MeasureRoom = std::function<UnpackRoom (const juce::File& extractionFolder)>;

        explicit UnpackRun (MeasureRoom measureRoom = measureFreeRoom);

        // Lets go of the folders it made; installers started from them keep
        // them in use.
        ~UnpackRun();

        // The room one unpack under way has claimed: what it has still to
        // write counts against every other unpack of the run on the same file
        // system until the claim is dropped.
        class RoomClaim final
        {
        public:
            ~RoomClaim();

            juce::int64 getBlockSize() const noexcept { return blockSize; }

            // Tells what the unpack has taken since (ZipArchive::Taken).
            void took (juce::int64 bytes, size_t entries);

        private:
            friend class UnpackRun;

            RoomClaim (UnpackRun& run, std::list<Claim>::iterator claim, juce::int64 blockSize);

            UnpackRun& run;
            const std::list<Claim>::iterator claim;
            const juce::int64 blockSize;

            JUCE_DECLARE_NON_COPYABLE (RoomClaim)
        };

        // The room the archive takes when unpacked into a folder of its own in
        // the extraction folder (ZipArchive::getSpaceNeeded and
        // getNumEntriesMade at the file system's block size, and the folder
        // itself), claimed when at most largestUnpackedDownload and it fits
        // the room measured beside what the other claims there still need;
        // null when it does not.
        std::unique_ptr<RoomClaim> claimRoom (const juce::File& extractionFolder, const ZipArchive& archive);

        // A new folder (0700) of its own inside the extraction folder for an
        // archive of the download key, which no other unpack can take and
        // which this run holds. A nonexistent File when it cannot be made or
        // held.
        juce::File makeFolder (const juce::File& extractionFolder, const juce::String& key);

        // The descriptor by which this run holds the lock of a folder it made,
        // for the programs started from it; -1 for any other folder.
        int getFolderLock (const juce::File& folder) const;

        // Removes a folder made by makeFolder and all it holds, and lets go of it.
        void removeFolder (const juce::File& folder);

        // Removes the unpack folders in the extraction folder that are of the
        // key or a day old and that no one holds, with all they hold. Only
        // real folders of that name's shape, and no link is followed.
        void removeEarlierFolders (const juce::File& extractionFolder, const juce::String& key);

    private:
        const MeasureRoom measureRoom;

        mutable std::mutex lock;
        std::map<juce::String, int> heldFolders;   // the lock's descriptor of each folder made
        std::list<Claim> claims;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnpackRun)
    };
}
