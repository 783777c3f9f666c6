// The rules an installer passes before it is asked for and before it is kept.
#include "hub/downloads/InstallerCheck.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// Each address is checked twice on fresh chains, trusting loopback and then not; without that
// trust only the https rows of the trusted list pass.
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
        { "http://0.0.0.0/x.zip", false },   // reaches this machine, but is no loopback address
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
    {
        // Trust covers only 127.x.y.z, localhost and [::1] hosts; look-alike names, other hosts,
        // other schemes and addresses with no scheme all fail.
        EXPECT_EQ (platform::AddressChain (true).admit (c.address), c.trusted) << c.address;

        // Without trust in this machine only HTTPS passes.
        EXPECT_EQ (platform::AddressChain (false).admit (c.address),
                   c.trusted && juce::String (c.address).startsWithIgnoreCase ("https:"))
            << c.address;
    }
}

// Feeds one chain hop by hop and counts how many hops pass before the first refusal.
TEST (DownloadInstallerCheck, PlainHttpOnlyWhileTheWholeWayStaysOnThisMachine)
{
    const struct
    {
        std::vector<const char*> hops;
        size_t admitted;   // how many hops pass before the first refusal
    } cases[] = {
        { { "http://127.0.0.1:1/a", "http://localhost:2/b", "https://127.0.0.1/c" }, 3 },
        { { "https://a.example/x", "https://b.example/y" }, 2 },
        { { "http://127.0.0.1:1/a", "http://example.invalid/b", "http://127.0.0.1:1/c" }, 1 },
        { { "http://127.0.0.1:1/a", "https://cdn.example/b", "http://127.0.0.1:1/c" }, 1 },
        { { "https://a.example/x", "http://a.example/y", "https://a.example/z" }, 1 },
        { { "https://a.example/x", "http://127.0.0.1/y" }, 1 },
        { { "https://127.0.0.1/x", "https://a.example/y", "http://127.0.0.1/z" }, 2 },
        { { "https://a.example/x", "ftp://a.example/y", "https://a.example/z" }, 1 },
        { { "http://example.invalid/a", "https://a.example/x" }, 0 },
    };

    for (const auto& c : cases)
    {
        platform::AddressChain chain (true);
        size_t admitted = 0;

        // The && stops at the first refusal, so admitted is the length of the admitted prefix.
        while (admitted < c.hops.size() && chain.admit (c.hops[admitted]))
            ++admitted;

        EXPECT_EQ (admitted, c.admitted) << c.hops[0] << " ...";

        // A broken chain stays broken.
        if (admitted < c.hops.size())
        {
            // An https hop that a fresh chain would pass is still refused after a refusal.
            EXPECT_FALSE (chain.admit ("https://a.example/again"));
        }
    }
}

// Loopback trust follows the update root: no variable, or a loopback HTTP root, trusts it; any
// remote root turns it off.
TEST (DownloadInstallerCheck, PlainHttpFromThisMachineOnlyWhileTheUpdateServiceIsHere)
{
    const struct
    {
        const char* root;
        bool trusted;
    } cases[] = {
        { nullptr, true },   // the built-in root: the local stand-in services
        { "http://127.0.0.1:47810/", true },
        { "http://localhost:9/", true },
        { "https://updates.example.com/", false },
        { "http://updates.example.com/", false },
    };

    for (const auto& c : cases)
    {
        // nullopt is the row with no variable set, the built-in root.
        const testing_support::ScopedEnvironment root (
            "QUILLON_UPDATE_ROOT", c.root != nullptr ? std::optional<std::string> (c.root) : std::nullopt);
        EXPECT_EQ (hub::isPlainLoopbackTrusted(), c.trusted) << (c.root != nullptr ? c.root : "built-in");
    }
}

// Only a blank length, or plain decimal digits equal to the size with spaces around them, is
// accepted; a sign, other characters, exponent notation or a value past 64 bits refuses, and
// 4200000001 shows no ceiling applies here.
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
