/*
 * Tests that programs the hub starts get neither its open descriptors nor the secret QUILLON_
 * settings, while QUILLON_CLIENT_ID still reaches them. The first test holds a pipe and a socket
 * pair that are not closed on exec. It then starts the inheritance probe three ways and checks the
 * probe's report of descriptors and QUILLON_ variables. The second test runs the secrets probe
 * under env -i with a fixed environment and compares its /proc/self/environ entries with what
 * should remain. takeSecretsFromEnvironment runs before any launch, as in the program's main, and
 * the settings must still give the values afterwards.
 */
#include "platform/Launcher.h"
#include "platform/PosixFiles.h"
#include "platform/Settings.h"
#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using testing_support::ScopedEnvironment;
using testing_support::TemporaryFolder;

namespace
{
    // Descriptors of the kinds the hub holds while it starts programs (the
    // toolkit's socket pair, a connection, a pipe), none closed on exec.
    class OpenDescriptors final
    {
    public:
        // A failure is recorded without stopping the test; any end left at -1 is then skipped by
        // the destructor.
        OpenDescriptors()
        {
            if (::pipe (pipeEnds) != 0 || ::socketpair (AF_UNIX, SOCK_STREAM, 0, socketEnds) != 0)
                ADD_FAILURE() << "could not open descriptors";
        }

        ~OpenDescriptors()
        {
            for (const auto fd : { pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1] })
                if (fd >= 0)
                    ::close (fd);
        }

    private:
        // Stay -1 until pipe or socketpair fills them, so only descriptors that were really opened
        // get closed.
        int pipeEnds[2] { -1, -1 };
        int socketEnds[2] { -1, -1 };

        JUCE_DECLARE_NON_COPYABLE (OpenDescriptors)
    };
}

TEST (PlatformStartedPrograms, InheritNoDescriptorAndNoSecretSetting)
{
    // The three secret names are the ones every report must lack; the client id is the one every
    // report must still show.
    const ScopedEnvironment secret ("QUILLON_CLIENT_SECRET", "secret-of-the-client");
    const ScopedEnvironment publicKey ("QUILLON_TOKEN_PUBLIC_KEY", "11,22");
    const ScopedEnvironment privateKey ("QUILLON_TOKEN_PRIVATE_KEY", "33,44");
    const ScopedEnvironment clientId ("QUILLON_CLIENT_ID", "id-of-the-client");

    // What the program's main does first.
    platform::settings::takeSecretsFromEnvironment();

    // Removing the secrets from the environment must not empty the settings read from it.
    EXPECT_EQ (platform::settings::clientSecret(), "secret-of-the-client") << "the values read still serve";
    EXPECT_EQ (platform::settings::tokenFilePublicKey(), "11,22");
    EXPECT_EQ (platform::settings::tokenFilePrivateKey(), "33,44");

    const OpenDescriptors held;
    TemporaryFolder folder;
    const juce::String probe (INHERITANCE_PROBE);

    // An installer keeps the lock of the folder it was started from, and
    // nothing else.
    const platform::FileDescriptor folderLock (
        ::open (folder.get().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Opened with O_CLOEXEC, so it can reach a child only when spawnHoldingFolder hands it on; the
    // holding run expects it there as fd 3, while -1 asks for no folder lock.
    ASSERT_GE (folderLock.fd, 0);

    // Passes an OUT path so the probe writes into the temporary folder; the probe renames the file
    // into place only once it is whole, so the wait never reads half a report. A failed spawn
    // gives an empty string, which then fails the "end" check.
    const auto launch = [&] (const juce::String& name, int lock)
    {
        const auto out = folder / name;

        if (! platform::getLauncher().spawnHoldingFolder ({ probe, out.getFullPathName() }, lock))
            return juce::String();

        testing_support::waitUntil ([&] { return out.existsAsFile(); });
        return out.loadFileAsString();
    };

    struct Starter
    {
        const char* name;
        const char* descriptors;   // what it reports of them; null when it keeps any
        std::function<juce::String()> run;
    };

    // The plain launcher run expects no descriptor line at all, the holding run exactly "fd 3\n";
    // the toolkit's ChildProcess row checks only the environment.
    const Starter starters[] = {
        { "the hub's launcher", "", [&] { return launch ("report", -1); } },
        { "the hub's launcher, holding a folder", "fd 3\n", [&] { return launch ("report-holding", folderLock.fd); } },
        // The toolkit starts programs of its own (its theme query at every
        // start), past the launcher and its filtered environment.
        { "the toolkit's ChildProcess", nullptr,
          [&]
          {
              juce::ChildProcess child;
              return child.start (juce::StringArray (probe), juce::ChildProcess::wantStdOut)
                         ? child.readAllProcessOutput()
                         : juce::String();
          } },
    };

    for (const auto& starter : starters)
    {
        SCOPED_TRACE (starter.name);
        const auto report = starter.run();

        // "end" comes last in the probe's output, so without it the report is cut short or nothing
        // started.
        ASSERT_TRUE (report.endsWith ("end\n")) << report;
        EXPECT_TRUE (report.contains ("env QUILLON_CLIENT_ID\n")) << report;

        for (const auto* name : { "QUILLON_CLIENT_SECRET", "QUILLON_TOKEN_PUBLIC_KEY", "QUILLON_TOKEN_PRIVATE_KEY" })
            EXPECT_FALSE (report.contains (name)) << report;

        if (starter.descriptors != nullptr)
        {
            // The text before the first "env " is all the descriptor lines; it is compared whole,
            // so any extra descriptor fails the row.
            EXPECT_EQ (report.upToFirstOccurrenceOf ("env ", false, false), starter.descriptors) << report;
        }
    }
}

// Programs the hub starts may read /proc/<hub's pid>/environ, which shows the
// environment block the hub started with, whatever unsetenv did since.
TEST (PlatformStartedPrograms, FindNoSecretInTheHubsStartingEnvironment)
{
    // Each value is distinct so that any leak can be found by value; AFTER has an empty value, and
    // its entry is still expected to come through as "AFTER=".
    const std::vector<std::pair<std::string, std::string>> given {
        { "BEFORE", "kept-before" },
        { "QUILLON_CLIENT_SECRET", "secret-of-the-client-5f3a9c" },
        { "BETWEEN", "kept-between" },
        { "QUILLON_TOKEN_PUBLIC_KEY", "10001,public-modulus-7be2" },
        { "QUILLON_TOKEN_PRIVATE_KEY", "private-exponent-91d4,private-modulus-c06e" },
        { "QUILLON_CLIENT_ID", "id-of-the-client" },
        { "AFTER", "" },
    };

    // Exactly this environment, in this order, and the sanitizers' settings.
    juce::StringArray command { "/usr/bin/env", "-i" };
    juce::StringArray expected;

    for (const auto& [name, value] : given)
    {
        command.add (name + "=" + value);
        // A secret is expected to keep its name and lose its value, e.g. "entry
        // QUILLON_CLIENT_SECRET=", while every other variable keeps both.
        expected.add ("entry " + name + "=" + (platform::settings::isSecretVariable (name) ? "" : value));
    }

    // env -i would drop the sanitizers' settings, so any that are set are passed on and expected
    // after the given ones, in the same order.
    for (const auto* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" })
        if (const auto* value = std::getenv (name))
        {
            command.add (juce::String (name) + "=" + value);
            expected.add (juce::String ("entry ") + name + "=" + value);
        }

    command.add (SECRETS_PROBE);
    // trimEnd drops the last newline, so fromLines gives no empty line after "end".
    const auto report = juce::StringArray::fromLines (testing_support::runAndReadOutput (command).trimEnd());

    // Three "kept" lines, one line per expected entry, then "end"; any other count means an entry
    // appeared or went missing.
    ASSERT_EQ (report.size(), 3 + expected.size() + 1) << report.joinIntoString ("\n");
    EXPECT_EQ (report[0], "kept secret-of-the-client-5f3a9c") << "the values read still serve";
    EXPECT_EQ (report[1], "kept 10001,public-modulus-7be2");
    EXPECT_EQ (report[2], "kept private-exponent-91d4,private-modulus-c06e");
    EXPECT_EQ (report.joinIntoString ("\n", 3, expected.size()), expected.joinIntoString ("\n"))
        << "only the secrets' values are gone";
    EXPECT_EQ (report[report.size() - 1], "end");
}
