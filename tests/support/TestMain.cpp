// The tests run on a thread of their own while the main thread runs the
// toolkit's message loop, so code that posts to the message thread behaves
// as in the program. HOME points at a private temporary folder for the whole
// run: nothing a test writes reaches the real user's files.
#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace testing_support
{
    namespace
    {
        juce::File testHome;
    }

    juce::File getTestHome()
    {
        return testHome;
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = testing_support::makeUniqueFolder ("quillon-home-");
    testing_support::testHome = home;
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("WINEPREFIX", home.getChildFile (".wine").getFullPathName().toRawUTF8(), 1);
    // Not the user's own /run/user/<uid>: a hub of the user's running there
    // would take the tests' hand-overs.
    ::setenv ("QUILLON_USUAL_RUNTIME_DIR", home.getChildFile ("usual-runtime").getFullPathName().toRawUTF8(), 1);

    for (const auto* variable : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "LC_ALL", "LC_MESSAGES",
                                  "QUILLON_ACCOUNT_ROOT", "QUILLON_UPDATE_ROOT", "QUILLON_NETWORK" })
        ::unsetenv (variable);

    ::setenv ("LANG", "C", 1);

    int result = 1;

    {
        const juce::ScopedJuceInitialiser_GUI toolkit;
        auto* messageManager = juce::MessageManager::getInstance();

        std::thread runner (
            [&result]
            {
                result = RUN_ALL_TESTS();
                juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
            });

        messageManager->runDispatchLoop();
        runner.join();
    }

    home.deleteRecursively();
    return result;
}
