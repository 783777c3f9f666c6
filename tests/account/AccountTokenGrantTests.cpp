#include "tests/account/AccountServiceTest.h"

#include <thread>

using testing_support::AccountServiceTest;
using testing_support::HeldTokenEndpoint;

using AccountTokenRequest = AccountServiceTest;
using AccountTokenGrant = AccountServiceTest;

namespace
{
    std::vector<std::string> namesOf (const standin::QueryParameters& parameters)
    {
        std::vector<std::string> names;

        for (const auto& parameter : parameters)
            names.push_back (parameter.first);

        return names;
    }

    void expectFormPost (const standin::Request& request)
    {
        EXPECT_EQ (request.method, "POST");
        EXPECT_TRUE (request.body.empty());
        EXPECT_EQ (request.header ("Content-Length"), "0");
        EXPECT_EQ (request.header ("Content-Type"), "application/x-www-form-urlencoded");
    }
}

TEST_F (AccountTokenRequest, CodeExchangeSendsEveryFieldAsAnEscapedQueryParameter)
{
    acceptCode (session, "a+b&c=d e:f/g;h%");
    session.exchangeAuthorizationCode();

    const auto requests = tokenRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests.front();

    expectFormPost (request);
    EXPECT_EQ (namesOf (request.parameters()), (std::vector<std::string> { "grant_type", "client_id", "client_secret",
                                                                           "redirect_uri", "code", "code_verifier" }));
    EXPECT_EQ (request.parameter ("grant_type"), "authorization_code");
    EXPECT_EQ (request.parameter ("client_id"), platform::settings::clientId().toStdString());
    EXPECT_EQ (request.parameter ("client_secret"), platform::settings::clientSecret().toStdString());
    EXPECT_EQ (request.parameter ("code"), "a+b&c=d e:f/g;h%");
    EXPECT_NE (request.query.find ("&redirect_uri=bxhub://oauth2&"), std::string::npos) << request.query;
    EXPECT_NE (request.query.find ("&code=a%2Bb%26c%3Dd%20e:f/g%3Bh%25&"), std::string::npos) << request.query;
}

TEST_F (AccountTokenRequest, RefreshSendsTheRefreshTokenAsAQueryParameter)
{
    standIn.setTokensToGrant ("access", "re+fresh/=1");
    signIn (session);
    server.clearRequests();

    session.refreshTokens();

    const auto requests = tokenRequests();
    ASSERT_EQ (requests.size(), 1u);
    expectFormPost (requests.front());
    EXPECT_EQ (namesOf (requests.front().parameters()),
               (std::vector<std::string> { "grant_type", "client_id", "client_secret", "refresh_token" }));
    EXPECT_EQ (requests.front().parameter ("grant_type"), "refresh_token");
    EXPECT_NE (requests.front().query.find ("refresh_token=re%2Bfresh/%3D1"), std::string::npos)
        << requests.front().query;
}

TEST_F (AccountTokenGrant, ExchangeStoresTheGrantedPairAndWritesTheFile)
{
    standIn.setTokensToGrant ("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "refresh-ü-1");
    signIn (session);

    EXPECT_EQ (session.getAccessToken(), "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl");
    EXPECT_EQ (session.getRefreshToken(), "refresh-ü-1");
    EXPECT_EQ (session.getLastError().code, AccountResult::answered);

    AccountSession nextRun (tokenFileLocation);
    nextRun.loadTokens();
    EXPECT_EQ (nextRun.getAccessToken(), session.getAccessToken());
    EXPECT_EQ (nextRun.getRefreshToken(), session.getRefreshToken());
}

TEST_F (AccountTokenGrant, RefusedExchangeKeepsWhatWasHeld)
{
    standIn.setControl ("oauth/token", { 400, {}, {}, 0 });

    acceptCode (session, "code");
    EXPECT_FALSE (session.exchangeAuthorizationCode()) << "nothing held before";
    EXPECT_FALSE (tokenFileLocation.exists());

    standIn.clearControls();
    signIn (session);
    const auto before = fileText();
    standIn.setControl ("oauth/token", { 400, {}, {}, 0 });

    acceptCode (session, "another code");
    EXPECT_TRUE (session.exchangeAuthorizationCode()) << "the older sign-in still holds";
    EXPECT_EQ (session.getAccessToken(), "stand-in-access-1");
    EXPECT_EQ (session.getRefreshToken(), "stand-in-refresh-1");
    EXPECT_EQ (fileText(), before);
}

TEST_F (AccountTokenGrant, AnswerWithoutARefreshTokenIsAGrant)
{
    const auto accessOnly = [] (const char* token)
    {
        return standin::EndpointControl { 200, "application/json", std::string (R"({"access_token":")") + token + "\"}",
                                          0 };
    };

    // A service may keep the refresh token and renew the access token alone.
    signIn (session);
    const auto heldRefreshToken = session.getRefreshToken();
    standIn.setControl ("oauth/token", accessOnly ("renewed"));

    EXPECT_TRUE (session.refreshTokens());
    EXPECT_EQ (session.getAccessToken(), "renewed");
    EXPECT_EQ (session.getRefreshToken(), heldRefreshToken);

    AccountSession nextRun (tokenFileLocation);
    nextRun.loadTokens();
    EXPECT_EQ (nextRun.getAccessToken(), "renewed");
    EXPECT_EQ (nextRun.getRefreshToken(), heldRefreshToken);

    // A new sign-in without one starts without one.
    session.logout();
    standIn.setControl ("oauth/token", accessOnly ("first"));
    acceptCode (session, "code");

    EXPECT_TRUE (session.exchangeAuthorizationCode());
    EXPECT_EQ (session.getAccessToken(), "first");
    EXPECT_EQ (session.getRefreshToken(), "");
    EXPECT_TRUE (tokenFileLocation.existsAsFile());
}

TEST_F (AccountTokenGrant, MalformedGrantAnswersFail)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> contentType;
        std::string body;
    };

    // A malformed answer keeps nothing of itself, not even a good access token.
    const std::string pair = R"({"access_token":"new-access","refresh_token":"new-refresh"})";
    const Case cases[] = {
        { "no content type", "", pair },
        { "text content type", "text/plain", pair },
        { "not JSON", "application/json", "<html></html>" },
        { "an array", "application/json", "[1,2]" },
        { "nested too deep", "application/json", std::string (100000, '[') },
        { "no access token", "application/json", R"({"refresh_token":"new-refresh"})" },
        { "access token a number", "application/json", R"({"access_token":7,"refresh_token":"new-refresh"})" },
        { "refresh token null", "application/json", R"({"access_token":"new-access","refresh_token":null})" },
    };

    for (const auto grant : { "exchange", "refresh" })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (grant) + ", " + c.name);
            session.logout();
            standIn.clearControls();
            signIn (session);
            const auto before = fileText();
            standIn.setControl ("oauth/token", { 200, c.contentType, c.body, 0 });

            if (std::string (grant) == "exchange")
            {
                acceptCode (session, "code");
                EXPECT_FALSE (session.exchangeAuthorizationCode());
            }
            else
            {
                EXPECT_FALSE (session.refreshTokens());
            }

            EXPECT_EQ (session.getAccessToken(), standIn.getGrantedTokens().first);
            EXPECT_EQ (session.getRefreshToken(), standIn.getGrantedTokens().second);
            EXPECT_EQ (fileText(), before);
        }
    }
}

TEST_F (AccountTokenGrant, RefreshWithoutAnAccessTokenSendsNothing)
{
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: Test\n\"There is no info to access your account. Please login first.\" = \"Bitte zuerst anmelden.\"\n",
        false));

    const auto refreshed = session.refreshTokens();
    const auto status = session.getLastError();
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    EXPECT_FALSE (refreshed);
    EXPECT_EQ (status.code, AccountResult::notSignedIn);
    EXPECT_EQ (status.message, "Bitte zuerst anmelden.");
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (AccountTokenGrant, GrantedRefreshReplacesThePairAndTheFile)
{
    signIn (session);
    const auto before = fileText();

    EXPECT_TRUE (session.refreshTokens());
    EXPECT_EQ (session.getAccessToken(), "stand-in-access-2");
    EXPECT_EQ (session.getRefreshToken(), "stand-in-refresh-2");
    EXPECT_NE (fileText(), before);

    AccountSession nextRun (tokenFileLocation);
    nextRun.loadTokens();
    EXPECT_EQ (nextRun.getAccessToken(), "stand-in-access-2");
}

TEST_F (AccountTokenGrant, RefusedRefreshSignsOutInMemoryOnly)
{
    signIn (session);
    const auto before = fileText();
    standIn.setControl ("oauth/token", { 401, {}, {}, 0 });

    EXPECT_FALSE (session.refreshTokens());
    EXPECT_EQ (session.getAccessToken(), "");
    EXPECT_EQ (session.getRefreshToken(), "");
    EXPECT_EQ (fileText(), before);
    EXPECT_EQ (session.getLastError().code, AccountResult::answered);

    AccountSession nextRun (tokenFileLocation);
    nextRun.loadTokens();
    EXPECT_EQ (nextRun.getAccessToken(), "stand-in-access-1") << "the next start loads the refused pair";
}

TEST_F (AccountTokenGrant, NoServiceFailsWithoutChangingAnything)
{
    signIn (session);
    server.stop();

    EXPECT_FALSE (session.refreshTokens());
    acceptCode (session, "code");
    EXPECT_FALSE (session.exchangeAuthorizationCode());
    EXPECT_EQ (session.getAccessToken(), "stand-in-access-1");
    EXPECT_EQ (session.getRefreshToken(), "stand-in-refresh-1");
}

TEST_F (AccountTokenGrant, LateRefreshAnswerDoesNotUndoASignOut)
{
    signIn (session);
    HeldTokenEndpoint held (server, [] (const standin::Request&) { return HeldTokenEndpoint::grant ("late", "late"); });

    bool refreshed = true;
    std::thread refresh ([&] { refreshed = session.refreshTokens(); });
    EXPECT_TRUE (held.waitForHeldRequest());
    session.logout();
    held.release();
    refresh.join();

    EXPECT_FALSE (refreshed);
    EXPECT_EQ (session.getAccessToken(), "");
    EXPECT_FALSE (tokenFileLocation.exists());
}

TEST_F (AccountTokenGrant, LateRefusalDoesNotUndoANewSignIn)
{
    signIn (session);

    // The refresh is refused once the new sign-in is through; the code is granted at once.
    const auto isRefresh = [] (const standin::Request& request)
    {
        return request.parameter ("grant_type") == "refresh_token";
    };
    HeldTokenEndpoint held (
        server,
        [isRefresh] (const standin::Request& request)
        {
            return isRefresh (request) ? standin::Response::json (401, R"({"error":"invalid_token"})")
                                       : HeldTokenEndpoint::grant ("new-access", "new-refresh");
        },
        isRefresh);

    bool refreshed = true;
    std::thread refresh ([&] { refreshed = session.refreshTokens(); });
    EXPECT_TRUE (held.waitForHeldRequest());
    session.logout();
    acceptCode (session, "new-code");
    EXPECT_TRUE (session.exchangeAuthorizationCode());
    held.release();
    refresh.join();

    EXPECT_FALSE (refreshed);
    EXPECT_EQ (session.getAccessToken(), "new-access");
    EXPECT_EQ (session.getRefreshToken(), "new-refresh");
}
