#pragma once

#include "account/AccountStatus.h"
#include "account/Cancellation.h"
#include "account/ServiceRequest.h"
#include "account/ServiceTimeouts.h"
#include "account/SignInProof.h"
#include "account/TokenFile.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace account
{
    // Longest answers read: a token or profile answer is a few hundred bytes,
    // a product list a few kilobytes. Anything longer counts as a failed request.
    constexpr size_t maxTokenAnswerBytes = 1024 * 1024;
    constexpr size_t maxProfileAnswerBytes = 1024 * 1024;
    constexpr size_t maxProductsAnswerBytes = 4 * 1024 * 1024;

    struct GrantedTokens;
}

// The one holder of the account's credentials: the sign-in code, the access
// and refresh tokens, and the outcome of the last authenticated request.
// Every request to the account service runs here. All state is guarded by
// one lock, which is never held while a request is under way.
//
// Every call blocks its caller, takes a cancellation token and ends within
// one deadline (account::requestDeadline) that covers all its requests, a
// refresh and a re-issue after a 401 included; a request that failed, timed
// out, was cancelled or was answered with more than its bound counts as a
// failure, never as an answer.
class AccountSession final
{
public:
    using CancellationToken = account::Cancellation;

    // The process-wide session, created (with the stored tokens loaded) on
    // first use and kept until the process ends.
    static AccountSession* getInstance();

    // A session on another token file, and with another deadline per call;
    // the program uses getInstance.
    explicit AccountSession (juce::File tokenFileLocation,
                             std::chrono::milliseconds callDeadline = account::requestDeadline);

    AccountStatus getLastError() const;

    // Forgets the tokens and the code and deletes the token file.
    void logout();

    static bool isNetworkAlive();

    void saveTokens();
    void loadTokens();

    // Starts a sign-in: a fresh proof replaces any earlier pending one.
    account::SignInProof beginSignIn();

    // Takes the code and state of a sign-in redirect. The code is kept only
    // when it is not empty and the state is the pending sign-in's, which it
    // then uses up. A refused redirect (no code, another state, a replay of
    // the accepted one) changes nothing: the pending sign-in, or a code
    // accepted and not yet exchanged, stays. False when the code was refused.
    bool setAuthorizationCode (const std::string& code, const std::string& state);

    // Trades the accepted code for tokens; blocks until it is done. The code
    // is used once, whatever the answer: without a newly accepted code
    // nothing is sent and the result is false. Otherwise true when an access
    // token is held afterwards.
    bool exchangeAuthorizationCode (CancellationToken cancel = CancellationToken::none());

    // Trades the refresh token for new tokens; blocks. True when granted. An
    // answer without a new refresh token keeps the one held.
    bool refreshTokens (CancellationToken cancel = CancellationToken::none());

    // The signed-in user's profile ("api/user") as the service sent it, or
    // empty text. With retry, a 401 leads to one refresh and, when that was
    // granted, one re-issue. Afterwards getLastError gives answered,
    // notSignedIn (nothing sent) or tokenInvalid (the refresh was refused);
    // a request that failed leaves it as it was.
    std::string getUser (bool retry, CancellationToken cancel = CancellationToken::none());

    // The user's products ("api/me/products") as the service sent them, or
    // empty text. A 401 leads to one refresh and one re-issue. Afterwards
    // getLastError gives answered or notSignedIn, or is left after a failure.
    std::string getMyProducts (CancellationToken cancel = CancellationToken::none());

    std::string getAuthorizationCode() const;
    std::string getAccessToken() const;
    std::string getRefreshToken() const;

    const juce::File& getTokenFile() const noexcept { return tokenFile.getFile(); }

private:
    using QueryParameters = std::vector<std::pair<std::string, std::string>>;

    enum class Grant
    {
        code,
        refresh
    };

    // What the tokens were when a grant was asked for; its answer is kept
    // only while they still are.
    struct TokensSent
    {
        std::string accessToken;
        std::uint64_t signOuts = 0;
    };

    // Sends a token request; the tokens of a status 200 answer are stored.
    // Returns whether they were. Throws on any failure of the request.
    bool requestTokens (Grant grant, const QueryParameters& parameters, const TokensSent& sent,
                        account::Deadline deadline, const CancellationToken& cancel);

    // The calls with the deadline of the call they belong to.
    bool refreshTokensBy (account::Deadline deadline, const CancellationToken& cancel);
    std::string requestUser (bool retry, account::Deadline deadline, const CancellationToken& cancel);
    std::string requestMyProducts (bool retry, account::Deadline deadline, const CancellationToken& cancel);

    account::Deadline deadlineOfNewCall() const;

    // The access token for a request; without one, notSignedIn is stored
    // and nothing is returned.
    std::optional<std::string> getAccessTokenForRequest();
    void setLastError (AccountResult code, const juce::String& message);
    // notSignedIn with its message; the caller holds the lock.
    void setNotSignedInLocked();

    // Stores the granted tokens and writes the file, unless the tokens
    // changed since the request was sent (a sign-out meanwhile). Returns
    // whether they were kept.
    bool storeGrantedTokens (Grant grant, const account::GrantedTokens& granted, const TokensSent& sent);
    bool isUnchangedSinceLocked (const TokensSent& sent) const;

    const std::chrono::milliseconds callDeadline;

    mutable std::mutex lock;
    std::string authorizationCode;
    std::string accessToken;
    std::string refreshToken;
    AccountResult errorCode = AccountResult::answered;
    juce::String errorMessage;
    std::optional<account::SignInProof> pendingSignIn;
    std::string acceptedCodeVerifier;
    bool codeAccepted = false;
    std::uint64_t signOuts = 0;

    // Keeps writes, reads and deletion of the file in one order.
    std::mutex fileLock;
    account::TokenFile tokenFile;

    // No leak detector: the process-wide session is never deleted on purpose.
    JUCE_DECLARE_NON_COPYABLE (AccountSession)
};

// The sign-in page's address, to open in the default browser. Each call
// starts a new sign-in on the session.
juce::String buildAuthorizeUrl();
