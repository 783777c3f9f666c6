#pragma once

#include <juce_core/juce_core.h>

// The result code of an account call, carried after the word
// "databaseupdate" when the account did not answer.
enum class AccountResult : int
{
    answered = 0,
    noConnection = 1,     // known to the announcement and the start page, never produced
    notSignedIn = 2,      // no access token: nothing was sent
    tokenInvalid = 3,     // the access token was refused and a refresh did not cure it
    unknownError = 9999   // known to the announcement and the start page, never produced
};

// Outcome of an account call and the message that belongs to it.
struct AccountStatus
{
    AccountResult code = AccountResult::answered;
    juce::String message;
};
