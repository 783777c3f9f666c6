#pragma once

#include "hub/downloads/VYXHubDownloader.h"
#include "platform/FileDownload.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testing_support
{
    // Records what a download reports, from its thread.
    class DownloadRecorder final : public platform::FileDownload::Listener
    {
    public:
        void progress (platform::FileDownload*, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
        void finished (platform::FileDownload*, bool success) override;

        // Waits for finished; false when it did not come.
        bool waitForEnd();

        int getNumEnds() const;
        bool succeeded() const;
        std::vector<std::pair<juce::int64, juce::int64>> getProgress() const;

    private:
        mutable std::mutex lock;
        std::vector<bool> ends;
        std::vector<std::pair<juce::int64, juce::int64>> reports;
    };

    struct ArchiveEntry
    {
        juce::String path;
        std::string data;
    };

    // A real ZIP archive made by the toolkit's writer (deflated entries).
    std::string makeZip (const std::vector<ArchiveEntry>& entries);

    std::string readBytes (const juce::File& file);
    void writeBytes (const juce::File& file, const std::string& bytes);

    // The files a download writes before it keeps one (".*.part").
    int countPartFiles (const juce::File& folder);

    // Options for downloads from the test's server: plain HTTP on this machine.
    platform::FileDownload::Options loopbackOptions();

    // A download manager whose download folder is downloads, made when first
    // asked for. Message thread.
    std::unique_ptr<VYXHubDownloader> makeManager (const juce::File& downloads);

    // What the folder holds, in order.
    std::vector<juce::File> childrenOf (const juce::File& folder,
                                        int whatToLookFor = juce::File::findFilesAndDirectories);
}
