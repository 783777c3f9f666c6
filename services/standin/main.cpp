// The local stand-in account and update services in one program, on
// 127.0.0.1, for running the hub on a machine without the real services.
//   quillon-standin [--port N]      (default 47810; 0 takes a free port)
// Ends on SIGINT or SIGTERM.
#include "platform/Settings.h"
#include "services/standin/StandInServices.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char* argv[])
{
    int port = platform::settings::defaultStandInPort;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--port N]\n", argv[0]);
            return 2;
        }
    }

    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
    std::signal (SIGPIPE, SIG_IGN);

    standin::StandInServices services;

    if (! services.start (port))
    {
        std::fprintf (stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }

    std::printf ("Stand-in account and update services on %s\n", services.getRootUrl().c_str());
    std::fflush (stdout);

    int received = 0;
    sigwait (&stopSignals, &received);
    services.server.stop();
    return 0;
}
