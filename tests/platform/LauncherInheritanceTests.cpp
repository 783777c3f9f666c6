#include "platform/Launcher.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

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
        int pipeEnds[2] { -1, -1 };
        int socketEnds[2] { -1, -1 };

        JUCE_DECLARE_NON_COPYABLE (OpenDescriptors)
    };
}

TEST (PlatformStartedPrograms, InheritNoDescriptorAndNoSecretSetting)
{
    const ScopedEnvironment secret ("QUILLON_CLIENT_SECRET", "secret-of-the-client");
    const ScopedEnvironment publicKey ("QUILLON_TOKEN_PUBLIC_KEY", "11,22");
    const ScopedEnvironment privateKey ("QUILLON_TOKEN_PRIVATE_KEY", "33,44");
    const ScopedEnvironment clientId ("QUILLON_CLIENT_ID", "id-of-the-client");

    // What the program's main does first.
    platform::settings::takeSecretsFromEnvironment();

    EXPECT_EQ (platform::settings::clientSecret(), "secret-of-the-client") << "the values read still serve";
    EXPECT_EQ (platform::settings::tokenFilePublicKey(), "11,22");
    EXPECT_EQ (platform::settings::tokenFilePrivateKey(), "33,44");

    const OpenDescriptors held;
    TemporaryFolder folder;
    const juce::String probe (INHERITANCE_PROBE);

    struct Starter
    {
        const char* name;
        bool closesDescriptors;
        std::function<juce::String()> run;
    };

    const Starter starters[] = {
        { "the hub's launcher", true,
          [&]
          {
              const auto out = folder / "report";

              if (! platform::getLauncher().spawn ({ probe, out.getFullPathName() }))
                  return juce::String();

              testing_support::waitUntil ([&] { return out.existsAsFile(); });
              return out.loadFileAsString();
          } },
        // The toolkit starts programs of its own (its theme query at every
        // start), past the launcher and its filtered environment.
        { "the toolkit's ChildProcess", false,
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

        ASSERT_TRUE (report.endsWith ("end\n")) << report;
        EXPECT_TRUE (report.contains ("env QUILLON_CLIENT_ID\n")) << report;

        for (const auto* name : { "QUILLON_CLIENT_SECRET", "QUILLON_TOKEN_PUBLIC_KEY", "QUILLON_TOKEN_PRIVATE_KEY" })
            EXPECT_FALSE (report.contains (name)) << report;

        if (starter.closesDescriptors)
        {
            EXPECT_FALSE (report.contains ("fd ")) << report;
        }
    }
}
