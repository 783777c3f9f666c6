/*
 * Prepares what the hub meets when benchmarked: it starts the local account and update services,
 * makes the Windows feed items named in largeDownloadTitles serve large files of the requested
 * size, and exports environment variables that point child processes at those services and at a
 * Wine prefix under home. It then signs in and places versioned executables in that prefix. Every
 * step runs in order inside the constructor. ready becomes true only when the services listen,
 * sign-in succeeds and every file is written. The destructor stops the server.
 */
#include "bench/HubFixture.h"

#include "account/AccountSession.h"
#include "tests/catalogue/PeFixtureBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>

namespace bench
{
    const juce::StringArray& HubFixture::largeDownloadTitles()
    {
        // Built once on first use; titles are matched exactly and case-sensitively against each
        // feed item's title.
        static const juce::StringArray titles { "QUORIN", "Tarquel", "Quorin Extreme" };
        return titles;
    }

    HubFixture::HubFixture (const juce::File& home, juce::int64 largeDownloadBytes)
        : winePrefix (home.getChildFile (".wine"))
    {
        // Returning here leaves ready false and the environment untouched.
        if (! services.start())
        {
            std::printf ("the stand-in services cannot listen\n");
            return;
        }

        auto& updates = services.updates;
        auto items = updates.getDefaultItems();

        for (auto& item : items)
        {
            if (item.category == "Windows" && largeDownloadTitles().contains (juce::String (item.title)))
            {
                // The served file name comes from the title with spaces replaced, so "Quorin
                // Extreme" becomes "Quorin_Extreme_Setup.bin".
                item.url = updates.getLargeFileUrl ((std::uint64_t) largeDownloadBytes,
                                                    juce::String (item.title).replaceCharacter (' ', '_').toStdString()
                                                        + "_Setup.bin");
                // The advertised length is kept equal to the served size, so the feed and the
                // download agree.
                item.length = (std::uint64_t) largeDownloadBytes;
            }
        }

        // items is edited as a local list, so the feed only changes when it is set back here.
        updates.setFeedItems (items);

        const auto runtime = home.getChildFile ("runtime");
        // Mode 0700 keeps the runtime directory owner-only, as XDG_RUNTIME_DIR expects.
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

        ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        ::setenv ("WINEPREFIX", winePrefix.getFullPathName().toRawUTF8(), 1);
        ::setenv ("QUILLON_ACCOUNT_ROOT", services.getRootUrl().c_str(), 1);
        ::setenv ("QUILLON_UPDATE_ROOT", services.getRootUrl().c_str(), 1);
        ::setenv ("QUILLON_NETWORK", "up", 1);
        ::setenv ("LANG", "C", 1);
        ::unsetenv ("LC_ALL");
        ::unsetenv ("LC_MESSAGES");

        // The && short-circuits, so a failed sign-in skips the installation.
        ready = signIn() && install (home.getChildFile ("pe"));
    }

    HubFixture::~HubFixture()
    {
        services.server.stop();
    }

    bool HubFixture::signIn()
    {
        // The process-wide session, as the hub's own: it writes the token
        // file the hub loads at its start.
        auto& session = *AccountSession::getInstance();
        // The state returned here must be handed back with the code, or the session rejects it.
        const auto proof = session.beginSignIn();

        // Success needs the code accepted, the exchange done and the token file actually on disk.
        if (session.setAuthorizationCode (services.accounts.getIssuedCode(), proof.state)
            && session.exchangeAuthorizationCode() && session.getTokenFile().existsAsFile())
            return true;

        std::printf ("signing in with the stand-in account service failed\n");
        return false;
    }

    // RavoLent with its uninstaller, the YW-26 demo as its program and the
    // U4 demo as its setup's copy in ProgramData: each place the detection
    // looks at, each with a version resource to read.
    bool HubFixture::install (const juce::File& workFolder)
    {
        try
        {
            testing_support::PeFixtureBuilder builder (workFolder);
            // One built executable with a version resource is copied to every detection target.
            const auto program = builder.withVersion ("versioned", "1,2,3,4", "5,6,7,8");
            const auto driveC = winePrefix.getChildFile ("drive_c");
            const auto velm = driveC.getChildFile ("Program Files/VELM");

            for (const auto& target :
                 { velm.getChildFile ("RavoLent/unins000.exe"), velm.getChildFile ("YW-26/YW-26.exe"),
                   driveC.getChildFile ("ProgramData/U4/Setup.exe") })
            {
                // Any directory or copy failure throws, and the handler below turns it into a
                // false result.
                if (! target.getParentDirectory().createDirectory() || ! program.copyFileTo (target))
                    throw std::runtime_error ("cannot write " + target.getFullPathName().toStdString());
            }

            // The work folder is removed only after every copy has succeeded.
            workFolder.deleteRecursively();
            return true;
        }
        catch (const std::exception& failure)
        {
            std::printf ("installing in the Wine prefix failed: %s\n", failure.what());
            return false;
        }
    }
}
