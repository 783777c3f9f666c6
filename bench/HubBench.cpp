// The running hub against its floors, each figure measured side by side in
// one run:
//   hub_bench [runs = 11] [megabytes per download = 300]
// - start to the first painted window, the hub against a minimal toolkit
//   program built the same way (runs interleaved, the median of the
//   ratios), and against the same program linked with the account
//   service's HTTP library (libcpprest), which shows what loading that
//   library at the start costs (the hub loads it at its first request);
// - start to the product list shown, signed in against the stand-in
//   services on loopback, with the share of each stage as the window shows
//   it (the window, the layout and start page, the pass until the fade, the
//   fade) and of the pass's network, detection of installations and feed,
//   each of those measured with the hub's own code against the same
//   stand-ins in a fresh process, as cold as the hub's first pass;
// - resident memory with the list shown, against the minimal program plus
//   the decoded pictures on the screen;
// - the longest stall of the message thread during database passes and
//   during three parallel downloads, with the real layout in a window.
// Needs a bare X server (scripts/bench runs it under Xvfb) and a Release
// build. Prints the figures as "table" lines for scripts/bench.
#include "bench/BenchSupport.h"
#include "bench/HubFixture.h"
#include "bench/MeasuredProgram.h"
#include "bench/StallMeter.h"
#include "bench/WindowWatch.h"

#include "account/AccountSession.h"
#include "account/VelmIdUser.h"
#include "hub/DownloaderConnection.h"
#include "hub/VYXHubDatabase.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "hub/feed/FeedDocument.h"
#include "hub/feed/UpdateFeed.h"
#include "hub/feed/UpdateServiceRequest.h"
#include "services/account/StandInAvatar.h"
#include "ui/MainLayoutComponent.h"
#include "ui/MenuIcon.h"
#include "ui/PageNames.h"
#include "ui/WelcomeComponent.h"
#include "ui/X11Display.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    using bench::Clock;

    constexpr int windowTimeoutMs = 20000;
    constexpr int listTimeoutMs = 30000;

    // Memory is read this long after the window shows what is measured, so
    // that both programs have settled.
    constexpr int settleMs = 500;

    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // The list page fully faded in: its grey header, and the first row's
    // picture beside the row's margin.
    bool showsProductList (bench::WindowWatch& watch, unsigned long window)
    {
        const juce::Colour pageGrey (0xff282828);
        return near (watch.pixelAt (window, 5, 5), pageGrey, 2) && near (watch.pixelAt (window, 3, 120), pageGrey, 2)
               && ! near (watch.pixelAt (window, 10, 120), pageGrey, 2);
    }

    // A bar of the mark in the start page's picture, light grey at rest.
    double markBrightness (bench::WindowWatch& watch, unsigned long window)
    {
        return watch.pixelAt (window, 199, 160).getBrightness();
    }

    // Through the first row of the list, dark on the start page.
    constexpr int fadeRowY = 130;

    // The mean difference of the rows' channels, 0 to 255.
    double differenceOf (const std::vector<juce::Colour>& a, const std::vector<juce::Colour>& b)
    {
        if (a.empty() || a.size() != b.size())
            return 0;

        double sum = 0;

        for (size_t i = 0; i < a.size(); ++i)
            sum += std::abs (a[i].getRed() - b[i].getRed()) + std::abs (a[i].getGreen() - b[i].getGreen())
                   + std::abs (a[i].getBlue() - b[i].getBlue());

        return sum / (3.0 * (double) a.size());
    }

    // Milliseconds from the start.
    struct ProgramRun
    {
        double firstPaintMs = -1;
        double startPageMs = -1;   // the start page's picture drawn
        double fadeMs = -1;        // the fade to the list begun
        double listMs = -1;        // the list fully shown
        juce::int64 residentBytes = 0;
    };

    enum class Until
    {
        firstPaint,   // ended at once
        settled,      // its memory read once it has settled
        listSettled   // the hub: the product list too, then its memory
    };

    // Starts the program and waits for its first paint and what else is
    // asked for.
    std::optional<ProgramRun> measureProgram (bench::WindowWatch& watch, const juce::File& program, Until until)
    {
        bench::MeasuredProgram running;
        watch.forgetMappedWindows();

        if (! running.start (program))
            return std::nullopt;

        const auto deadline = Clock::now() + std::chrono::milliseconds (windowTimeoutMs);
        const auto window = watch.waitForWindowOf (running.getPid(), deadline);

        if (window == 0)
            return std::nullopt;

        ProgramRun run;

        if (! bench::waitUntil ([&] { return watch.isPainted (window); }, windowTimeoutMs))
            return std::nullopt;

        run.firstPaintMs = running.millisecondsSinceStart();

        if (until == Until::listSettled)
        {
            // Each stage in turn, with the time it was first seen.
            const auto stage = [&] (std::function<bool()> shown, double& ms)
            {
                if (! bench::waitUntil (shown, listTimeoutMs))
                    return false;

                ms = running.millisecondsSinceStart();
                return true;
            };

            if (! stage ([&] { return markBrightness (watch, window) > 0.8; }, run.startPageMs))
                return std::nullopt;

            // The fade has begun when a row where the list shows its first
            // banner no longer looks as the start page drew it.
            const auto startRow = watch.rowAt (window, fadeRowY);

            if (! stage ([&] { return differenceOf (watch.rowAt (window, fadeRowY), startRow) > 2.0; }, run.fadeMs)
                || ! stage ([&] { return showsProductList (watch, window); }, run.listMs))
                return std::nullopt;
        }

        if (until != Until::firstPaint)
        {
            juce::Thread::sleep (settleMs);
            run.residentBytes = running.residentBytes();
        }

        if (! running.stop())
            std::printf ("  %s did not end cleanly\n", program.getFileName().toRawUTF8());

        return run;
    }

    struct WindowFigures
    {
        std::vector<double> hubFirstPaint, minimalFirstPaint, firstPaintRatios;
        // Against the minimal window that loads the account service's HTTP
        // library as well: what the hub's own start costs beyond loading it.
        std::vector<double> linkedFirstPaint, linkedRatios;
        // The stages of the hub's runs to the list, from its own first paint.
        std::vector<double> hubListFirstPaint, hubStartPage, hubFade, hubList;
        std::vector<double> hubResident, minimalResident;
    };

    // Interleaved, the order turned every run, so all programs meet the same
    // machine; one round first to warm the caches. The first paints are
    // taken in runs of their own, three times as many: each is short, and
    // the figure is a margin of a few milliseconds.
    std::optional<WindowFigures> measureWindows (int runs)
    {
        bench::WindowWatch watch;

        if (! watch.isOpen())
        {
            std::printf ("no X display: run under xvfb-run\n");
            return std::nullopt;
        }

        const juce::File programs[] = { juce::File (HUB_PROGRAM), juce::File (MINIMAL_PROGRAM),
                                        juce::File (LINKED_MINIMAL_PROGRAM) };
        WindowFigures figures;

        const auto measure = [&] (int which, Until until) -> std::optional<ProgramRun>
        {
            auto run = measureProgram (watch, programs[which], until);

            if (! run.has_value())
                std::printf ("%s showed no window, or not what was awaited\n",
                             programs[which].getFileName().toRawUTF8());

            return run;
        };

        for (int run = -1; run < 3 * runs; ++run)
        {
            std::optional<ProgramRun> measured[3];

            for (int i = 0; i < 3; ++i)
            {
                const auto which = (i + run + 1) % 3;

                if (! (measured[which] = measure (which, Until::firstPaint)).has_value())
                    return std::nullopt;
            }

            if (run < 0)
                continue;

            figures.hubFirstPaint.push_back (measured[0]->firstPaintMs);
            figures.minimalFirstPaint.push_back (measured[1]->firstPaintMs);
            figures.linkedFirstPaint.push_back (measured[2]->firstPaintMs);
            figures.firstPaintRatios.push_back (measured[0]->firstPaintMs / measured[1]->firstPaintMs);
            figures.linkedRatios.push_back (measured[0]->firstPaintMs / measured[2]->firstPaintMs);
        }

        std::printf ("  first paint, medians of %d runs: minimal %.1f ms, minimal with the HTTP library %.1f ms, hub "
                     "%.1f ms\n",
                     3 * runs, bench::median (figures.minimalFirstPaint), bench::median (figures.linkedFirstPaint),
                     bench::median (figures.hubFirstPaint));

        for (int run = -1; run < runs; ++run)
        {
            const auto hubFirst = run % 2 == 0;
            auto hubRun = hubFirst ? measure (0, Until::listSettled) : std::nullopt;
            const auto minimalRun = measure (1, Until::settled);

            if (! hubFirst)
                hubRun = measure (0, Until::listSettled);

            if (! hubRun.has_value() || ! minimalRun.has_value())
                return std::nullopt;

            if (run < 0)
                continue;

            figures.hubListFirstPaint.push_back (hubRun->firstPaintMs);
            figures.hubStartPage.push_back (hubRun->startPageMs - hubRun->firstPaintMs);
            figures.hubFade.push_back (hubRun->fadeMs - hubRun->startPageMs);
            figures.hubList.push_back (hubRun->listMs);
            figures.hubResident.push_back ((double) hubRun->residentBytes);
            figures.minimalResident.push_back ((double) minimalRun->residentBytes);

            std::printf ("  run %d: hub's first paint %.1f ms, start page %.1f ms, fade %.1f ms, list %.1f ms; "
                         "resident minimal %.1f MB, hub %.1f MB\n",
                         run + 1, hubRun->firstPaintMs, hubRun->startPageMs, hubRun->fadeMs, hubRun->listMs,
                         (double) minimalRun->residentBytes / 1.0e6, (double) hubRun->residentBytes / 1.0e6);
        }

        return figures;
    }

    struct PassShares
    {
        double networkMs = 0, detectionMs = 0, feedMs = 0;
    };

    constexpr const char* passPartsMode = "--pass-parts";

    // The parts of one database pass, each with the code the pass runs, in a
    // process of their own as the hub's first pass is: the account's and the
    // feed's requests with their HTTP clients not yet warmed. Prints
    // "pass-parts <network> <detection> <feed>" in milliseconds.
    int measurePassPartsOnce()
    {
        const juce::ScopedJuceInitialiser_GUI toolkit;
        AccountSession session (account::TokenFile::getDefaultLocation());
        session.loadTokens();
        VelmIdUser user (session, nullptr);
        hub::UpdateServiceRequest request;
        hub::UpdateFeed feed;

        auto start = Clock::now();
        const auto status = user.refresh();
        const auto answer = request.fetch (hub::UpdateServiceRequest::getIndexUrl());
        const auto network = bench::millisecondsSince (start);

        if (status.code != AccountResult::answered || ! answer.has_value() || user.getNumOwnedProducts() == 0)
            return 1;

        start = Clock::now();
        hub::HubModel model;
        VYXHubDatabase::rebuildEntries (model, user.getOwnedProducts(), [] { return false; });
        const auto detection = bench::millisecondsSince (start);

        start = Clock::now();
        feed.apply (hub::parseFeedDocument (juce::String::fromUTF8 (answer->data(), (int) answer->size())));
        const auto reading = bench::millisecondsSince (start);

        if (model.entries.empty() || feed.getFeedIndices().empty())
            return 1;

        std::printf ("pass-parts %.3f %.3f %.3f\n", network, detection, reading);
        return 0;
    }

    std::optional<PassShares> measurePassParts (int runs)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        std::vector<double> network, detection, reading;

        for (int run = 0; run < runs; ++run)
        {
            juce::ChildProcess child;
            juce::StringArray words;

            if (child.start ({ self.getFullPathName(), passPartsMode }, juce::ChildProcess::wantStdOut))
                words.addTokens (child.readAllProcessOutput().trim(), " ", {});

            if (! child.waitForProcessToFinish (60000) || child.getExitCode() != 0 || words.size() != 4
                || words[0] != "pass-parts")
            {
                std::printf ("the pass's requests failed\n");
                return std::nullopt;
            }

            network.push_back (words[1].getDoubleValue());
            detection.push_back (words[2].getDoubleValue());
            reading.push_back (words[3].getDoubleValue());
        }

        return PassShares { bench::median (network), bench::median (detection), bench::median (reading) };
    }

    struct StallFigures
    {
        double firstPassMs = 0;
        std::vector<double> passMs, downloadsMs;
        double downloadSeconds = 0;
        juce::int64 pictureBytes = 0;
        juce::String pictures;
    };

    juce::int64 bytesOf (const juce::Image& picture)
    {
        return (juce::int64) picture.getWidth() * picture.getHeight() * 4;
    }

    juce::ListBox* findListBox (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* list = dynamic_cast<juce::ListBox*> (child))
                return list;

            if (auto* found = findListBox (*child))
                return found;
        }

        return nullptr;
    }

    // The decoded pictures the list page shows, at their decoded sizes: the
    // banners of the rows in view, the menu icon, the avatar as received, and
    // the start page's background, which the page keeps.
    void countPicturesOnScreen (MainLayoutComponent& layout, StallFigures& figures)
    {
        const auto& database = *VYXHubDatabase::getInstance();
        auto* list = findListBox (layout);
        const auto* plugins = database.getCategoryEntries ("plugins");
        const auto* demos = database.getCategoryEntries ("demos");

        if (list == nullptr || plugins == nullptr || demos == nullptr)
            return;

        // The list's rows: owned items (or a notice), a header, the demos.
        std::vector<int> rows (plugins->begin(), plugins->end());

        if (plugins->empty())
            rows.push_back (-1);

        if (! demos->empty())
            rows.push_back (-1);

        rows.insert (rows.end(), demos->begin(), demos->end());

        auto banners = 0;

        for (int row = 0; row < (int) rows.size(); ++row)
        {
            if (rows[(size_t) row] < 0 || ! list->getRowPosition (row, true).intersects (list->getLocalBounds()))
                continue;

            figures.pictureBytes += bytesOf (database.getEntryImage (rows[(size_t) row]));
            ++banners;
        }

        const auto avatarBytes = standin::getStandInAvatarPicture();
        const auto avatar = juce::ImageFileFormat::loadFrom (avatarBytes.data(), avatarBytes.size());
        const auto picture = WelcomeComponent::builtInPicture();
        const auto background = juce::ImageCache::getFromMemory (picture.data, (int) picture.size);

        figures.pictureBytes += bytesOf (ui::getMenuIcon()) + bytesOf (avatar) + bytesOf (background);
        figures.pictures = juce::String (banners) + " banners, menu icon, avatar " + juce::String (avatar.getWidth())
                           + "x" + juce::String (avatar.getHeight()) + ", start background "
                           + juce::String (background.getWidth()) + "x" + juce::String (background.getHeight());
    }

    class RecordingAlerts final
    {
    public:
        void add (const juce::String& message)
        {
            const std::lock_guard<std::mutex> guard (lock);
            messages.add (message);
        }

        juce::StringArray get() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return messages;
        }

    private:
        mutable std::mutex lock;
        juce::StringArray messages;
    };

    // The real layout in a window of its own, on the message thread: the pass
    // it starts and the fade to the list, passes with the list shown, and
    // three downloads at once whose progress the list shows row by row.
    std::optional<StallFigures> measureStalls (int passes, int downloadRounds)
    {
        bench::ScopedCountingLauncher launcher;
        RecordingAlerts alerts;
        bench::StallMeter meter;
        std::unique_ptr<juce::DocumentWindow> window;
        MainLayoutComponent* layout = nullptr;
        std::unique_ptr<hub::DownloaderConnection> downloads;
        StallFigures figures;

        bench::onMessageThread (
            [&]
            {
                // As the hub does it: its display prepared, the window on
                // the screen first.
                ui::prepareX11Display();
                window = std::make_unique<juce::DocumentWindow> ("Quillon Bench Layout", juce::Colours::lightgrey,
                                                                 juce::DocumentWindow::closeButton, false);
                window->setUsingNativeTitleBar (true);
                window->centreWithSize (MainLayoutComponent::width, MainLayoutComponent::height);
                window->addToDesktop (window->getDesktopWindowStyleFlags());
                window->setVisible (true);
                layout = new MainLayoutComponent();
                layout->setAlertPresenter ([&alerts] (const juce::String&, const juce::String& message)
                                           { alerts.add (message); });
                window->setContentOwned (layout, true);
                downloads = std::make_unique<hub::DownloaderConnection> (
                    [layout] (const juce::String& title, const juce::String& message)
                    { layout->presentAlert (title, message); });
                meter.begin();
            });

        const auto listSettled = [&]
        {
            auto settled = false;
            bench::onMessageThread (
                [&]
                {
                    settled = ! layout->getPageStack().empty()
                              && layout->getPageStack().back()->getName() == ui::pageNames::productList
                              && ! juce::Desktop::getInstance().getAnimator().isAnimating()
                              && ! VYXHubDatabase::getInstance()->isBusy();
                });
            return settled;
        };

        const auto finish = [&] (std::optional<StallFigures> result)
        {
            bench::onMessageThread (
                [&]
                {
                    meter.end();
                    downloads.reset();
                    window.reset();
                });
            return result;
        };

        if (! bench::waitUntil (listSettled, listTimeoutMs))
        {
            std::printf ("the layout did not show the product list\n");
            return finish (std::nullopt);
        }

        juce::Thread::sleep (100);
        bench::onMessageThread ([&] { figures.firstPassMs = meter.end(); });

        for (int pass = 0; pass < passes; ++pass)
        {
            bench::onMessageThread (
                [&]
                {
                    meter.begin();
                    VYXHubDatabase::getInstance()->startRefresh();
                });

            if (! bench::waitUntil (listSettled, listTimeoutMs))
            {
                std::printf ("a pass did not end\n");
                return finish (std::nullopt);
            }

            juce::Thread::sleep (100);
            bench::onMessageThread ([&] { figures.passMs.push_back (meter.end()); });
        }

        bench::onMessageThread ([&] { countPicturesOnScreen (*layout, figures); });

        const auto& titles = bench::HubFixture::largeDownloadTitles();
        std::vector<double> roundSeconds;

        for (int round = 0; round < downloadRounds; ++round)
        {
            const auto start = Clock::now();
            auto started = true;

            bench::onMessageThread (
                [&]
                {
                    meter.begin();
                    auto* downloader = VYXHubDownloader::getInstance();

                    for (const auto& title : titles)
                    {
                        auto* item = downloader->addDownload (title);
                        started = started && item != nullptr && item->start (downloader);
                    }
                });

            const auto allEnded = [&]
            {
                auto ended = true;
                bench::onMessageThread (
                    [&]
                    {
                        for (const auto& title : titles)
                        {
                            const auto* item = VYXHubDownloader::getInstance()->findItem (title.toStdString());
                            ended = ended && item != nullptr
                                    && (item->getState() == DownloadItem::Completed
                                        || item->getState() == DownloadItem::Failed);
                        }
                    });
                return ended;
            };

            if (! started || ! bench::waitUntil (allEnded, 600000))
            {
                std::printf ("the downloads did not start or end\n");
                return finish (std::nullopt);
            }

            roundSeconds.push_back (bench::secondsSince (start));
            juce::Thread::sleep (100);
            std::vector<juce::File> files;

            bench::onMessageThread (
                [&]
                {
                    figures.downloadsMs.push_back (meter.end());
                    auto* downloader = VYXHubDownloader::getInstance();

                    for (const auto& title : titles)
                    {
                        if (const auto* item = downloader->findItem (title.toStdString()))
                            files.push_back (item->destination);

                        downloader->removeItem (title);
                    }

                    layout->getBroadcaster().sendActionMessage ("databaseupdate");
                });

            for (const auto& file : files)
                file.deleteFile();

            if (! alerts.get().isEmpty())
            {
                std::printf ("the downloads failed: %s\n", alerts.get().joinIntoString ("; ").toRawUTF8());
                return finish (std::nullopt);
            }
        }

        figures.downloadSeconds = bench::median (roundSeconds);
        return finish (figures);
    }

    juce::String joined (const std::vector<double>& values)
    {
        juce::StringArray texts;

        for (const auto value : values)
            texts.add (juce::String (value, 1));

        return texts.joinIntoString (" ");
    }

    int runHubBench (const juce::File& home, int runs, juce::int64 downloadBytes)
    {
        std::printf ("hub_bench: %d runs, downloads of %.0f MB, in %s\n", runs, (double) downloadBytes / 1.0e6,
                     home.getFullPathName().toRawUTF8());

        bench::HubFixture fixture (home, downloadBytes);

        if (! fixture.isReady())
            return 1;

        std::printf ("start of the programs, interleaved:\n");
        const auto windows = measureWindows (runs);

        if (! windows.has_value())
            return 1;

        std::printf ("parts of a first pass, each in a process of its own:\n");
        const auto shares = measurePassParts (runs);

        if (! shares.has_value())
            return 1;

        std::printf ("  network %.2f ms, detection %.2f ms, feed %.2f ms\n", shares->networkMs, shares->detectionMs,
                     shares->feedMs);

        std::printf ("stalls of the message thread, the layout in a window:\n");
        const auto stalls = measureStalls (runs, 3);

        if (! stalls.has_value())
            return 1;

        std::printf ("  first pass %.1f ms; passes %s ms; downloads %s ms (%.2f s a round)\n", stalls->firstPassMs,
                     joined (stalls->passMs).toRawUTF8(), joined (stalls->downloadsMs).toRawUTF8(),
                     stalls->downloadSeconds);
        std::printf ("  pictures on the screen: %s, %.1f MB\n", stalls->pictures.toRawUTF8(),
                     (double) stalls->pictureBytes / 1.0e6);

        const auto list = bench::median (windows->hubList);
        const auto minimalResident = bench::median (windows->minimalResident);

        bench::printTableRow ({ "start to first paint (hub vs minimal window)", bench::median (windows->hubFirstPaint),
                                "ms", bench::median (windows->minimalFirstPaint), "<= 1.05",
                                bench::median (windows->firstPaintRatios) });
        bench::printTableRow ({ "  the same vs minimal window loading libcpprest",
                                bench::median (windows->hubFirstPaint),
                                "ms",
                                bench::median (windows->linkedFirstPaint),
                                {},
                                bench::median (windows->linkedRatios) });
        const auto firstPaint = bench::median (windows->hubListFirstPaint);
        const auto startPage = bench::median (windows->hubStartPage);
        const auto untilFade = bench::median (windows->hubFade);

        bench::printTableRow ({ "start to product list shown (signed in)", list, "ms", std::nullopt, {} });
        bench::printTableRow ({ "  share: window painted", firstPaint, "ms", list, {} });
        bench::printTableRow ({ "  share: layout built, start page drawn", startPage, "ms", list, {} });
        bench::printTableRow ({ "  share: pass until the fade begins", untilFade, "ms", list, {} });
        bench::printTableRow ({ "    of it: network (account, feed)", shares->networkMs, "ms", list, {} });
        bench::printTableRow ({ "    of it: detection of installations", shares->detectionMs, "ms", list, {} });
        bench::printTableRow ({ "    of it: feed (parse, pair)", shares->feedMs, "ms", list, {} });
        bench::printTableRow (
            { "  share: fade to the list", list - firstPaint - startPage - untilFade, "ms", list, {} });
        bench::printTableRow ({ "resident memory, list shown (vs minimal + pictures)",
                                bench::median (windows->hubResident) / 1.0e6, "MB",
                                (minimalResident + (double) stalls->pictureBytes) / 1.0e6, "<= 1.5" });
        bench::printTableRow (
            { "longest stall, first pass and fade to the list", stalls->firstPassMs, "ms", std::nullopt, "<= 50" });
        bench::printTableRow ({ "longest stall, a pass with the list shown", bench::median (stalls->passMs), "ms",
                                std::nullopt, "<= 50" });
        bench::printTableRow (
            { "longest stall, three downloads", bench::median (stalls->downloadsMs), "ms", std::nullopt, "<= 50" });
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == passPartsMode)
        return measurePassPartsOnce();

    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 11;
    const auto downloadBytes = (juce::int64) (argc > 2 ? std::max (1, std::atoi (argv[2])) : 300) * 1000 * 1000;

    return bench::runInTemporaryHome ("quillon-hub-bench",
                                      [&] (const juce::File& home) { return runHubBench (home, runs, downloadBytes); });
}
