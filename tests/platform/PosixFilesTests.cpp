/*
 * Tests platform::removeFolder, makePrivateFolder, openPrivateFolder and isPrivateFolderOfUser
 * against paths and things planted inside temporary folders. Tree builds a small folder with a
 * file and a subfolder, and intact() tells whether a refused removal left both alone. The tests
 * that need a mount make it with ScopedBindMount or ScopedMemoryMount and skip when it could not
 * be made. Tests that change the working folder set it back before their checks.
 */
#include "platform/PosixFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::TemporaryFolder;

namespace
{
    // A folder with a file and a folder in it, each of which must outlive
    // every refused removal.
    struct Tree
    {
        // Each Tree gets a fresh TemporaryFolder, so every case starts from the same contents.
        Tree()
        {
            (folder / "inner").createDirectory();
            (folder / "inner").getChildFile ("kept.txt").replaceWithText ("kept");
            (folder / "beside.txt").replaceWithText ("beside");
        }

        // Reads both files back; a missing file or a changed one gives false.
        bool intact() const
        {
            return (folder / "inner").getChildFile ("kept.txt").loadFileAsString() == "kept"
                   && (folder / "beside.txt").loadFileAsString() == "beside";
        }

        TemporaryFolder folder;
    };
}

TEST (RemoveFolder, PathsThatNameNoFolderOfTheirOwnAreRefused)
{
    const auto before = juce::File::getCurrentWorkingDirectory();

    // Each relative to the tree's top folder.
    for (const auto& [path, absolute] : { std::pair { "", false }, { "inner", false }, { "./inner", false },
                                          { "/inner/..", true }, { "/inner/.", true }, { "/.", true },
                                          { "/inner/", true } })
    {
        // A fresh tree for each path, so a path that did remove something cannot hide what the
        // next one does.
        Tree tree;
        const auto top = tree.folder.get().getFullPathName().toStdString();

        // Run from the tree's own folder, so that a relative path reaches it.
        ASSERT_TRUE (tree.folder.get().setAsCurrentWorkingDirectory());
        // Relative cases are "" or a child reached through the working folder; absolute ones end
        // in "..", "." or "/", e.g. top + "/inner/.." names the top folder itself, so none ends in
        // a plain folder name.
        EXPECT_FALSE (platform::removeFolder (absolute ? top + path : path)) << path;
        before.setAsCurrentWorkingDirectory();

        EXPECT_TRUE (tree.intact()) << "after removing \"" << path << "\"";
    }

    // The root is refused as well.
    EXPECT_FALSE (platform::removeFolder ("/"));

    Tree tree;
    // A plain absolute path to a child is accepted: the child goes with its contents, and its
    // sibling stays.
    EXPECT_TRUE (platform::removeFolder (tree.folder.get().getFullPathName().toStdString() + "/inner"));
    EXPECT_FALSE ((tree.folder / "inner").exists());
    EXPECT_EQ ((tree.folder / "beside.txt").loadFileAsString(), "beside");
}

TEST (EmptyFolder, AFileSystemMountedInsideKeepsItsContentsAndItsMode)
{
    TemporaryFolder outside;
    const auto closed = outside / "closed";
    ASSERT_TRUE (closed.createDirectory());
    ASSERT_TRUE (closed.getChildFile ("keep.txt").replaceWithText ("keep"));
    // 0555 leaves the folder that will be mounted unwritable; the mode is checked after the
    // removals and set back to 0755 at the end.
    ASSERT_EQ (::chmod (closed.getFullPathName().toRawUTF8(), 0555), 0);

    Tree tree;
    const auto mountPoint = tree.folder / "inner";
    // closed is bound over inner, so a walk from the top meets a different file system at inner.
    const testing_support::ScopedBindMount mount (closed, mountPoint);

    if (! mount.isMounted())
        GTEST_SKIP() << "no rights to mount here";

    const auto modeOfClosed = [&]
    {
        const auto status = testing_support::fileStatus (closed);
        // Masks down to the permission and special bits; if there is no status it gives 0, which
        // fails the comparison with 0555.
        return status.has_value() ? status->st_mode & 07777 : 0u;
    };

    // As the walk meets it inside, and as the folder named for removal.
    EXPECT_FALSE (platform::removeFolder (tree.folder.get().getFullPathName().toStdString()));
    // Named directly, the mount point is refused as well.
    EXPECT_FALSE (platform::removeFolder (mountPoint.getFullPathName().toStdString()));

    EXPECT_EQ (closed.getChildFile ("keep.txt").loadFileAsString(), "keep");
    EXPECT_EQ (modeOfClosed(), 0555u);
    // The call returns false, yet the files outside the mount are still removed.
    EXPECT_FALSE ((tree.folder / "beside.txt").exists()) << "the rest goes all the same";

    ::chmod (closed.getFullPathName().toRawUTF8(), 0755);
}

// What stands at a folder's name, as the one private-folder check tells it,
// as makePrivateFolder keeps or tightens it, and as openPrivateFolder makes
// it afresh.
TEST (PrivateFolder, EachWayOfAskingTellsWhatStandsThereAlike)
{
    // isPrivate is what the check says of the planted state; made is what makePrivateFolder
    // returns and what the check says afterwards; keptByOpening is whether kept.txt survives
    // openPrivateFolder.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> plant;
        bool isPrivate, made, keptByOpening;
    };

    TemporaryFolder outside;
    ASSERT_TRUE ((outside / "kept.txt").replaceWithText ("kept"));

    // Gives a planter that makes the folder with a kept.txt inside, then sets its mode; 0750 lets
    // the group enter.
    const auto folderAt = [] (mode_t mode)
    {
        return [mode] (const juce::File& folder)
        {
            ASSERT_TRUE (folder.createDirectory() && folder.getChildFile ("kept.txt").replaceWithText ("kept"));
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), mode), 0);
        };
    };

    // The 0750 folder gets tightened by makePrivateFolder but is made afresh by opening, which is
    // why its kept.txt goes; a link or a file cannot be made private in place.
    for (const auto& c : std::initializer_list<Case> {
             { "nothing", [] (const juce::File&) {}, false, true, false },
             { "a private folder", folderAt (0700), true, true, true },
             { "a folder others may enter", folderAt (0750), false, true, false },
             { "a link to a private folder",
               [&] (const juce::File& folder) { ASSERT_TRUE (outside.get().createSymbolicLink (folder, false)); },
               false, false, false },
             { "a file", [] (const juce::File& folder) { ASSERT_TRUE (folder.replaceWithText ("x")); }, false, false,
               false } })
    {
        SCOPED_TRACE (c.name);

        // Each way runs on a fresh top folder, so each sees the planted state untouched by the
        // others.
        for (auto way = 0; way < 3; ++way)
        {
            const TemporaryFolder top;
            const auto folder = top / "private";
            const auto path = folder.getFullPathName().toStdString();
            c.plant (folder);

            if (way == 0)
            {
                EXPECT_EQ (platform::isPrivateFolderOfUser (path), c.isPrivate);
            }
            else if (way == 1)
            {
                EXPECT_EQ (platform::makePrivateFolder (path), c.made);
                EXPECT_EQ (platform::isPrivateFolderOfUser (path), c.made);
            }
            else
            {
                // In every case opening gives a descriptor and leaves a private folder behind;
                // only one that was already private keeps what was in it.
                const platform::FileDescriptor opened (platform::openPrivateFolder (path));
                EXPECT_GE (opened.fd, 0);
                EXPECT_TRUE (platform::isPrivateFolderOfUser (path));
                EXPECT_EQ (folder.getChildFile ("kept.txt").existsAsFile(), c.keptByOpening);
            }

            // The link case points at outside, so this file surviving shows that no way followed
            // the link to change its target.
            EXPECT_EQ ((outside / "kept.txt").loadFileAsString(), "kept");
        }
    }
}

// A file system mounted at the folder's own place is not the hub's: asked for
// as a private folder, it is neither emptied, changed nor removed.
TEST (PrivateFolder, AFileSystemMountedInItsPlaceIsLeftAsItIs)
{
    struct Case
    {
        const char* name;
        bool inMemory; // a tmpfs; else a folder of the same disk bound there
        mode_t mode;
    };

    for (const auto& c : std::initializer_list<Case> { { "a file system in memory open to others", true, 0755 },
                                                       { "a private folder of the same disk", false, 0700 } })
    {
        SCOPED_TRACE (c.name);

        // source is what gets bound at the folder in the same-disk case.
        TemporaryFolder top, source;
        const auto folder = top / "private";
        const auto path = folder.getFullPathName().toStdString();
        ASSERT_TRUE (folder.createDirectory());

        // Both optional so that only the chosen mount is made; declared after the temporary
        // folders, they are destroyed first, so the mount is undone before the folders go.
        std::optional<testing_support::ScopedBindMount> bound;
        std::optional<testing_support::ScopedMemoryMount> inMemory;

        if (c.inMemory)
            inMemory.emplace (folder);
        else
            bound.emplace (source.get(), folder);

        if (! (c.inMemory ? inMemory->isMounted() : bound->isMounted()))
            GTEST_SKIP() << "no rights to mount here";

        ASSERT_TRUE (folder.getChildFile ("sentinel.txt").replaceWithText ("kept"));
        // The mode is set on the mounted root: 0755 for the tmpfs, 0700 for the bound folder,
        // which shows that even a folder that looks private is refused when a mount sits there.
        ASSERT_EQ (::chmod (path.c_str(), c.mode), 0);

        const platform::FileDescriptor opened (platform::openPrivateFolder (path));
        EXPECT_EQ (opened.fd, -1);

        EXPECT_EQ (folder.getChildFile ("sentinel.txt").loadFileAsString(), "kept");
        // Exactly one entry, the sentinel, so nothing was written into the mount.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing written";
        const auto status = testing_support::fileStatus (folder);
        ASSERT_TRUE (status.has_value());
        EXPECT_EQ (status->st_mode & 07777, c.mode);
    }
}
