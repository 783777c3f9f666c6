#include "ui/HubApplication.h"
#include "ui/X11Display.h"

#include "platform/ApplicationInfo.h"
#include "platform/Settings.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    // Before any thread starts, and before the toolkit starts programs of its own.
    platform::settings::takeSecretsFromEnvironment();

    const auto commandLine = platform::InstanceHandover::joinCommandLine (argc, argv);
    auto& handover = VYX_HubApplication::getInstanceHandover();

    // A later launch of the same user hands its command line over and ends;
    // that needs no display. One whose hand-over the running hub did not take
    // has said so, and must not look handed over.
    switch (handover.claim (commandLine))
    {
        case platform::InstanceHandover::Outcome::handedOver:
            return 0;
        case platform::InstanceHandover::Outcome::notTaken:
            return 1;
        case platform::InstanceHandover::Outcome::firstInstance:
        case platform::InstanceHandover::Outcome::unavailable:
            break;
    }

    // Whether the named display answers the toolkit finds out as it opens it
    // (VYX_HubApplication::initialise): a connection opened here to look would
    // be one more to race a server that resets when its last client leaves.
    if (! ui::isX11DisplayNamed())
    {
        // No window could be made: no instance to hand over to either.
        handover.stop();
        std::fprintf (stderr, "%s: %s\n", platform::applicationName, ui::describeMissingX11Display().toRawUTF8());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
