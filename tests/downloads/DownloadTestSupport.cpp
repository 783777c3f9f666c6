/*
 * Helpers shared by the download tests. DownloadRecorder collects the progress reports and finish
 * results a FileDownload sends. A mutex guards them, so the test thread can read while the
 * download's thread writes. makeZip, readBytes and writeBytes move archives and file contents to
 * and from std::string. makeManager builds a VYXHubDownloader whose download folder is created
 * each time the downloader asks for it.
 */
#include "tests/downloads/DownloadTestSupport.h"

#include "tests/support/TestSupport.h"

#include <algorithm>

namespace testing_support
{
    // Reports are appended in arrival order; getProgress returns a copy taken under the lock.
    void DownloadRecorder::progress (platform::FileDownload*, juce::int64 bytesDownloaded, juce::int64 totalLength)
    {
        const std::lock_guard<std::mutex> guard (lock);
        reports.emplace_back (bytesDownloaded, totalLength);
    }

    void DownloadRecorder::finished (platform::FileDownload*, bool success)
    {
        const std::lock_guard<std::mutex> guard (lock);
        ends.push_back (success);
    }

    bool DownloadRecorder::waitForEnd()
    {
        // True once at least one finished call has come; false when waitUntil gives up first.
        return waitUntil ([this] { return getNumEnds() > 0; });
    }

    int DownloadRecorder::getNumEnds() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int) ends.size();
    }

    bool DownloadRecorder::succeeded() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // True only for exactly one finished call that reported success; a second call makes it
        // false even when both succeeded.
        return ends.size() == 1 && ends.front();
    }

    std::vector<std::pair<juce::int64, juce::int64>> DownloadRecorder::getProgress() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return reports;
    }

    std::string makeZip (const std::vector<ArchiveEntry>& entries)
    {
        juce::ZipFile::Builder builder;

        // Each entry's bytes are copied into its stream and added at compression level 6 with a
        // fixed modification time.
        for (const auto& entry : entries)
            builder.addEntry (new juce::MemoryInputStream (entry.data.data(), entry.data.size(), true), 6, entry.path,
                              juce::Time (2023, 2, 3, 10, 0));

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }

    std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        // The parent is created first, so a nested path can be written.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
    }

    int countPartFiles (const juce::File& folder)
    {
        // Only direct children that are files matching *.part are counted.
        return folder.getNumberOfChildFiles (juce::File::findFiles, "*.part");
    }

    platform::FileDownload::Options loopbackOptions()
    {
        platform::FileDownload::Options options;
        // Allows plain HTTP to the tests' own server on this machine.
        options.plainLoopbackTrusted = true;
        return options;
    }

    std::unique_ptr<VYXHubDownloader> makeManager (const juce::File& downloads)
    {
        // The folder is created each time the downloader asks for it, so a test may delete it
        // between downloads.
        return std::make_unique<VYXHubDownloader> (
            [downloads]
            {
                downloads.createDirectory();
                return downloads;
            });
    }

    std::vector<juce::File> childrenOf (const juce::File& folder, int whatToLookFor)
    {
        std::vector<juce::File> children;

        for (const auto& child : juce::RangedDirectoryIterator (folder, false, "*", whatToLookFor))
            children.push_back (child.getFile());

        // Sorted, so the result does not depend on the order the directory lists its entries.
        std::sort (children.begin(), children.end());
        return children;
    }
}
