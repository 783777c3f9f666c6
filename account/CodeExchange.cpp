/*
 * Runs exchangeAuthorizationCode on its own thread, with a cancellation it owns, and posts the
 * result to the message thread. The destructor cancels the request and waits for the thread, and a
 * shared flag drops any result still queued after destruction.
 */
#include "account/CodeExchange.h"

#include "account/AccountSession.h"

#include <juce_events/juce_events.h>

namespace account
{
    CodeExchange::CodeExchange (AccountSession& sessionToUse, std::function<void (bool)> onEnded)
        : juce::Thread ("code exchange"),
          session (sessionToUse),
          ended (std::move (onEnded))
    {
    }

    CodeExchange::~CodeExchange()
    {
        // Cleared before the cancel, so a result still queued for the message thread is dropped
        // instead of delivered.
        alive->store (false);
        cancellation.cancel();
        // The request ends at the cancel; the bound only guards against a
        // library that does not.
        stopThread (10000);
    }

    void CodeExchange::start()
    {
        startThread();
    }

    void CodeExchange::run()
    {
        const auto signedIn = session.exchangeAuthorizationCode (cancellation);

        juce::MessageManager::callAsync (
            [flag = alive, callback = ended, signedIn]
            {
                if (flag->load())
                    callback (signedIn);
            });
    }
}
