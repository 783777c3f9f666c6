#include "platform/PosixFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
