// The rules an installer passes before it is kept.
#include "hub/InstallerCheck.h"

#include <gtest/gtest.h>

TEST (DownloadInstallerCheck, InstallersComeOverHttpsOrFromThisMachine)
{
    const struct
    {
        const char* address;
        bool trusted;
    } cases[] = {
        { "https://updates.example.com/x/QUORIN_Setup.zip", true },
        { "HTTPS://updates.example.com/x.zip", true },
        { "http://127.0.0.1:8080/downloads/x.zip", true },
        { "http://127.9.8.7/x.zip", true },
        { "http://localhost:8080/x.zip", true },
        { "http://[::1]:8080/x.zip", true },
        { "http://updates.example.com/x.zip", false },
        { "http://10.0.0.2/x.zip", false },
        { "http://127.0.0.1.example.com/x.zip", false },
        { "http://127.0.0.1@example.com/x.zip", false },   // the host is example.com
        { "http://localhost.example.com/x.zip", false },
        { "http://[::2]/x.zip", false },
        { "ftp://127.0.0.1/x.zip", false },
        { "file:///tmp/x.zip", false },
        { "127.0.0.1/x.zip", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hub::isTrustedInstallerAddress (c.address), c.trusted) << c.address;
}

TEST (DownloadInstallerCheck, AnAnnouncedLengthMustBeTheSize)
{
    const struct
    {
        const char* announced;
        juce::int64 size;
        bool accepted;
    } cases[] = {
        { "", 123, true },   // none announced
        { "  ", 123, true },
        { "123", 123, true },
        { " 123 ", 123, true },
        { "4200000001", 4200000001, true },
        { "124", 123, false },
        { "0", 123, false },
        { "12x", 12, false },
        { "-123", 123, false },
        { "+123", 123, false },
        { "1.2e2", 120, false },
        { "99999999999999999999", 123, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hub::hasAnnouncedSize (c.size, c.announced), c.accepted) << "'" << c.announced << "'";
}
