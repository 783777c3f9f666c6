#include "ui/HubApplication.h"

#include "platform/Settings.h"

int main (int argc, char* argv[])
{
    // Before any thread starts, and before the toolkit starts programs of its own.
    platform::settings::takeSecretsFromEnvironment();

    const auto commandLine = platform::InstanceHandover::joinCommandLine (argc, argv);

    // A later launch of the same user hands its command line over and ends.
    if (VYX_HubApplication::getInstanceHandover().claim (commandLine)
        == platform::InstanceHandover::Outcome::handedOver)
        return 0;

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
