#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/types.h>

namespace platform
{
    // One running hub per user. The first launch takes a lock that it holds
    // for its whole life and listens on a Unix-domain socket in a folder only
    // the user can reach; a later launch of the same user finds the lock taken,
    // hands its command line over that socket and ends. A launch looks in
    // every folder where a running instance may listen, in one order, before
    // it becomes the first. The socket of a running instance is never removed
    // by another launch, however slowly it answers.
    // Another user's hub is a separate instance, and a connection from another
    // user is refused.
    class InstanceHandover final
    {
    public:
        enum class Outcome
        {
            firstInstance,   // this process is the running instance now
            handedOver,      // a running instance took the command line
            notTaken,        // a running instance holds the place but did not take it (said on stderr)
            unavailable      // no socket could be made; run alone (said on stderr)
        };

        // name: the program's name, used for the socket's file name and said
        // first in its messages on stderr.
        // folder: where the socket lives; empty means the default per-user
        // ones (getDefaultFolders): a running instance is looked for in each,
        // and the first is where this one listens.
        explicit InstanceHandover (const juce::String& name, juce::File folder = {});
        ~InstanceHandover();

        // Decides which instance this process is. As the first instance the
        // socket is bound at once, so later launches queue until listen() runs.
        // A socket path longer than a socket address holds is reached through
        // a descriptor of its folder.
        // A later launch waits at most handOverDeadlineMs. A running instance
        // that has not answered by then (one stuck before it listens) does
        // not take the command line, then or later: it drops a hand-over
        // whose launch is no longer there to hear its answer.
        Outcome claim (const juce::String& commandLine);

        // Starts accepting hand-overs; each command line is given to the
        // callback on a background thread. A client gets receiveDeadlineMs in
        // all to deliver its command line, so one that trickles cannot hold up
        // the launches queued behind it.
        void listen (std::function<void (const juce::String&)> onCommandLine);

        // Stops listening, removes the socket file while it is still this
        // instance's own, and gives up the lock.
        void stop();

        juce::File getSocketFile() const { return socketFile; }

        // True while this process is the running instance and later launches
        // can reach it: from a firstInstance claim until stop().
        bool takesHandOvers() const noexcept { return listenSocket >= 0; }

        // Why the last claim was unavailable or not taken; empty otherwise.
        juce::String getProblem() const { return problem; }

        // The user's runtime folder (platform::getUserRuntimeFolder).
        static juce::File getDefaultFolder();

        // Where a running instance may listen (platform::getUserRuntimeFolders).
        static juce::Array<juce::File> getDefaultFolders();

        // The command line as the toolkit joins argv: arguments with blanks
        // are quoted, all are joined with single blanks.
        static juce::String joinCommandLine (int argc, const char* const* argv);

        static constexpr size_t maxCommandLineBytes = 64 * 1024;
        static constexpr int handOverDeadlineMs = 10000;
        static constexpr int receiveDeadlineMs = 2000;

    private:
        enum class Delivery
        {
            delivered,   // the running instance acknowledged it
            unanswered,  // no answer before the deadline
            failed       // no listener, or it closed without answering
        };

        Outcome claimOnce (const juce::String& commandLine);
        Delivery sendTo (const juce::File& socket, const juce::String& commandLine,
                         std::chrono::steady_clock::time_point deadline);
        bool bindSocket();
        void acceptLoop();

        juce::String name;
        // Where this instance listens; the first of sockets.
        juce::File socketFile;
        // Where a running instance may listen, in the order they are tried.
        juce::Array<juce::File> sockets;
        juce::String problem;
        int lockFile = -1;
        int listenSocket = -1;
        dev_t socketDevice = 0;
        ino_t socketInode = 0;
        int wakePipe[2] { -1, -1 };
        std::function<void (const juce::String&)> callback;
        std::thread acceptor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceHandover)
    };
}
