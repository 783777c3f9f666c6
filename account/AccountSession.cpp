/*
 * Holds the account's credentials for the whole process and sends every request to the account
 * service. Sign-in runs beginSignIn, then setAuthorizationCode with the redirect, then
 * exchangeAuthorizationCode. Profile and product requests answer a 401 with one refresh and one
 * re-issue inside the caller's deadline. The lock guards the state but is released while a request
 * runs, so a grant's answer is stored only if the tokens and sign-out count it was sent with still
 * hold. Where both locks are taken, fileLock comes first.
 */
#include "account/AccountSession.h"

#include "account/ServiceJson.h"
#include "account/ServiceRequest.h"
#include "platform/NetworkState.h"
#include "platform/Settings.h"

namespace account
{
    // What a 200 token answer granted, passed from readGrantedTokens to storeGrantedTokens.
    struct GrantedTokens
    {
        std::string accessToken;
        std::optional<std::string> refreshToken;   // absent: the service keeps the one held
    };
}

namespace
{
    const std::string redirectUri ("bxhub://oauth2");

    // What the profile request learnt from a 401 answer.
    enum class ProfileRetry : int
    {
        none = 0,
        refreshFailed = -1013
    };

    constexpr int statusOk = 200;
    constexpr int statusUnauthorized = 401;

    // The path is appended to the root as given, then each pair is escaped and added in order, so
    // ("oauth/token", {grant_type, refresh_token}) gives the root plus
    // "oauth/token?grant_type=refresh_token".
    std::string makeServiceUrl (const juce::String& path, const std::vector<std::pair<std::string, std::string>>& query)
    {
        auto url = (platform::settings::accountServiceRoot() + path).toStdString();

        for (const auto& [name, value] : query)
            url = account::appendQuery (url, name, value);

        return url;
    }

    // A GET with no query and no body, authorised by the bearer token; callers may add further
    // headers to the returned call.
    account::ServiceCall makeApiCall (const juce::String& path, const std::string& accessToken)
    {
        return { "GET",
                 makeServiceUrl (path, {}),
                 { { "Content-Type", "application/x-www-form-urlencoded" },
                   { "Authorization", "Bearer " + accessToken },
                   { "Accept", "application/json" } } };
    }

    // The tokens of a status 200 answer: a JSON object whose "access_token"
    // is a text and whose "refresh_token", when present, is a text too.
    std::optional<account::GrantedTokens> readGrantedTokens (const account::ServiceAnswer& answer)
    {
        // An answer not labelled as JSON, an HTML error page say, is refused without being parsed.
        if (! account::isJsonAnswer (answer))
            return std::nullopt;

        const auto json = account::parseServiceJson (answer.body);

        if (! json.has_value() || json->getDynamicObject() == nullptr)
            return std::nullopt;

        const auto& access = (*json)["access_token"];
        // Presence is checked apart from the value: a missing refresh_token is allowed, while one
        // present as null or a number refuses the whole answer.
        const auto hasRefresh = json->getDynamicObject()->hasProperty ("refresh_token");
        const auto& refresh = (*json)["refresh_token"];

        if (! access.isString() || (hasRefresh && ! refresh.isString()))
            return std::nullopt;

        account::GrantedTokens tokens { access.toString().toStdString(), std::nullopt };

        if (hasRefresh)
            tokens.refreshToken = refresh.toString().toStdString();

        return tokens;
    }
}

AccountSession* AccountSession::getInstance()
{
    // Never deleted: it lives until the process ends, and tearing down the
    // HTTP library during static destruction can crash.
    static auto* const instance = []
    {
        // The tokens are loaded before the pointer is published; a function-local static is
        // initialised once, so threads racing on first use wait for the load.
        auto* session = new AccountSession (account::TokenFile::getDefaultLocation());
        session->loadTokens();
        return session;
    }();

    return instance;
}

AccountSession::AccountSession (juce::File tokenFileLocation, std::chrono::milliseconds callDeadlineToUse)
    : callDeadline (callDeadlineToUse),
      tokenFile (std::move (tokenFileLocation))
{
}

// Taken once per public call; the refresh and re-issue inside it reuse this time point, so the
// whole call, not each request, ends by it.
account::Deadline AccountSession::deadlineOfNewCall() const
{
    return std::chrono::steady_clock::now() + callDeadline;
}

AccountStatus AccountSession::getLastError() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return { errorCode, errorMessage };
}

// fileLock is held across the clearing and the removal. A storeGrantedTokens under way therefore
// either writes first and has its file removed here, or waits and then sees the sign-out.
void AccountSession::logout()
{
    const std::lock_guard<std::mutex> fileGuard (fileLock);

    {
        const std::lock_guard<std::mutex> guard (lock);
        accessToken.clear();
        refreshToken.clear();
        authorizationCode.clear();
        codeAccepted = false;
        acceptedCodeVerifier.clear();
        // Makes any grant sent before this sign-out fail isUnchangedSinceLocked when its answer
        // comes back.
        ++signOuts;
    }

    tokenFile.remove();
}

bool AccountSession::isNetworkAlive()
{
    return platform::isNetworkAlive();
}

// The tokens are copied under lock and written with only fileLock held, so the write blocks no
// token reader yet stays ordered with logout and storeGrantedTokens.
void AccountSession::saveTokens()
{
    const std::lock_guard<std::mutex> fileGuard (fileLock);
    std::string access, refresh;

    {
        const std::lock_guard<std::mutex> guard (lock);
        access = accessToken;
        refresh = refreshToken;
    }

    tokenFile.write (access, refresh);
}

void AccountSession::loadTokens()
{
    const std::lock_guard<std::mutex> fileGuard (fileLock);
    const auto contents = tokenFile.read();

    // With nothing read the tokens in memory stay as they were; below, each one is replaced only
    // when the file held it.
    if (! contents.has_value())
        return;

    const std::lock_guard<std::mutex> guard (lock);

    if (contents->accessToken.has_value())
        accessToken = *contents->accessToken;

    if (contents->refreshToken.has_value())
        refreshToken = *contents->refreshToken;
}

std::optional<std::string> AccountSession::getAccessTokenForRequest()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (! accessToken.empty())
        return accessToken;

    setNotSignedInLocked();
    return std::nullopt;
}

void AccountSession::setNotSignedInLocked()
{
    errorCode = AccountResult::notSignedIn;
    errorMessage = TRANS ("There is no info to access your account. Please login first.");
}

void AccountSession::setLastError (AccountResult code, const juce::String& message)
{
    const std::lock_guard<std::mutex> guard (lock);
    errorCode = code;
    errorMessage = message;
}

std::string AccountSession::getUser (bool retry, CancellationToken cancel)
{
    return requestUser (retry, deadlineOfNewCall(), cancel);
}

// With retry, a 401 leads to a refresh under the same deadline. Only when that refresh was granted
// does one re-issue follow, with retry off, so at most one refresh happens.
std::string AccountSession::requestUser (bool retry, account::Deadline deadline, const CancellationToken& cancel)
{
    const auto token = getAccessTokenForRequest();

    if (! token.has_value())
        return {};

    std::string body;
    auto retryOutcome = ProfileRetry::none;

    try
    {
        auto call = makeApiCall ("api/user", *token);
        call.headers.emplace_back ("Content-Length", "0");

        // A failed, timed-out, cancelled or over-long request throws into the catch below, which
        // returns empty text and leaves the last error untouched.
        const auto answer = account::sendServiceRequest (call, account::maxProfileAnswerBytes, deadline, cancel);

        // Any other status, a 500 included, yields the answer's text. A 401 without retry leaves
        // the body empty, yet it is still recorded as answered.
        if (answer.status != statusUnauthorized)
            body = account::answerText (answer);
        else if (retry && refreshTokensBy (deadline, cancel))
            body = requestUser (false, deadline, cancel);
        else if (retry)
            retryOutcome = ProfileRetry::refreshFailed;
    }
    catch (...)
    {
        return {};
    }

    // Set when refreshTokensBy returned false for any reason, a refresh that failed to send
    // included; tokenInvalid replaces any notSignedIn the refresh recorded.
    if (retryOutcome == ProfileRetry::refreshFailed)
    {
        setLastError (AccountResult::tokenInvalid, "The access token is invalid.");
        return {};
    }

    setLastError (AccountResult::answered, {});
    return body;
}

std::string AccountSession::getMyProducts (CancellationToken cancel)
{
    return requestMyProducts (true, deadlineOfNewCall(), cancel);
}

std::string AccountSession::requestMyProducts (bool retry, account::Deadline deadline,
                                               const CancellationToken& cancel)
{
    const auto token = getAccessTokenForRequest();

    if (! token.has_value())
        return {};

    std::string body;

    try
    {
        const auto answer = account::sendServiceRequest (makeApiCall ("api/me/products", *token),
                                                         account::maxProductsAnswerBytes, deadline, cancel);

        // Whether the refresh was granted is not checked: the re-issue, with retry off, runs
        // either way. A refused refresh has cleared the tokens unless they changed, so that
        // re-issue then sends nothing.
        if (answer.status == statusUnauthorized && retry)
        {
            refreshTokensBy (deadline, cancel);
            body = requestMyProducts (false, deadline, cancel);
        }
        else
        {
            body = account::answerText (answer);
        }
    }
    catch (...)
    {
        return {};
    }

    setLastError (AccountResult::answered, {});
    return body;
}

std::string AccountSession::getAuthorizationCode() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return authorizationCode;
}

std::string AccountSession::getAccessToken() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return accessToken;
}

std::string AccountSession::getRefreshToken() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return refreshToken;
}

account::SignInProof AccountSession::beginSignIn()
{
    auto proof = account::SignInProof::create();
    const std::lock_guard<std::mutex> guard (lock);

    // An empty state leaves no pending sign-in, so no redirect is accepted until the next
    // beginSignIn; buildAuthorizeUrl then leaves out the state and challenge.
    if (proof.state.empty())
        pendingSignIn.reset();
    else
        pendingSignIn = proof;

    return proof;
}

bool AccountSession::setAuthorizationCode (const std::string& code, const std::string& state)
{
    const std::lock_guard<std::mutex> guard (lock);

    // A redirect without a code (the user refused, say) is no answer to the
    // pending sign-in; the user can still finish it.
    if (code.empty())
        return false;

    // Any other redirect, a replay of the accepted one included, changes
    // nothing: a code accepted and not yet exchanged stays as it is.
    if (! pendingSignIn.has_value() || ! account::sameSecret (state, pendingSignIn->state))
        return false;

    codeAccepted = true;
    authorizationCode = code;
    // The exchange must present the verifier of the very proof whose challenge the authorize URL
    // carried.
    acceptedCodeVerifier = pendingSignIn->codeVerifier;
    pendingSignIn.reset();
    return true;
}

bool AccountSession::exchangeAuthorizationCode (CancellationToken cancel)
{
    QueryParameters grant;
    TokensSent sent;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! codeAccepted)
            return false;

        grant = { { "grant_type", "authorization_code" },
                  { "client_id", platform::settings::clientId().toStdString() },
                  { "client_secret", platform::settings::clientSecret().toStdString() },
                  { "redirect_uri", redirectUri },
                  { "code", authorizationCode },
                  { "code_verifier", acceptedCodeVerifier } };

        // A code is good for one exchange: a service may revoke every token
        // issued from a code that comes twice.
        codeAccepted = false;
        authorizationCode.clear();
        acceptedCodeVerifier.clear();
        sent = { accessToken, signOuts };
    }

    try
    {
        // Its result is dropped, and any throw, a malformed answer included, means false; the
        // token held afterwards decides the outcome.
        requestTokens (Grant::code, grant, sent, deadlineOfNewCall(), cancel);
    }
    catch (...)
    {
        return false;
    }

    // A token held before the exchange also counts here, since a refused code grant leaves the
    // tokens alone.
    return ! getAccessToken().empty();
}

bool AccountSession::refreshTokens (CancellationToken cancel)
{
    return refreshTokensBy (deadlineOfNewCall(), cancel);
}

bool AccountSession::refreshTokensBy (account::Deadline deadline, const CancellationToken& cancel)
{
    QueryParameters grant;
    TokensSent sent;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // A refresh token alone is not enough: without an access token, notSignedIn is recorded
        // and nothing is sent.
        if (accessToken.empty())
        {
            setNotSignedInLocked();
            return false;
        }

        sent = { accessToken, signOuts };
        grant = { { "grant_type", "refresh_token" },
                  { "client_id", platform::settings::clientId().toStdString() },
                  { "client_secret", platform::settings::clientSecret().toStdString() },
                  { "refresh_token", refreshToken } };
    }

    try
    {
        // Only a non-200 status clears the tokens, so a request that throws here leaves them held
        // and just yields false.
        return requestTokens (Grant::refresh, grant, sent, deadline, cancel);
    }
    catch (...)
    {
        return false;
    }
}

// All parameters, the client secret included, go in the URL's query of a POST with an empty body.
bool AccountSession::requestTokens (Grant grant, const QueryParameters& parameters, const TokensSent& sent,
                                    account::Deadline deadline, const CancellationToken& cancel)
{
    const account::ServiceCall call { "POST",
                                      makeServiceUrl ("oauth/token", parameters),
                                      { { "Content-Type", "application/x-www-form-urlencoded" },
                                        { "Content-Length", "0" } } };

    const auto answer = account::sendServiceRequest (call, account::maxTokenAnswerBytes, deadline, cancel);

    if (answer.status == statusOk)
    {
        const auto granted = readGrantedTokens (answer);

        // Thrown rather than returned, so callers treat a malformed 200 like a failed request, not
        // like a refusal.
        if (! granted.has_value())
            throw account::RequestFailed ("the token answer is malformed");

        return storeGrantedTokens (grant, *granted, sent);
    }

    // Any status but 200, a 500 included, counts as a refusal; a refused code grant leaves the
    // tokens untouched.
    if (grant == Grant::refresh)
    {
        // A refused refresh signs out in memory; the file keeps the refused pair.
        const std::lock_guard<std::mutex> guard (lock);

        if (isUnchangedSinceLocked (sent))
        {
            accessToken.clear();
            refreshToken.clear();
        }
    }

    return false;
}

// Both parts are needed. A code exchange started while signed out records an empty token, and
// after a logout the token is empty again, so only the counter reveals the sign-out.
bool AccountSession::isUnchangedSinceLocked (const TokensSent& sent) const
{
    return accessToken == sent.accessToken && signOuts == sent.signOuts;
}

bool AccountSession::storeGrantedTokens (Grant grant, const account::GrantedTokens& granted, const TokensSent& sent)
{
    // A sign-out between storing and writing must not bring the file back.
    const std::lock_guard<std::mutex> fileGuard (fileLock);
    std::string newRefreshToken;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // A sign-out or another sign-in while the request was under way wins.
        if (! isUnchangedSinceLocked (sent))
            return false;

        // Without a new refresh token a refresh keeps the one it sent; a new
        // sign-in starts without one rather than keep another session's.
        newRefreshToken = granted.refreshToken.value_or (grant == Grant::refresh ? refreshToken : std::string());
        accessToken = granted.accessToken;
        refreshToken = newRefreshToken;
    }

    // Written after the inner lock is released but with fileLock still held, so a logout waits and
    // then removes this file.
    tokenFile.write (granted.accessToken, newRefreshToken);
    return true;
}

juce::String buildAuthorizeUrl()
{
    // Each call replaces the pending proof, so only a redirect from the most recently built URL is
    // accepted.
    const auto proof = AccountSession::getInstance()->beginSignIn();

    auto url = platform::settings::accountServiceRoot() + "oauth/authorize?client_id=" + platform::settings::clientId()
               + "&scope=profile&redirect_uri=" + juce::String (redirectUri) + "&response_type=code";

    // S256 tells the service to check the later verifier against this challenge by SHA-256, as
    // PKCE defines.
    if (! proof.state.empty())
        url << "&state=" << proof.state << "&code_challenge=" << proof.codeChallenge << "&code_challenge_method=S256";

    return url;
}
