#include "TestSupport.h"

#include <cstdlib>
#include <future>

namespace testing_support
{
TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("quillon-test-", {}, false))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

ScopedEnvironment::ScopedEnvironment (std::string variable, std::optional<std::string> value)
    : name (std::move (variable))
{
    if (const auto* old = std::getenv (name.c_str()))
        previous = old;

    if (value.has_value())
        ::setenv (name.c_str(), value->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous.has_value())
        ::setenv (name.c_str(), previous->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

void runOnMessageThread (std::function<void()> fn)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        fn();
        return;
    }

    std::promise<void> done;
    auto finished = done.get_future();

    juce::MessageManager::callAsync ([&fn, &done]
    {
        fn();
        done.set_value();
    });

    finished.wait();
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (10);
    }

    return true;
}
}
