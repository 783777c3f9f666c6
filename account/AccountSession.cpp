#include "account/AccountSession.h"

#include "platform/NetworkState.h"
#include "platform/Settings.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>
#include <cpprest/uri_builder.h>

namespace
{
    const std::string redirectUri ("bxhub://oauth2");

    web::uri makeServiceUri (const juce::String& path, const std::vector<std::pair<std::string, std::string>>& query)
    {
        const auto address = (platform::settings::accountServiceRoot() + path).toStdString();
        web::uri_builder builder (web::uri (utility::conversions::to_string_t (address)));

        for (const auto& [name, value] : query)
            builder.append_query (utility::conversions::to_string_t (name), value);

        return builder.to_uri();
    }

    // The profile request's marker for a 401 that a refresh did not cure.
    constexpr int accessTokenInvalidMarker = -1013;

    web::http::http_request makeApiRequest (const std::string& accessToken)
    {
        web::http::http_request request (web::http::methods::GET);
        request.headers().set_content_type ("application/x-www-form-urlencoded");
        request.headers().add (web::http::header_names::authorization,
                               "Bearer " + utility::conversions::to_string_t (accessToken));
        request.headers().add (web::http::header_names::accept, "application/json");
        return request;
    }

    // Needs a textual content type, and gives empty text without one.
    std::string bodyText (web::http::http_response& response)
    {
        return utility::conversions::to_utf8string (response.extract_string().get());
    }

    std::string toUtf8 (const web::json::value& text)
    {
        return utility::conversions::to_utf8string (text.as_string());
    }
}

AccountSession* AccountSession::getInstance()
{
    // Never deleted: it lives until the process ends, and tearing down the
    // HTTP library during static destruction can crash.
    static auto* const instance = []
    {
        auto* session = new AccountSession (TokenFile::getDefaultLocation());
        session->loadTokens();
        return session;
    }();

    return instance;
}

AccountSession::AccountSession (juce::File tokenFileLocation)
    : tokenFile (std::move (tokenFileLocation))
{
}

AccountStatus AccountSession::getLastError() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return { errorCode, errorMessage };
}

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
    }

    tokenFile.remove();
}

bool AccountSession::isNetworkAlive()
{
    return platform::isNetworkAlive();
}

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
    errorCode = 2;
    errorMessage = TRANS ("There is no info to access your account. Please login first.");
}

void AccountSession::setLastError (int code, const juce::String& message)
{
    const std::lock_guard<std::mutex> guard (lock);
    errorCode = code;
    errorMessage = message;
}

std::string AccountSession::getUser (bool retry)
{
    const auto token = getAccessTokenForRequest();

    if (! token.has_value())
        return {};

    std::string body;
    auto marker = 0;

    try
    {
        web::http::client::http_client client (makeServiceUri ("api/user", {}));
        auto request = makeApiRequest (*token);
        request.headers().set_content_length (0);

        client.request (request)
            .then (
                [this, retry, &body, &marker] (web::http::http_response response)
                {
                    if (response.status_code() != web::http::status_codes::Unauthorized)
                    {
                        body = bodyText (response);
                        return;
                    }

                    if (! retry)
                        return;

                    if (refreshTokens())
                        body = getUser (false);
                    else
                        marker = accessTokenInvalidMarker;
                })
            .wait();
    }
    catch (...)
    {
        return {};
    }

    if (marker == accessTokenInvalidMarker)
    {
        setLastError (3, "The access token is invalid.");
        return {};
    }

    setLastError (0, {});
    return body;
}

std::string AccountSession::getMyProducts()
{
    return requestMyProducts (true);
}

std::string AccountSession::requestMyProducts (bool retry)
{
    const auto token = getAccessTokenForRequest();

    if (! token.has_value())
        return {};

    std::string body;

    try
    {
        web::http::client::http_client client (makeServiceUri ("api/me/products", {}));

        client.request (makeApiRequest (*token))
            .then (
                [this, retry, &body] (web::http::http_response response)
                {
                    if (response.status_code() == web::http::status_codes::Unauthorized && retry)
                    {
                        refreshTokens();
                        body = requestMyProducts (false);
                        return;
                    }

                    body = bodyText (response);
                })
            .wait();
    }
    catch (...)
    {
        return {};
    }

    setLastError (0, {});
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

    if (proof.state.empty())
        pendingSignIn.reset();
    else
        pendingSignIn = proof;

    return proof;
}

bool AccountSession::setAuthorizationCode (const std::string& code, const std::string& state)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto matches = pendingSignIn.has_value() && account::sameSecret (state, pendingSignIn->state);

    codeAccepted = matches;
    authorizationCode = matches ? code : std::string();
    acceptedCodeVerifier = matches ? pendingSignIn->codeVerifier : std::string();

    if (matches)
        pendingSignIn.reset();

    return matches;
}

bool AccountSession::exchangeAuthorizationCode()
{
    QueryParameters grant;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! codeAccepted)
            return ! accessToken.empty();

        grant = { { "grant_type", "authorization_code" },
                  { "client_id", platform::settings::clientId().toStdString() },
                  { "client_secret", platform::settings::clientSecret().toStdString() },
                  { "redirect_uri", redirectUri },
                  { "code", authorizationCode },
                  { "code_verifier", acceptedCodeVerifier } };
    }

    try
    {
        requestTokens (grant, std::nullopt);
    }
    catch (...)
    {
        return false;
    }

    return ! getAccessToken().empty();
}

bool AccountSession::refreshTokens()
{
    QueryParameters grant;
    std::string sentAccessToken;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (accessToken.empty())
        {
            setNotSignedInLocked();
            return false;
        }

        sentAccessToken = accessToken;
        grant = { { "grant_type", "refresh_token" },
                  { "client_id", platform::settings::clientId().toStdString() },
                  { "client_secret", platform::settings::clientSecret().toStdString() },
                  { "refresh_token", refreshToken } };
    }

    try
    {
        return requestTokens (grant, sentAccessToken);
    }
    catch (...)
    {
        return false;
    }
}

bool AccountSession::requestTokens (const QueryParameters& grant, const std::optional<std::string>& expectedAccessToken)
{
    web::http::client::http_client client (makeServiceUri ("oauth/token", grant));

    web::http::http_request request (web::http::methods::POST);
    request.headers().set_content_type ("application/x-www-form-urlencoded");
    request.headers().set_content_length (0);

    auto granted = false;

    client.request (request)
        .then (
            [this, &granted, expectedAccessToken] (web::http::http_response response)
            {
                if (response.status_code() == web::http::status_codes::OK)
                {
                    granted = storeGrantedTokens (response.extract_json().get(), expectedAccessToken);
                    return;
                }

                if (! expectedAccessToken.has_value())
                    return;

                // A refused refresh signs out in memory; the file keeps the refused pair.
                const std::lock_guard<std::mutex> guard (lock);

                if (accessToken == *expectedAccessToken)
                {
                    accessToken.clear();
                    refreshToken.clear();
                }
            })
        .wait();

    return granted;
}

bool AccountSession::storeGrantedTokens (const web::json::value& answer,
                                         const std::optional<std::string>& expectedAccessToken)
{
    const auto newAccessToken = toUtf8 (answer.at ("access_token"));

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (expectedAccessToken.has_value() && accessToken != *expectedAccessToken)
            return false;

        accessToken = newAccessToken;
    }

    const auto newRefreshToken = toUtf8 (answer.at ("refresh_token"));

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (accessToken != newAccessToken)
            return false;

        refreshToken = newRefreshToken;
    }

    // A sign-out between storing and writing must not bring the file back.
    const std::lock_guard<std::mutex> fileGuard (fileLock);

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (accessToken != newAccessToken || refreshToken != newRefreshToken)
            return false;
    }

    tokenFile.write (newAccessToken, newRefreshToken);
    return true;
}

juce::String buildAuthorizeUrl()
{
    const auto proof = AccountSession::getInstance()->beginSignIn();

    auto url = platform::settings::accountServiceRoot() + "oauth/authorize?client_id=" + platform::settings::clientId()
               + "&scope=profile&redirect_uri=" + juce::String (redirectUri) + "&response_type=code";

    if (! proof.state.empty())
        url << "&state=" << proof.state << "&code_challenge=" << proof.codeChallenge << "&code_challenge_method=S256";

    return url;
}
