/*
 * Tests how an installed package is detected and how its uninstaller is found and started, all
 * inside a temporary Wine prefix set through WINEPREFIX. Fixture programs with various version
 * resources are copied either to Setup.exe under the common application data folder or into
 * Program Files/VELM/<folder>. Detection then runs against a small local table or the real
 * catalogue. A record that finds nothing keeps installed false, version N/A and an empty name. A
 * record that finds something takes the key as its name and the version that the deciding file
 * gives. The recording launcher collects what runUninstaller starts, so the last test can compare
 * it.
 */
#include "catalogue/InstalledPackageDatabase.h"
#include "catalogue/UninstallerLookup.h"
#include "platform/Launcher.h"
#include "platform/SystemFolders.h"
#include "tests/catalogue/PeFixtures.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using testing_support::PeFixtures;

namespace
{
    const auto guid = juce::String ("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");

    class CatalogueDetection : public ::testing::Test
    {
    protected:
        // prefix is declared first so that it exists before winePrefix points WINEPREFIX at it.
        testing_support::TemporaryFolder prefix;
        testing_support::ScopedEnvironment winePrefix { "WINEPREFIX", prefix.get().getFullPathName().toStdString() };
        testing_support::RecordingLauncher launcher;
        const PeFixtures& fixtures = PeFixtures::get();

        // A small table of our own for the rows the real one does not have.
        const std::vector<InstallFolderEntry> table {
            { "alpha", "Alpha", guid.toStdString() },
            { "bare" },
            { "twice", "First" },
            { "twice", "Second" },
        };

        // Where a package's Setup.exe is looked for: <common application data>/<folder>/Setup.exe.
        static juce::File setupFile (const juce::String& folder)
        {
            return platform::getCommonApplicationDataFolder().getChildFile (folder).getChildFile ("Setup.exe");
        }

        static juce::File velm (const juce::String& folder, const juce::String& file)
        {
            return platform::getProgramFilesFolder().getChildFile ("VELM").getChildFile (folder).getChildFile (file);
        }

        static void place (const juce::File& source, const juce::File& target)
        {
            ASSERT_TRUE (target.getParentDirectory().createDirectory());
            ASSERT_TRUE (source.copyFileTo (target)) << target.getFullPathName();
        }

        // Runs detection against this fixture's own table rather than the catalogue.
        std::unique_ptr<InstalledPackageDatabase> detect (const juce::String& key) const
        {
            auto record = std::make_unique<InstalledPackageDatabase>();
            record->detect (key, table);
            return record;
        }
    };

    void expectRecord (const InstalledPackageBase& record, bool installed, const juce::String& version,
                       const juce::String& name)
    {
        EXPECT_EQ (record.installed, installed);
        EXPECT_EQ (record.version, version);
        EXPECT_EQ (record.name, name);
    }
}

// The record stays as created for a key missing from the table, a row without a folder name, and a
// row whose files are absent. The real quorin row in an empty prefix behaves the same way.
TEST_F (CatalogueDetection, NothingFoundKeepsTheFreshRecord)
{
    expectRecord (*detect ("unknown"), false, "N/A", "");
    expectRecord (*detect ("bare"), false, "N/A", "");
    expectRecord (*detect ("alpha"), false, "N/A", "");
    expectRecord (*InstalledPackageDatabase::create ("quorin"), false, "N/A", "");
}

TEST_F (CatalogueDetection, WhatTheFirstExistingFileSays)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<juce::File, juce::File>> files;   // fixture, where
        bool installed;
        const char* version;
    } cases[] = {
        { "Setup.exe without a version resource", { { fixtures.noResources, setupFile ("Alpha") } }, true, "" },
        { "Setup.exe gives its file version", { { fixtures.versioned, setupFile ("Alpha") } }, true, "1.2.3.4" },
        { "Setup.exe under a setup GUID", { { fixtures.versioned32, setupFile (guid) } }, true, "3.1.4.1" },
        { "unins000.exe gives its product version",
          { { fixtures.versioned, velm ("Alpha", "unins000.exe") },
            { fixtures.versionedDll, velm ("Alpha", "Alpha.exe") } },
          true,
          "5.6.7.8" },
        { "the program named like its folder gives its file version",
          { { fixtures.versionedDll, velm ("Alpha", "Alpha.exe") } },
          true,
          "9.8.7.6" },
        { "unins000.exe without a fixed-info block",
          { { fixtures.noFixedInfo, velm ("Alpha", "unins000.exe") } },
          true,
          "" },
        { "Setup.exe comes before unins000.exe",
          { { fixtures.versionedDll, setupFile ("Alpha") }, { fixtures.versioned, velm ("Alpha", "unins000.exe") } },
          true,
          "9.8.7.6" },
        { "unreadable unins000.exe ends the search before a later candidate",
          { { fixtures.noResources, velm ("Alpha", "unins000.exe") }, { fixtures.versioned, setupFile (guid) } },
          false,
          "N/A" },
        { "unreadable program ends the search before a later candidate",
          { { fixtures.otherResource, velm ("Alpha", "Alpha.exe") },
            { fixtures.versioned, velm (guid, "unins000.exe") } },
          false,
          "N/A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Deleting the whole prefix gives each case an empty file system.
        platform::getWinePrefix().deleteRecursively();

        for (const auto& [fixture, where] : c.files)
            place (fixture, where);

        expectRecord (*detect ("alpha"), c.installed, c.version, c.installed ? "alpha" : "");
    }
}

TEST_F (CatalogueDetection, FoldersNamedLikeTheFiles)
{
    // A folder where Setup.exe should be still counts as an installation.
    ASSERT_TRUE (setupFile ("Alpha").createDirectory());
    // The version is empty because a folder has no version to read.
    expectRecord (*detect ("alpha"), true, "", "alpha");

    // A folder where unins000.exe should be is unreadable and ends the search.
    platform::getWinePrefix().deleteRecursively();
    ASSERT_TRUE (velm ("Alpha", "unins000.exe").createDirectory());
    place (fixtures.versioned, setupFile (guid));
    expectRecord (*detect ("alpha"), false, "N/A", "");
}

TEST_F (CatalogueDetection, OnlyTheFirstRowOfAKeyIsUsed)
{
    place (fixtures.versioned, setupFile ("Second"));
    // Only the First row of twice is consulted, so files under Second are never seen by detection
    // or by findUninstaller.
    expectRecord (*detect ("twice"), false, "N/A", "");
    EXPECT_EQ (findUninstaller ("twice", table), "");

    place (fixtures.versioned, velm ("Second", "unins000.exe"));
    EXPECT_EQ (findUninstaller ("twice", table), "");

    place (fixtures.versioned, setupFile ("First"));
    expectRecord (*detect ("twice"), true, "1.2.3.4", "twice");
}

TEST_F (CatalogueDetection, RealTableKeysAndSharedFolders)
{
    place (fixtures.versioned, velm ("VELM Pocketry 3 Plugins", "unins000.exe"));

    // Both Pocketry keys name the same folder, so a single unins000.exe there makes both installed
    // with its product version.
    for (const auto* key : { "velmroot.pocketry3.mac.installer", "velmroot.pocketry3.plugins.installer" })
        expectRecord (*InstalledPackageDatabase::create (key), true, "5.6.7.8", key);

    place (fixtures.versioned, setupFile ("QUORIN"));
    expectRecord (*InstalledPackageDatabase::create ("quorin"), true, "1.2.3.4", "quorin");
    // Keys are matched with case, so QUORIN finds no row even though the files exist.
    expectRecord (*InstalledPackageDatabase::create ("QUORIN"), false, "N/A", "");
}

TEST_F (CatalogueDetection, FindsUninstallersInBothPlaces)
{
    EXPECT_EQ (findUninstaller ("alpha", table), "");
    EXPECT_EQ (findUninstaller ("bare", table), "");
    EXPECT_EQ (findUninstaller ("unknown", table), "");

    // A folder named unins000.exe is passed over for the "Uninstall " folder.
    ASSERT_TRUE (velm ("Alpha", "unins000.exe").createDirectory());
    const auto nested = velm ("Alpha", "Uninstall Alpha").getChildFile ("unins000.exe");
    place (fixtures.noResources, nested);
    // A folder in unins000.exe's place is skipped, and the copy in Uninstall <folder> is returned
    // instead.
    EXPECT_EQ (findUninstaller ("alpha", table), nested.getFullPathName());

    // Later candidates are tried when the first has none.
    platform::getWinePrefix().deleteRecursively();
    const auto underGuid = velm (guid, "unins000.exe");
    place (fixtures.noResources, underGuid);
    // With nothing under the folder name, the uninstaller in the GUID folder is returned.
    EXPECT_EQ (findUninstaller ("alpha", table), underGuid.getFullPathName());

    // The plain location comes first.
    const auto plain = velm ("Alpha", "unins000.exe");
    place (fixtures.noResources, plain);
    place (fixtures.noResources, velm ("Alpha", "Uninstall Alpha").getChildFile ("unins000.exe"));
    // When both exist, the plain path wins over the nested one.
    EXPECT_EQ (findUninstaller ("alpha", table), plain.getFullPathName());
}

TEST_F (CatalogueDetection, RunUninstallerStartsOnlyAFoundUninstaller)
{
    // Never found: an empty name starts nothing.
    InstalledPackageDatabase::create ("quorin")->runUninstaller();
    EXPECT_TRUE (launcher.getLaunches().empty());

    // Found through Setup.exe alone: no uninstaller to start.
    place (fixtures.versioned, setupFile ("QUORIN"));
    // Setup.exe alone marks the package installed but gives no uninstaller path.
    const auto setupOnly = InstalledPackageDatabase::create ("quorin");
    ASSERT_TRUE (setupOnly->installed);
    setupOnly->runUninstaller();
    EXPECT_TRUE (launcher.getLaunches().empty());

    // With an uninstaller under a setup GUID of the entry.
    const auto* entry = catalogue::findInstallFolderEntry ("quorin");
    ASSERT_NE (entry, nullptr);
    // Uses the last GUID of the real quorin entry.
    const auto uninstaller = velm (juce::String (entry->back()), "unins000.exe");
    place (fixtures.versioned, uninstaller);
    // The record was created before the uninstaller existed, yet it is launched, so the search
    // happens when runUninstaller is called.
    setupOnly->runUninstaller();

    const auto launches = launcher.getLaunches();
    ASSERT_EQ (launches.size(), 1u);
    // The launch must match what argumentsToStartFile builds for that path. That form depends on
    // whether wine is on PATH, and it ends with the uninstaller's full path.
    EXPECT_EQ (launches[0], platform::argumentsToStartFile (uninstaller, platform::isProgramOnPath ("wine")));
    EXPECT_EQ (launches[0][launches[0].size() - 1], uninstaller.getFullPathName());
}
