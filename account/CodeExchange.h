#pragma once

#include "account/Cancellation.h"

#include <juce_core/juce_core.h>

#include <functional>

class AccountSession;

namespace account
{
    // Trades the accepted sign-in code for tokens on a thread of its own, so
    // the window stays alive while the account service answers, and hands the
    // result (whether an access token is held) to the message thread.
    class CodeExchange final : private juce::Thread
    {
    public:
        // ended runs on the message thread, unless this is destroyed first.
        CodeExchange (AccountSession& session, std::function<void (bool signedIn)> ended);

        // Cancels the request under way and waits for the thread.
        ~CodeExchange() override;

        void start();

    private:
        void run() override;

        AccountSession& session;
        const std::function<void (bool)> ended;
        Cancellation cancellation;
        // Shared with the posted result, which is dropped once this is gone.
        std::shared_ptr<std::atomic<bool>> alive { std::make_shared<std::atomic<bool>> (true) };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CodeExchange)
    };
}
