#include "tests/support/TestSupport.h"
#include "ui/BrowserEmulation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    const juce::String valueName = "VELM Quillon.exe";

    struct timespec modificationOf (const juce::File& file)
    {
        struct stat info
        {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mtim;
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
        const auto before = modificationOf (store.getFile());
        const auto contentBefore = store.getFile().loadFileAsString();
        juce::Thread::sleep (20);

        ui::writeBrowserEmulationValue (store, "VELM Quillon");

        const auto value = store.read (ui::browserEmulationKey, valueName);
        ASSERT_TRUE (value.has_value());
        EXPECT_EQ (value->type, Type::dword);
        EXPECT_EQ (value->dword, 11001u);

        const auto after = modificationOf (store.getFile());
        const bool rewritten = ! existed || before.tv_sec != after.tv_sec || before.tv_nsec != after.tv_nsec;
        EXPECT_EQ (rewritten, c.expectRewrite);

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

    platform::UserValueStore store (blocker.getChildFile ("registry.xml"));
    ui::writeBrowserEmulationValue (store, "VELM Quillon");
    EXPECT_FALSE (store.read (ui::browserEmulationKey, valueName).has_value());
}
