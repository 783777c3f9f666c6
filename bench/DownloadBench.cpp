// Download and unpack speed of the download manager against the curl and
// unzip programs, on the same machine and the same files:
//   download_bench [megabytes = 200] [runs = 5] [seed = 1]
// Downloads a file of that size from the stand-in update service over
// loopback, through the manager and with curl; unpacks an archive of about
// that size with the manager's unpacking and with unzip. Prints the median
// of the runs and the ratios (targets: 0.9 of curl, 0.8 of unzip). Build in
// Release. Everything it writes goes to a temporary folder, which is also
// its HOME, and nothing is started: the launcher only counts.
#include "bench/BenchSupport.h"
#include "hub/downloads/FinishedDownload.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "platform/Launcher.h"
#include "services/update/UpdateStandIn.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    using bench::Clock;
    using bench::secondsSince;

    // Bytes from 64 symbols: deflate keeps about three quarters of them, much
    // as it does with real installers, so inflating is real work.
    void writeCompressibleFile (const juce::File& file, juce::int64 size, juce::uint64 seed)
    {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        std::vector<char> block (1 << 20);
        auto state = seed * 0x9e3779b97f4a7c15ull + 1;

        for (juce::int64 written = 0; written < size; written += (juce::int64) block.size())
        {
            for (auto& c : block)
            {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                c = (char) ('0' + (state & 63));
            }

            out.write (block.data(), (size_t) juce::jmin<juce::int64> ((juce::int64) block.size(), size - written));
        }
    }

    struct Figures
    {
        double seconds = 0;
        double megabytesPerSecond = 0;
    };

    Figures figuresFor (const std::vector<double>& times, juce::int64 bytes)
    {
        const auto seconds = bench::median (times);
        return { seconds, (double) bytes / 1.0e6 / seconds };
    }

    int runBenchmark (juce::int64 megabytes, int runs, juce::uint64 seed, const juce::File& work)
    {
        const auto bytes = megabytes * 1000 * 1000;
        std::printf ("download_bench: %lld MB, %d runs, seed %llu, in %s\n", (long long) megabytes, runs,
                     (unsigned long long) seed, work.getFullPathName().toRawUTF8());

        standin::HttpServer server;
        standin::UpdateStandIn standIn;

        if (! server.start (0))
            return 1;

        standIn.install (server);
        const auto url = juce::String (standIn.getLargeFileUrl ((std::uint64_t) bytes, "Large.bin"));

        bench::ScopedCountingLauncher counting;
        auto& launcher = counting.launcher;

        const auto downloads = work.getChildFile ("Downloads");
        downloads.createDirectory();
        std::unique_ptr<VYXHubDownloader> manager;

        bench::onMessageThread (
            [&]
            {
                manager = std::make_unique<VYXHubDownloader> ([downloads] { return downloads; });
                manager->setFeedLookup ([url] (const juce::String&) { return hub::InstallerSource { url, {} }; });
            });

        // 1. Downloads, alternating so both see the same machine.
        std::vector<double> curlTimes, managerTimes;
        const auto curlFile = work.getChildFile ("curl.bin");

        for (int run = 0; run < runs; ++run)
        {
            curlFile.deleteFile();
            const auto curlSeconds = bench::timeProgram ({ "curl", "-s", "-f", "-o", curlFile.getFullPathName(), url });

            if (curlSeconds < 0 || curlFile.getSize() != bytes)
            {
                std::printf ("curl failed\n");
                return 1;
            }

            curlTimes.push_back (curlSeconds);

            const juce::String key ("Large " + juce::String (run));
            DownloadItem* item = nullptr;
            const auto start = Clock::now();

            bench::onMessageThread (
                [&]
                {
                    item = manager->addDownload (key);

                    if (item != nullptr && ! item->start (manager.get()))
                        item = nullptr;
                });

            // The manager's own work ends when the item leaves Downloading.
            while (item != nullptr && item->getState() == DownloadItem::Downloading)
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            const auto seconds = secondsSince (start);

            if (item == nullptr || item->getState() == DownloadItem::FailedPending
                || item->getState() == DownloadItem::Failed || item->destination.getSize() != bytes)
            {
                std::printf ("the manager's download failed\n");
                return 1;
            }

            managerTimes.push_back (seconds);
            item->destination.deleteFile();
            std::printf ("  download run %d: curl %.3f s, manager %.3f s\n", run + 1, curlSeconds, seconds);
        }

        bench::onMessageThread ([&] { manager.reset(); });
        curlFile.deleteFile();

        const auto curlFigures = figuresFor (curlTimes, bytes);
        const auto managerFigures = figuresFor (managerTimes, bytes);

        // 2. Unpacking: four entries, one of them an installer.
        const auto sources = work.getChildFile ("sources");
        sources.createDirectory();
        juce::StringArray zipArguments { "zip", "-q", "-j", work.getChildFile ("bench.zip").getFullPathName() };

        for (const auto* name : { "Setup.exe", "Data1.bin", "Data2.bin", "Data3.bin" })
        {
            const auto file = sources.getChildFile (name);
            writeCompressibleFile (file, bytes * 4 / 3 / 4, seed++);
            zipArguments.add (file.getFullPathName());
        }

        const auto archive = work.getChildFile ("bench.zip");

        if (bench::timeProgram (zipArguments) < 0)
        {
            std::printf ("zip failed\n");
            return 1;
        }

        sources.deleteRecursively();
        const auto archiveBytes = archive.getSize();
        std::vector<double> unzipTimes, unpackTimes;

        for (int run = 0; run < runs; ++run)
        {
            const auto unzipFolder = work.getChildFile ("unzipped");
            const auto unzipSeconds = bench::timeProgram (
                { "unzip", "-q", "-o", archive.getFullPathName(), "-d", unzipFolder.getFullPathName() });

            if (unzipSeconds < 0)
            {
                std::printf ("unzip failed\n");
                return 1;
            }

            unzipTimes.push_back (unzipSeconds);
            unzipFolder.deleteRecursively();

            // The manager deletes the archive it unpacked: give it a copy.
            const auto copy = work.getChildFile ("Installer.zip");
            archive.copyFileTo (copy);
            const auto extraction = work.getChildFile ("extracted");
            extraction.createDirectory();
            launcher.count = 0;

            hub::UnpackRun unpackRun;
            const auto start = Clock::now();
            const auto outcome = hub::handleFinishedDownload (copy, extraction, "Installer", unpackRun, {});
            const auto seconds = secondsSince (start);

            if (outcome != hub::FinishedDownloadOutcome::installersStarted || launcher.count != 1)
            {
                std::printf ("the manager's unpacking failed\n");
                return 1;
            }

            unpackTimes.push_back (seconds);
            extraction.deleteRecursively();
            std::printf ("  unpack run %d: unzip %.3f s, manager %.3f s\n", run + 1, unzipSeconds, seconds);
        }

        archive.deleteFile();

        const auto unzipFigures = figuresFor (unzipTimes, archiveBytes);
        const auto unpackFigures = figuresFor (unpackTimes, archiveBytes);
        bench::printTableRow ({ "download " + juce::String (megabytes) + " MB (manager vs curl)",
                                managerFigures.megabytesPerSecond, "MB/s", curlFigures.megabytesPerSecond, ">= 0.9" });
        bench::printTableRow (
            { "unpack " + juce::String (juce::roundToInt ((double) archiveBytes / 1.0e6)) + " MB (manager vs unzip)",
              unpackFigures.megabytesPerSecond, "MB/s", unzipFigures.megabytesPerSecond, ">= 0.8" });
        return 0;
    }
}

int main (int argc, char** argv)
{
    const auto megabytes = argc > 1 ? std::atoll (argv[1]) : 200;
    const auto runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    const auto seed = argc > 3 ? (juce::uint64) std::strtoull (argv[3], nullptr, 10) : 1;

    // A home of its own: the extraction folder and the download folder live
    // under it.
    return bench::runInTemporaryHome ("quillon-bench", [&] (const juce::File& work)
                                      { return runBenchmark (megabytes, runs, seed, work); });
}
