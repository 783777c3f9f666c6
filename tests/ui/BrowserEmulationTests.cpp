/*
 * Checks that writeBrowserEmulationValue leaves the application's entry in the user value store as
 * the DWORD 11001. It also checks that the store file is rewritten only when the entry stored
 * there differs. Because the store replaces its file through a temporary one, a rewrite shows up
 * as a new inode. A store whose folder cannot be made gets no value and does not fail.
 */
#include "platform/ApplicationInfo.h"
#include "tests/support/TestSupport.h"
#include "ui/BrowserEmulation.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    // The test reads back under this name, so the writer must derive the same name from
    // applicationName.
    const juce::String valueName = juce::String (platform::applicationName) + ".exe";

    // The store is replaced through a temporary file, so a rewrite gives
    // the file a new inode.
    std::optional<ino_t> inodeOf (const juce::File& file)
    {
        if (const auto status = testing_support::fileStatus (file))
            return status->st_ino;

        return std::nullopt;
    }
}

TEST (UiBrowserEmulation, WritesDword11001UnlessAlreadyThere)
{
    using Type = platform::UserValueStore::Type;

    struct Case
    {
        const char* name;
        std::function<void (platform::UserValueStore&)> before;
        bool expectRewrite;
    };

    // Only a DWORD 11001 under the exact value name is left alone. A string "11001", another
    // number or another value name all count as different and are rewritten.
    const Case cases[] = {
        { "absent key", [] (auto&) {}, true },
        { "absent value", [] (auto& s) { s.writeDword (ui::browserEmulationKey, "Other.exe", 1); }, true },
        { "another value", [] (auto& s) { s.writeDword (ui::browserEmulationKey, valueName, 11000); }, true },
        { "string 11001", [] (auto& s) { s.writeString (ui::browserEmulationKey, valueName, "11001"); }, true },
        { "already 11001", [] (auto& s) { s.writeDword (ui::browserEmulationKey, valueName, 11001); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::TemporaryFolder folder;
        platform::UserValueStore store (folder / "registry.xml");
        c.before (store);

        const auto existed = store.getFile().existsAsFile();
        const auto before = inodeOf (store.getFile());
        const auto contentBefore = store.getFile().loadFileAsString();

        ui::writeBrowserEmulationValue (store, platform::applicationName);

        const auto value = store.read (ui::browserEmulationKey, valueName);
        ASSERT_TRUE (value.has_value());
        EXPECT_EQ (value->type, Type::dword);
        EXPECT_EQ (value->dword, 11001u);

        // A store file that did not exist before counts as rewritten. Otherwise only a changed
        // inode counts. For "already 11001" the file exists and keeps its inode, so this is false.
        const bool rewritten = ! existed || before != inodeOf (store.getFile());
        EXPECT_EQ (rewritten, c.expectRewrite);

        // A replaced file must also carry different text, so swapping in an identical copy would
        // still fail here.
        if (c.expectRewrite && existed)
        {
            EXPECT_NE (store.getFile().loadFileAsString(), contentBefore);
        }
    }
}

TEST (UiBrowserEmulation, UnwritableStoreIsIgnored)
{
    testing_support::TemporaryFolder folder;
    const auto blocker = folder / "blocker";
    blocker.replaceWithText ("a file where a folder should be");

    // The store's parent path is a regular file, so registry.xml cannot be created. The write must
    // return quietly, and nothing can be read back afterwards.
    platform::UserValueStore store (blocker.getChildFile ("registry.xml"));
    ui::writeBrowserEmulationValue (store, platform::applicationName);
    EXPECT_FALSE (store.read (ui::browserEmulationKey, valueName).has_value());
}
