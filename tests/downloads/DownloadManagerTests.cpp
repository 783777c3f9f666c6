// The download manager against the stand-in update service over loopback,
// with real archives and the recording launcher.
#include "hub/downloads/FinishedDownload.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "platform/SystemFolders.h"
#include "services/update/StandInInstallers.h"
#include "services/update/UpdateStandIn.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/support/ActionRecorder.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>

#include <sys/stat.h>

using testing_support::makeZip;
using testing_support::runOnMessageThread;
using testing_support::waitUntil;

namespace
{
    // Executable bytes for the name. Tests rely on different names giving different bytes, because
    // launches are matched back to their program by reading the file.
    std::string program (const std::string& name)
    {
        return standin::makeFakeExecutable (name);
    }

    // The argument list the launcher is expected to record when a file is started. It is built by
    // the same platform helper with the same path check, so the expectation matches the machine
    // the tests run on.
    juce::StringArray startOf (const juce::File& file)
    {
        return platform::argumentsToStartFile (file, platform::isProgramOnPath ("wine"));
    }

    // The launch expected when a folder is shown to the user instead of a file started.
    juce::StringArray openingOf (const juce::File& folder)
    {
        return { "xdg-open", folder.getFullPathName() };
    }
}

// Each test gets a loopback server with the update service's routes, a /held/ route it controls,
// and a fresh manager. The manager's feed lookup and alert sink point back into this fixture. feed
// and alerts are guarded by lock because the test thread and the manager both touch them.
class DownloadManager : public ::testing::Test
{
protected:
    DownloadManager()
    {
        // Port 0 lets the system choose a free port. The result is only checked in SetUp, where a
        // failed ASSERT stops the test.
        started = server.start (0);
        standIn.install (server);

        // Requests under /held/ block until released is set or sleepUnlessStopping returns false,
        // so a test can keep a download running as long as it needs.
        server.routePrefix ("GET", "/held/",
                            [this] (const standin::Request& request)
                            {
                                while (! released && server.sleepUnlessStopping (5))
                                {
                                }

                                // However the wait ends, the body is the same program bytes, sent
                                // as binary.
                                return standin::Response::text (200, heldBody (request), "application/octet-stream");
                            });

        startRun();
    }

    ~DownloadManager() override
    {
        // Reset on the message thread, where the manager is made and used, before the server and
        // the other members are destroyed.
        runOnMessageThread ([this] { manager.reset(); });
    }

    void SetUp() override
    {
        // Stops each test here if the server did not start, before anything is requested from it.
        ASSERT_TRUE (started);

        // Shared by every download of the process, so emptied for each test.
        hub::prepareExtractionFolder().deleteRecursively();
    }

    // A new manager, as each run of the hub has.
    void startRun()
    {
        runOnMessageThread (
            [this]
            {
                // The old manager goes first, so only the new one is listening to messages and
                // reading the feed after this.
                manager.reset();
                manager = testing_support::makeManager (downloads);
                // Every broadcast message is recorded; tests count them by name, such as
                // download_completed.
                manager->broadcaster.addActionListener (&messages);
                // The manager asks the fixture for an address by title, so list and offer decide
                // what each title downloads.
                manager->setFeedLookup ([this] (const juce::String& title) { return lookUp (title); });
                // Alerts are kept as "title / message" strings, the form the tests compare
                // against.
                manager->setAlertSink (
                    [this] (const juce::String& title, const juce::String& message)
                    {
                        const std::lock_guard<std::mutex> guard (lock);
                        alerts.push_back (title + " / " + message);
                    });
            });
    }

    // The held body ignores the request and is always the same.
    std::string heldBody (const standin::Request&) const { return program ("held"); }

    hub::InstallerSource lookUp (const juce::String& title)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Keys are lowercased here and in list, so asking for Quorin finds what was listed as
        // QUORIN. An unlisted title yields a default-constructed source.
        const auto found = feed.find (title.toLowerCase());
        return found != feed.end() ? found->second : hub::InstallerSource {};
    }

    void list (const juce::String& title, const juce::String& address, const juce::String& length)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Replaces any earlier entry for the same title regardless of case. The length is text and
        // may be empty to announce none.
        feed[title.toLowerCase()] = { address, length };
    }

    // Serves the file and lists it under the title with its true length.
    void offer (const juce::String& title, const std::string& fileName, const std::string& bytes)
    {
        standIn.setFile (fileName, bytes);
        // The length is the byte count as text: a 1234-byte archive lists "1234". A failing-check
        // case changes this by one to make it disagree.
        list (title, standIn.getFileUrl (fileName), juce::String (bytes.size()));
    }

    // addDownload and start, as the list page does.
    DownloadItem* request (const juce::String& title)
    {
        DownloadItem* item = nullptr;

        // Runs on the message thread. A null item or a failed start is recorded as a test failure,
        // but the item is still returned, and waitForState rejects a null one.
        runOnMessageThread (
            [&]
            {
                item = manager->addDownload (title);
                EXPECT_NE (item, nullptr);

                if (item != nullptr)
                {
                    EXPECT_TRUE (item->start (manager.get()));
                }
            });

        return item;
    }

    // Read on the message thread: a delivery that set the state has then
    // posted its messages too, so a flush afterwards lets them arrive.
    static bool waitForState (const DownloadItem* item, int state)
    {
        // Polls until the state matches or waitUntil gives up; a null item gives false at once.
        return item != nullptr && waitUntil ([item, state] {
                   auto reached = false;
                   // Each poll hops to the message thread, so the state is read where deliveries
                   // set it.
                   runOnMessageThread ([&] { reached = item->getState() == state; });
                   return reached;
               });
    }

    // Lets everything posted so far arrive.
    static void flush()
    {
        // An empty closure on the message thread returns only after everything queued before it
        // has run.
        runOnMessageThread ([] {});
    }

    std::vector<juce::String> getAlerts() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return alerts;
    }

    juce::File extraction() const { return hub::prepareExtractionFolder(); }

    // The folder of its own that the one archive unpacked so far went into.
    juce::File unpacked() const
    {
        const auto folders = extraction().findChildFiles (juce::File::findDirectories, false);
        // Only direct subfolders count. Zero or several give a default File, which tests compare
        // against to mean nothing, or too much, was unpacked.
        return folders.size() == 1 ? folders.getFirst() : juce::File();
    }

    testing_support::TemporaryFolder folder;
    // Inside the temporary folder, so downloads are removed with it.
    const juce::File downloads = folder / "Downloads";
    // Collects the launches the code under test asks for; tests read it with getLaunches and empty
    // it with clear between cases.
    testing_support::RecordingLauncher launcher;
    testing_support::ActionRecorder messages;

    standin::HttpServer server;
    standin::UpdateStandIn standIn;
    bool started = false;
    // Atomic because the held route reads it on a server thread while the test sets it.
    std::atomic<bool> released { false };

    // Mutable so the const getters can lock it.
    mutable std::mutex lock;
    std::map<juce::String, hub::InstallerSource> feed;
    std::vector<juce::String> alerts;

    // Declared last, so it would be destroyed first anyway; the destructor still resets it
    // explicitly on the message thread.
    std::unique_ptr<VYXHubDownloader> manager;
};

// Each case serves an archive under its own title. It then checks which installers started,
// whether the folder was shown, what stayed on disk and which alerts came. The counters carry over
// between cases.
TEST_F (DownloadManager, ArchivesAreUnpackedAndEveryInstallerStarted)
{
    // Two .exe entries, one nested, plus a text file: only the executables should start, in
    // archive order.
    const auto twoInstallers = makeZip ({ { "Setup.exe", program ("setup") },
                                          { "docs/readme.txt", "Read me.\n" },
                                          { "extras/Redistributables.exe", program ("redist") } });

    // Data that inflate still reads, but not the recorded ones.
    auto wrongChecksum = twoInstallers;
    // The first central directory record. At offset 16 the ZIP format keeps that entry's CRC-32,
    // whose lowest bit is flipped so the data still inflates but no longer matches.
    const auto directory = wrongChecksum.find ("PK\x01\x02");
    ASSERT_NE (directory, std::string::npos);
    wrongChecksum[directory + 16] = (char) (wrongChecksum[directory + 16] ^ 0x01);

    auto corruptedData = twoInstallers;
    corruptedData[45] = (char) (corruptedData[45] ^ 0x5a);   // inside the first entry's data

    testing_support::TemporaryFolder linkFolder;
    // A zip whose Setup.exe is a symbolic link to a system file. The zip tool stores the link
    // itself (--symlinks) under its bare name (-j).
    const auto link = linkFolder / "Setup.exe";
    ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (link, true));
    testing_support::runAndReadOutput (
        { "zip", "-q", "--symlinks", "-j", (linkFolder / "link.zip").getFullPathName(), link.getFullPathName() });
    const auto linkArchive = testing_support::readBytes (linkFolder / "link.zip");
    // An empty read means the zip tool failed or is missing, and the case cannot be built.
    ASSERT_FALSE (linkArchive.empty()) << "zip made no archive";

    const struct
    {
        const char* name;
        std::string archive;
        std::vector<const char*> started;   // paths in the archive's own folder, in order
        // Shown instead of starting anything. An empty archive, or one whose only program is
        // SETUP.EXE in capitals, is still unpacked and has its folder shown.
        bool folderOpened;
    } cases[] = {
        { "two installers, one in a folder", twoInstallers, { "Setup.exe", "extras/Redistributables.exe" }, false },
        { "no installer", makeZip ({ { "readme.txt", "Read me.\n" } }), {}, true },
        { "installer in capitals", makeZip ({ { "SETUP.EXE", program ("setup") } }), {}, true },
        { "no entries", makeZip ({}), {}, true },
        { "cut off", twoInstallers.substr (0, twoInstallers.size() / 2), {}, false },
        { "wrong checksum", wrongChecksum, {}, false },
        { "corrupted data", corruptedData, {}, false },
        { "symbolic link", linkArchive, {}, false },
        { "leaves the folder", makeZip ({ { "../Escape.exe", program ("escape") } }), {}, false },
        { "absolute path", makeZip ({ { "/tmp/Escape.exe", program ("escape") } }), {}, false },
    };

    // download_completed messages expected so far; refused cases add none.
    auto completed = 0;
    // Each refused case adds exactly one alert, so this is their running count.
    size_t alertsSoFar = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        launcher.clear();
        // Each case starts with no launches and an empty extraction folder, so unpacked() sees
        // only this case's folder.
        extraction().deleteRecursively();

        const juce::String title (c.name);
        // Every case serves the same file name, Installer.zip, under a new title.
        offer (title, "Installer.zip", c.archive);
        auto* item = request (title);
        // A refused archive started nothing: it ends as a failed download.
        const auto refused = c.started.empty() && ! c.folderOpened;
        ASSERT_TRUE (waitForState (item, refused ? DownloadItem::Failed : DownloadItem::Completed));
        // Lets the completion message and alert posted with the final state arrive before they are
        // counted.
        flush();

        std::vector<juce::StringArray> expected;

        // Launches are expected in the listed order, followed by the folder opening if there is
        // one.
        for (const auto* path : c.started)
            expected.push_back (startOf (unpacked().getChildFile (path)));

        if (c.folderOpened)
            expected.push_back (openingOf (unpacked()));

        EXPECT_EQ (launcher.getLaunches(), expected);
        // A refused case expects no launches and so no child. Every accepted case expects exactly
        // its own folder.
        EXPECT_EQ (extraction().getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                   expected.empty() ? 0 : 1)
            << "a refused archive leaves nothing";
        EXPECT_FALSE (item->destination.exists()) << "the archive is deleted in every case";
        // The pre-increment counts only accepted cases. The first four cases bring the count to 4,
        // and it stays 4 through every refused case after them.
        EXPECT_EQ (messages.count ("download_completed"), refused ? completed : ++completed);
        alertsSoFar += refused ? 1 : 0;
        // All six refused cases end with six copies of this exact text.
        EXPECT_EQ (getAlerts(), std::vector<juce::String> (alertsSoFar, "Error / Cannot download the file"));
        // Neither escaping entry may land beside the extraction folder or at its absolute path,
        // and the link must not have been recreated as a link.
        EXPECT_FALSE (extraction().getSiblingFile ("Escape.exe").exists());
        EXPECT_FALSE (juce::File ("/tmp/Escape.exe").exists());
        EXPECT_FALSE (unpacked().getChildFile ("Setup.exe").isSymbolicLink());

        // Only the user can reach what was unpacked.
        for (const auto& reached : { extraction(), unpacked() })
        {
            struct stat info
            {};

            // unpacked() is a default File when nothing or several folders were made, and then
            // there is nothing to check.
            if (reached != juce::File())
            {
                // lstat, so a link is examined as itself, not as what it points to.
                ASSERT_EQ (::lstat (reached.getFullPathName().toRawUTF8(), &info), 0);
                // Only the permission bits are compared: 0700 is read, write and search for the
                // owner alone.
                EXPECT_EQ (info.st_mode & 0777, 0700u);
            }
        }
    }

    // The extraction folder is a fixed child of the user's temporary folder.
    EXPECT_EQ (extraction(), platform::getUserTemporaryFolder().getChildFile ("com.velm.qjv"));
}

// Three runs request one product in different case. Each run's copy replaces the last, so exactly
// one subfolder exists after every run.
TEST_F (DownloadManager, AProductDownloadedInEachRunLeavesOneUnpackedCopy)
{
    // The key is the title, without regard to case.
    for (const auto* title : { "QUORIN", "Quorin", "quorin" })
    {
        SCOPED_TRACE (title);
        // A new manager per title, as a fresh hub run would have.
        startRun();
        launcher.clear();
        const auto setup = program (title);
        offer (title, "QUORIN_Setup.zip", makeZip ({ { "Setup.exe", setup }, { "data.bin", "data" } }));

        ASSERT_TRUE (waitForState (request (title), DownloadItem::Completed));
        flush();

        ASSERT_NE (unpacked(), juce::File());
        EXPECT_EQ (launcher.getLaunches(),
                   (std::vector<juce::StringArray> { startOf (unpacked().getChildFile ("Setup.exe")) }));
        // The bytes differ per title, which shows the folder holds this run's installer, not an
        // earlier one.
        EXPECT_EQ (testing_support::readBytes (unpacked().getChildFile ("Setup.exe")), setup);
    }
}

TEST_F (DownloadManager, EachProductIsUnpackedUnderItsOwnKey)
{
    // Each folder is named after its product, and a later run that downloads
    // one product again replaces that product's copy only.
    const auto folderStarting = [this] (const std::string& setup)
    {
        // Takes the last argument of each launch as the started file. It returns the folder of the
        // one whose bytes equal setup, or a default File when none does.
        for (const auto& launch : launcher.getLaunches())
            if (const juce::File file (launch[launch.size() - 1]); testing_support::readBytes (file) == setup)
                return file.getParentDirectory();

        return juce::File();
    };

    const auto download = [this] (const juce::String& title, const std::string& setup)
    {
        offer (title, title.toStdString() + "_Setup.zip", makeZip ({ { "Setup.exe", setup } }));
        EXPECT_TRUE (waitForState (request (title), DownloadItem::Completed));
        flush();
    };

    std::map<juce::String, juce::File> firstRun;

    // Two products in one run; each folder name must begin with the lowercased title and a dot.
    for (const juce::String title : { "Quorin", "Brasso" })
    {
        download (title, program (title.toStdString()));
        firstRun[title] = folderStarting (program (title.toStdString()));
        EXPECT_TRUE (firstRun[title].getFileName().startsWith (title.toLowerCase() + "."))
            << firstRun[title].getFullPathName();
    }

    startRun();
    // Different bytes this time, so the new folder can be told apart from the first run's.
    download ("Quorin", program ("Quorin again"));

    EXPECT_TRUE (folderStarting (program ("Quorin again")).isDirectory());
    EXPECT_FALSE (firstRun["Quorin"].exists()) << "its earlier copy goes";
    EXPECT_TRUE (firstRun["Brasso"].isDirectory()) << "another product's copy was taken for an earlier one";
}

// None of these is a .zip in lowercase: Setup.ZIP is a real archive and still is not unpacked.
// Each is stored under its own name, and nothing is launched or unpacked.
TEST_F (DownloadManager, OtherFilesAreKeptUnopened)
{
    const struct
    {
        const char* fileName;
        std::string bytes;
    } cases[] = {
        { "Setup.exe", program ("setup") },
        { "Setup.ZIP", makeZip ({ { "Setup.exe", program ("setup") } }) },
        { "Setup", program ("setup") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // Title and served file name are one string, so the stored name can be checked directly.
        offer (c.fileName, c.fileName, c.bytes);
        auto* item = request (c.fileName);
        ASSERT_TRUE (waitForState (item, DownloadItem::Completed));

        EXPECT_EQ (testing_support::readBytes (downloads.getChildFile (c.fileName)), c.bytes);
    }

    EXPECT_TRUE (launcher.getLaunches().empty());
    EXPECT_EQ (extraction().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (DownloadManager, LargeFilesAreShownAndKeptNotUnpacked)
{
    // Sparse files: the size rule is about the file, not the transfer.
    const struct
    {
        juce::int64 size;
        hub::FinishedDownloadOutcome outcome;
        bool kept;
    } cases[] = {
        { 4'200'000'001, hub::FinishedDownloadOutcome::shownAsTooLarge, true },
        { 4'200'000'000, hub::FinishedDownloadOutcome::archiveDamaged, false },   // unpacked: zeros are no archive
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        launcher.clear();
        const auto file = folder / "Large.zip";
        ASSERT_TRUE (file.create());
        // resize_file grows the empty file to the size, filled with zeros.
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) c.size);

        hub::UnpackRun run;
        // Called directly with a fresh UnpackRun, without the manager or the server.
        EXPECT_EQ (hub::handleFinishedDownload (file, extraction(), "Large", run, {}), c.outcome);
        EXPECT_EQ (file.exists(), c.kept);

        // A kept file has its containing folder, the test's temporary folder, shown.
        const auto expected =
            c.kept ? std::vector<juce::StringArray> { openingOf (folder.get()) } : std::vector<juce::StringArray> {};
        EXPECT_EQ (launcher.getLaunches(), expected);
        // Removed so the next case creates Large.zip anew.
        file.deleteFile();
    }
}

TEST_F (DownloadManager, AKeyIsRequestedOnceUnlessItsDownloadFailed)
{
    // The held route with no length keeps this download running until released is set.
    list ("QUORIN", juce::String (server.getRootUrl()) + "held/QUORIN_Setup.exe", {});
    auto* running = request ("QUORIN");
    ASSERT_NE (running, nullptr);

    runOnMessageThread (
        [&]
        {
            // A request for the same title in other case is refused while the first runs, and
            // findItem also ignores case.
            EXPECT_EQ (manager->addDownload ("quorin"), nullptr) << "running";
            EXPECT_EQ (manager->findItem ("Quorin"), running);
        });

    released = true;
    ASSERT_TRUE (waitForState (running, DownloadItem::Completed));
    // Still refused once it has completed.
    runOnMessageThread ([&] { EXPECT_EQ (manager->addDownload ("Quorin"), nullptr) << "completed"; });

    // A failed item is replaced by the next request.
    list ("U4", juce::String (standIn.getFileUrl ("No_Such_Setup.zip")), {});
    auto* failing = request ("U4");
    ASSERT_TRUE (waitForState (failing, DownloadItem::Failed));
    flush();
    EXPECT_EQ (getAlerts(), (std::vector<juce::String> { "Error / Cannot download the file" }));

    // Offering the file now lets the replacement succeed, though it is never started here.
    offer ("U4", "U4_Setup.exe", program ("u4"));

    runOnMessageThread (
        [&]
        {
            auto* replacement = manager->addDownload ("u4");
            ASSERT_NE (replacement, nullptr);
            // addDownload only adds the item; it stays Idle until started.
            EXPECT_EQ (replacement->getState(), DownloadItem::Idle);
            EXPECT_EQ (manager->findItem ("U4"), replacement);

            // removeItem affects only its own key; the completed QUORIN item stays.
            manager->removeItem ("U4");
            EXPECT_EQ (manager->findItem ("U4"), nullptr);
            EXPECT_EQ (manager->findItem ("QUORIN"), running);
        });
}

// Each case fails after the download starts: an error status, a body that disagrees with the
// listed length, or a refused connection. Each must add one alert and leave neither the file nor a
// .part file.
TEST_F (DownloadManager, InstallersThatFailTheirChecksAreNotKept)
{
    const auto archive = makeZip ({ { "Setup.exe", program ("setup") } });
    standIn.setFile ("Setup.zip", archive);
    const juce::String url (standIn.getFileUrl ("Setup.zip"));

    // Answers 500 with an HTML page, so an error body must not be kept as the installer.
    server.route ("GET", "/broken/Setup.zip",
                  [] (const standin::Request&)
                  { return standin::Response::text (500, "<html>Error</html>", "text/html"); });

    const struct
    {
        const char* name;
        juce::String address;
        juce::String length;
    } cases[] = {
        { "404 page", juce::String (standIn.getFileUrl ("Missing.zip")), {} },
        { "500 page", juce::String (server.getRootUrl()) + "broken/Setup.zip", {} },
        { "longer than announced", url, juce::String (archive.size() - 1) },
        { "shorter than announced", url, juce::String (archive.size() + 1) },
        { "nothing listening", "http://127.0.0.1:1/Setup.zip", {} },
    };

    // One alert is expected per case, cumulatively.
    auto expectedAlerts = 0u;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        list (c.name, c.address, c.length);
        auto* item = request (c.name);
        ASSERT_TRUE (waitForState (item, DownloadItem::Failed));
        flush();

        EXPECT_EQ (getAlerts().size(), ++expectedAlerts);
        // Every case's file would be named Setup.zip; neither it nor a partial file may remain.
        EXPECT_FALSE (downloads.getChildFile ("Setup.zip").exists());
        EXPECT_EQ (testing_support::countPartFiles (downloads), 0);
    }

    EXPECT_TRUE (launcher.getLaunches().empty());
    EXPECT_EQ (messages.count ("download_completed"), 0);
}

// start must return false and leave the item Idle for an address it does not allow. Nothing is
// written and no alert is raised.
TEST_F (DownloadManager, AnAddressThatIsNotAllowedNeverStarts)
{
    const struct
    {
        const char* name;
        juce::String address;
    } cases[] = {
        { "plain HTTP from another machine", "http://192.0.2.10/downloads/Setup.zip" },
        { "not in the feed", {} },
        { "a local file", "file:///etc/hostname" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        list (c.name, c.address, {});

        runOnMessageThread (
            [&]
            {
                auto* item = manager->addDownload (c.name);
                ASSERT_NE (item, nullptr);
                EXPECT_FALSE (item->start (manager.get()));
                EXPECT_EQ (item->getState(), DownloadItem::Idle);
                // Removed so each case leaves no item behind.
                manager->removeItem (c.name);
            });
    }

    flush();
    EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (getAlerts().empty()) << "the callers report a failed start";
}

// The destination is fixed when the item is created, before any transfer. It is the last path
// segment without its query, or download when there is none or it would leave the folder.
TEST_F (DownloadManager, TheFileIsNamedAfterTheAddressWithoutItsQuery)
{
    const auto root = juce::String (server.getRootUrl());

    const struct
    {
        juce::String address;
        const char* fileName;
    } cases[] = {
        { root + "downloads/QUORIN_Setup.zip?token=abc&v=2", "QUORIN_Setup.zip" },
        { "QUORIN_Setup.zip", "QUORIN_Setup.zip" },
        { root + "downloads/", "download" },
        { root + "downloads/..%2F..%2FEscape.zip", "download" },
        { {}, "download" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        list ("QUORIN", c.address, {});
        runOnMessageThread (
            [&]
            {
                // createItem only, so no transfer happens for these addresses.
                auto* item = manager->createItem ("QUORIN");
                EXPECT_EQ (item->destination, downloads.getChildFile (c.fileName));
                manager->removeItem ("QUORIN");
            });
    }

    // The query reaches the server, not the file name.
    const auto archive = makeZip ({ { "QUORIN_Setup.exe", program ("quorin") } });
    standIn.setFile ("QUORIN_Setup.zip", archive);
    // The listed length is the archive's, so the query changes only what the server sees.
    list ("QUORIN", juce::String (standIn.getFileUrl ("QUORIN_Setup.zip")) + "?token=abc",
          juce::String (archive.size()));
    ASSERT_TRUE (waitForState (request ("QUORIN"), DownloadItem::Completed));
    // The single installer starts from the unpacked folder, showing that the query-free .zip name
    // was recognised as an archive.
    EXPECT_EQ (launcher.getLaunches(),
               (std::vector<juce::StringArray> { startOf (unpacked().getChildFile ("QUORIN_Setup.exe")) }));
}

// Two downloads finish while this closure holds the message thread. One deliverFinishedDownloads
// call completes both, and the deliveries each had queued then find nothing left.
TEST_F (DownloadManager, DownloadsFinishingTogetherAreDeliveredOnce)
{
    offer ("A", "A_Setup.exe", program ("a"));
    offer ("B", "B_Setup.exe", program ("b"));

    runOnMessageThread (
        [&]
        {
            auto* a = manager->addDownload ("A");
            auto* b = manager->addDownload ("B");
            ASSERT_TRUE (a->start (manager.get()));
            ASSERT_TRUE (b->start (manager.get()));

            // Both deliveries wait behind this closure.
            ASSERT_TRUE (waitUntil (
                [a, b] {
                    return a->getState() == DownloadItem::FinishedPending
                           && b->getState() == DownloadItem::FinishedPending;
                }));

            manager->deliverFinishedDownloads();
            EXPECT_EQ (a->getState(), DownloadItem::Completed);
            EXPECT_EQ (b->getState(), DownloadItem::Completed);
        });

    // Two flushes let the queued deliveries run and post whatever they would.
    flush();
    flush();
    EXPECT_EQ (messages.count ("download_completed"), 2) << "the later deliveries find nothing";
}

TEST_F (DownloadManager, AnUnannouncedOrEmptyLengthGivesNegativeProgress)
{
    // Program bytes padded with 200 KiB, so the transfer lasts long enough to report progress.
    const auto body = program ("unannounced") + std::string (200 * 1024, 'x');

    server.route ("GET", "/unannounced/Setup.exe",
                  [body] (const standin::Request&)
                  {
                      standin::Response response;
                      // Without the header, the client learns the length only when the body ends.
                      response.sendContentLength = false;
                      response.producer = [body] (const standin::BodyWriter& write)
                      {
                          write (body.data(), body.size());
                      };
                      return response;
                  });

    list ("Unannounced", juce::String (server.getRootUrl()) + "unannounced/Setup.exe", {});
    // offer lists the length as "0" for the empty body.
    offer ("Empty", "Empty_Setup.exe", {});

    for (const auto* title : { "Unannounced", "Empty" })
    {
        SCOPED_TRACE (title);
        auto* item = request (title);
        ASSERT_TRUE (waitForState (item, DownloadItem::Completed));
        EXPECT_LT (item->getProgress(), 0.0);
    }

    flush();
    EXPECT_GE (messages.count ("download_progress"), 2);
    // Only the unannounced download is stored as Setup.exe, and its whole body arrived despite the
    // missing length.
    EXPECT_EQ (testing_support::readBytes (downloads.getChildFile ("Setup.exe")), body);
}

TEST_F (DownloadManager, TheStandInsOwnInstallersArriveAndStart)
{
    // The first three plug-ins of the default feed: two programs in one
    // archive, a program in a folder, a plain program.
    std::vector<standin::FeedItem> items;

    // The first three Windows items, in feed order.
    for (const auto& item : standIn.getDefaultItems())
        if (item.category == "Windows" && items.size() < 3)
            items.push_back (item);

    ASSERT_EQ (items.size(), 3u);

    for (const auto& item : items)
        list (item.title, item.url, juce::String (item.length));

    // Launches seen before this item, so each item's own launches are the tail of the list.
    size_t seen = 0;

    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE (items[i].title);
        auto* downloadItem = request (items[i].title);
        ASSERT_TRUE (waitForState (downloadItem, DownloadItem::Completed));

        const auto launches = launcher.getLaunches();
        const std::vector<juce::StringArray> launched (launches.begin() + (long) seen, launches.end());
        seen = launches.size();

        // The third item is a plain program: stored, not launched.
        if (i == 2)
        {
            EXPECT_TRUE (launched.empty()) << "a plain program is only stored";
            EXPECT_TRUE (downloadItem->destination.existsAsFile());
            continue;
        }

        // Two launches for the first item's archive, one for the second.
        ASSERT_EQ (launched.size(), i == 0 ? 2u : 1u);

        for (const auto& arguments : launched)
        {
            const juce::File program (arguments[arguments.size() - 1]);
            EXPECT_TRUE (program.isAChildOf (extraction()));
            // Every started file begins with MZ, the start of a Windows executable.
            EXPECT_TRUE (testing_support::readBytes (program).rfind ("MZ", 0) == 0);
        }

        // Each archive is deleted once it is unpacked.
        EXPECT_FALSE (downloadItem->destination.exists());
    }
}
