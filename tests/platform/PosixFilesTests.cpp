#include "platform/PosixFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::TemporaryFolder;

namespace
{
    // A folder with a file and a folder in it, each of which must outlive
    // every refused removal.
    struct Tree
    {
        Tree()
        {
            (folder / "inner").createDirectory();
            (folder / "inner").getChildFile ("kept.txt").replaceWithText ("kept");
            (folder / "beside.txt").replaceWithText ("beside");
        }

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
        Tree tree;
        const auto top = tree.folder.get().getFullPathName().toStdString();

        // Run from the tree's own folder, so that a relative path reaches it.
        ASSERT_TRUE (tree.folder.get().setAsCurrentWorkingDirectory());
        EXPECT_FALSE (platform::removeFolder (absolute ? top + path : path)) << path;
        before.setAsCurrentWorkingDirectory();

        EXPECT_TRUE (tree.intact()) << "after removing \"" << path << "\"";
    }

    EXPECT_FALSE (platform::removeFolder ("/"));

    Tree tree;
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
    ASSERT_EQ (::chmod (closed.getFullPathName().toRawUTF8(), 0555), 0);

    Tree tree;
    const auto mountPoint = tree.folder / "inner";
    const testing_support::ScopedBindMount mount (closed, mountPoint);

    if (! mount.isMounted())
        GTEST_SKIP() << "no rights to mount here";

    const auto modeOfClosed = [&]
    {
        const auto status = testing_support::fileStatus (closed);
        return status.has_value() ? status->st_mode & 07777 : 0u;
    };

    // As the walk meets it inside, and as the folder named for removal.
    EXPECT_FALSE (platform::removeFolder (tree.folder.get().getFullPathName().toStdString()));
    EXPECT_FALSE (platform::removeFolder (mountPoint.getFullPathName().toStdString()));

    EXPECT_EQ (closed.getChildFile ("keep.txt").loadFileAsString(), "keep");
    EXPECT_EQ (modeOfClosed(), 0555u);
    EXPECT_FALSE ((tree.folder / "beside.txt").exists()) << "the rest goes all the same";

    ::chmod (closed.getFullPathName().toRawUTF8(), 0755);
}
