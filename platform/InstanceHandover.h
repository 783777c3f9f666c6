#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace platform
{
    // One running hub per user. The first launch listens on a Unix-domain
    // socket in a folder only the user can reach; a later launch of the same
    // user hands its command line over that socket and ends. Another user's
    // hub is a separate instance, and a connection from another user is
    // refused.
    class InstanceHandover final
    {
    public:
        enum class Outcome
        {
            firstInstance,   // this process is the running instance now
            handedOver,      // a running instance took the command line
            unavailable      // no socket could be made; run alone
        };

        // name: the program's name, used for the socket's file name.
        // folder: where the socket lives; empty means the default per-user one.
        explicit InstanceHandover (const juce::String& name, juce::File folder = {});
        ~InstanceHandover();

        // Decides which instance this process is. As the first instance the
        // socket is bound at once, so later launches queue until listen() runs.
        Outcome claim (const juce::String& commandLine);

        // Starts accepting hand-overs; each command line is given to the
        // callback on a background thread.
        void listen (std::function<void (const juce::String&)> onCommandLine);

        void stop();

        juce::File getSocketFile() const { return socketFile; }

        // $XDG_RUNTIME_DIR when it is a private folder of this user, else
        // /tmp/velm-quillon-<uid> created with mode 0700.
        static juce::File getDefaultFolder();

        // The command line as the toolkit joins argv: arguments with blanks
        // are quoted, all are joined with single blanks.
        static juce::String joinCommandLine (int argc, const char* const* argv);

        static constexpr size_t maxCommandLineBytes = 64 * 1024;

    private:
        bool sendTo (const juce::String& commandLine);
        void acceptLoop();

        juce::File socketFile;
        int listenSocket = -1;
        int wakePipe[2] { -1, -1 };
        std::function<void (const juce::String&)> callback;
        std::thread acceptor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceHandover)
    };
}
