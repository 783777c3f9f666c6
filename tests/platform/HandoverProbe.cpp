// A small program built on the hub's instance hand-over, so tests can run two
// real processes against each other. Usage: handover_probe FOLDER OUT [ARGS...]
// FOLDER "-" takes the default folder.
// The first instance writes "first" to OUT, then every command line it
// receives on a line of its own, and ends after receiving "quit". A later one
// writes "handed-over" and ends at once, or "not-taken" when the running
// instance did not answer.
#include "platform/InstanceHandover.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;

    std::FILE* out = std::fopen (argv[2], "a");

    if (out == nullptr)
        return 2;

    const auto folder = juce::String::fromUTF8 (argv[1]);
    platform::InstanceHandover handover ("Probe App", folder == "-" ? juce::File() : juce::File (folder));
    const auto commandLine = platform::InstanceHandover::joinCommandLine (argc - 2, argv + 2);

    switch (handover.claim (commandLine))
    {
        case platform::InstanceHandover::Outcome::handedOver:
            std::fprintf (out, "handed-over\n");
            return 0;
        case platform::InstanceHandover::Outcome::notTaken:
            std::fprintf (out, "not-taken\n");
            return 1;
        case platform::InstanceHandover::Outcome::unavailable:
            std::fprintf (out, "unavailable\n");
            return 1;
        case platform::InstanceHandover::Outcome::firstInstance:
            break;
    }

    std::fprintf (out, "first\n");
    std::fflush (out);

    std::mutex lock;
    std::condition_variable quitting;
    bool quit = false;

    handover.listen (
        [&] (const juce::String& received)
        {
            std::fprintf (out, "%s\n", received.toRawUTF8());
            std::fflush (out);

            if (received == "quit")
            {
                const std::lock_guard<std::mutex> guard (lock);
                quit = true;
                quitting.notify_all();
            }
        });

    std::unique_lock<std::mutex> guard (lock);
    quitting.wait (guard, [&] { return quit; });
    return 0;
}
