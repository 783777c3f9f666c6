#pragma once

#include "account/AccountStatus.h"
#include "account/SignInProof.h"
#include "account/TokenFile.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace web::json
{
    class value;
}

// The one holder of the account's credentials: the sign-in code, the access
// and refresh tokens, and the outcome of the last authenticated request.
// Every request to the account service runs here. All state is guarded by
// one lock, which is never held while a request is under way.
class AccountSession final
{
public:
    // The process-wide session, created (with the stored tokens loaded) on
    // first use and kept until the process ends.
    static AccountSession* getInstance();

    // A session on another token file; the program uses getInstance.
    explicit AccountSession (juce::File tokenFileLocation);

    AccountStatus getLastError() const;

    // Forgets the tokens and the code and deletes the token file.
    void logout();

    static bool isNetworkAlive();

    void saveTokens();
    void loadTokens();

    // Starts a sign-in: a fresh proof replaces any earlier pending one.
    account::SignInProof beginSignIn();

    // Takes the code and state of a sign-in redirect. The code is kept only
    // when the state is the pending sign-in's; each pending sign-in takes
    // one redirect. False (and no code) otherwise.
    bool setAuthorizationCode (const std::string& code, const std::string& state);

    // Trades the accepted code for a token pair; blocks until it is done.
    // True when an access token is held afterwards. A code that was not
    // accepted sends nothing.
    bool exchangeAuthorizationCode();

    // Trades the refresh token for a new pair; blocks. True when granted.
    bool refreshTokens();

    // The signed-in user's profile ("api/user") as the service sent it, or
    // empty text. With retry, a 401 leads to one refresh and, when that was
    // granted, one re-issue. Blocks. Afterwards getLastError gives 0, 2 (no
    // access token, nothing sent) or 3 (the refresh was refused); a request
    // that failed (no connection, an answer that is not text) leaves it.
    std::string getUser (bool retry);

    // The user's products ("api/me/products") as the service sent them, or
    // empty text. A 401 leads to one refresh and one re-issue. Blocks.
    // Afterwards getLastError gives 0 or 2, or is left after a failure.
    std::string getMyProducts();

    std::string getAuthorizationCode() const;
    std::string getAccessToken() const;
    std::string getRefreshToken() const;

    const juce::File& getTokenFile() const noexcept { return tokenFile.getFile(); }

private:
    using QueryParameters = std::vector<std::pair<std::string, std::string>>;

    // Sends a token request and hands a status 200 answer to the grant.
    // Returns whether the answer was 200; throws on any failure.
    bool requestTokens (const QueryParameters& grant, const std::optional<std::string>& expectedAccessToken);

    std::string requestMyProducts (bool retry);

    // The access token for a request; without one, the result code 2 is
    // stored and nothing is returned.
    std::optional<std::string> getAccessTokenForRequest();
    void setLastError (int code, const juce::String& message);
    // Result code 2 with its message; the caller holds the lock.
    void setNotSignedInLocked();

    // Stores "access_token", then "refresh_token", then writes the file.
    // Returns whether the pair was kept.
    // With an expected access token, an answer that arrives after the tokens
    // changed (a sign-out meanwhile) is dropped. Throws on a malformed answer.
    bool storeGrantedTokens (const web::json::value& answer, const std::optional<std::string>& expectedAccessToken);

    mutable std::mutex lock;
    std::string authorizationCode;
    std::string accessToken;
    std::string refreshToken;
    int errorCode = 0;
    juce::String errorMessage;
    std::optional<account::SignInProof> pendingSignIn;
    std::string acceptedCodeVerifier;
    bool codeAccepted = false;

    // Keeps writes, reads and deletion of the file in one order.
    std::mutex fileLock;
    TokenFile tokenFile;

    // No leak detector: the process-wide session is never deleted on purpose.
    JUCE_DECLARE_NON_COPYABLE (AccountSession)
};

// The sign-in page's address, to open in the default browser. Each call
// starts a new sign-in on the session.
juce::String buildAuthorizeUrl();
