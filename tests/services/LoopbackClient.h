#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace testing_support
{
    // A plain TCP client on 127.0.0.1 for tests that shape or read the bytes
    // on the wire themselves: half-sent requests, raw answer heads. Its
    // socket is made at once and connected later, so a test can hold it
    // while the process has no descriptor left.
    class LoopbackClient final
    {
    public:
        LoopbackClient();
        ~LoopbackClient();

        bool connect (int port);
        bool send (const std::string& bytes);

        // What the server sends until it closes the connection, or what came
        // before timeoutMs passed.
        std::string readUntilClosed (int timeoutMs = 10000);
        bool wasClosedByServer() const noexcept { return closedByServer; }

        void close();

        // One request on a connection of its own; the whole raw answer.
        static std::string exchange (int port, const std::string& request, int timeoutMs = 10000);
        static std::string get (int port, const std::string& target, int timeoutMs = 10000);

    private:
        int socket = -1;
        bool closedByServer = false;

        JUCE_DECLARE_NON_COPYABLE (LoopbackClient)
    };
}
