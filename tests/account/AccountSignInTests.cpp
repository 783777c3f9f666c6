#include "tests/account/AccountServiceTest.h"

#include <cpprest/http_client.h>

#include <atomic>
#include <functional>
#include <thread>

using testing_support::AccountServiceTest;
using testing_support::HeldTokenEndpoint;

// The sign-in URL needs the process-wide session; each test leaves it signed out.
class AccountSignIn : public AccountServiceTest
{
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        shared->logout();
    }

    void TearDown() override { shared->logout(); }

    // What the browser would be sent to: the authorize answer's Location.
    static juce::URL followAuthorize (const juce::String& url)
    {
        web::http::client::http_client_config noRedirects;
        noRedirects.set_max_redirects (0);
        web::http::client::http_client browser (url.toStdString(), noRedirects);
        auto response = browser.request (web::http::methods::GET).get();
        EXPECT_EQ (response.status_code(), 302);
        return juce::URL (response.headers()["Location"]);
    }

    // Gives the first value of a query parameter, or an empty string when the name is absent.
    static juce::String parameter (const juce::URL& url, const juce::String& name)
    {
        const auto index = url.getParameterNames().indexOf (name);
        return index >= 0 ? url.getParameterValues()[index] : juce::String();
    }

    AccountSession* const shared = AccountSession::getInstance();
};

// The four fixed parameters come first, in order, followed by state, code_challenge and
// code_challenge_method.
TEST_F (AccountSignIn, AuthorizeUrlKeepsItsFourParametersThenAddsTheProof)
{
    const auto url = buildAuthorizeUrl();
    const auto expectedStart = juce::String (server.getRootUrl())
                               + "oauth/authorize?client_id=" + platform::settings::clientId()
                               + "&scope=profile&redirect_uri=bxhub://oauth2&response_type=code&state=";

    EXPECT_TRUE (url.startsWith (expectedStart)) << url;

    const juce::URL parsed (url);
    EXPECT_EQ (parsed.getParameterNames(), juce::StringArray ({ "client_id", "scope", "redirect_uri", "response_type",
                                                                "state", "code_challenge", "code_challenge_method" }));
    EXPECT_EQ (parameter (parsed, "code_challenge_method"), "S256");
    // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest, as the S256
    // method uses.
    EXPECT_EQ (parameter (parsed, "code_challenge").length(), 43);
    EXPECT_GE (parameter (parsed, "state").length(), 22);

    // A second URL gets a fresh state and a fresh challenge.
    const juce::URL second (buildAuthorizeUrl());
    EXPECT_NE (parameter (second, "state"), parameter (parsed, "state"));
    EXPECT_NE (parameter (second, "code_challenge"), parameter (parsed, "code_challenge"));
}

// The code holds '+' and '/' to show it comes through the redirect query unchanged. The sign-in
// must succeed whether or not the service checks the proof key.
TEST_F (AccountSignIn, RedirectFromTheServiceSignsIn)
{
    standIn.setIssuedCode ("one+time/code");

    for (const auto serviceChecksProofKey : { true, false })
    {
        SCOPED_TRACE (serviceChecksProofKey ? "service checks the proof key" : "service ignores the proof key");
        shared->logout();
        standIn.setProofKeyChecked (serviceChecksProofKey);
        const auto redirect = followAuthorize (buildAuthorizeUrl());

        EXPECT_TRUE (redirect.toString (true).startsWith ("bxhub://oauth2?")) << redirect.toString (true);
        EXPECT_EQ (parameter (redirect, "code"), "one+time/code");

        ASSERT_TRUE (shared->setAuthorizationCode (parameter (redirect, "code").toStdString(),
                                                   parameter (redirect, "state").toStdString()));
        EXPECT_TRUE (shared->exchangeAuthorizationCode());
        EXPECT_EQ (shared->getAccessToken(), standIn.getGrantedTokens().first);
        EXPECT_TRUE (shared->getTokenFile().existsAsFile());
    }
}

// A code is exchanged at most once: after a success the code is cleared, and after a refusal a
// second exchange sends nothing. Two sign-ins therefore make two token requests.
TEST_F (AccountSignIn, ACodeIsExchangedOnce)
{
    const auto redirect = followAuthorize (buildAuthorizeUrl());
    ASSERT_TRUE (shared->setAuthorizationCode (parameter (redirect, "code").toStdString(),
                                               parameter (redirect, "state").toStdString()));
    // Only the exchanges below are counted.
    server.clearRequests();

    EXPECT_TRUE (shared->exchangeAuthorizationCode());
    EXPECT_EQ (shared->getAuthorizationCode(), "");
    EXPECT_FALSE (shared->exchangeAuthorizationCode()) << "signed in, but no new code";
    EXPECT_EQ (tokenRequests().size(), 1u);

    // Whatever the answer: a refused code is not sent again either.
    const auto refused = followAuthorize (buildAuthorizeUrl());
    ASSERT_TRUE (shared->setAuthorizationCode (parameter (refused, "code").toStdString(),
                                               parameter (refused, "state").toStdString()));
    standIn.setControl ("oauth/token", { 400, "application/json", R"({"error":"invalid_grant"})", 0 });
    shared->exchangeAuthorizationCode();
    // The second exchange after the refusal is expected to send no request, keeping the total at
    // two.
    shared->exchangeAuthorizationCode();
    EXPECT_EQ (tokenRequests().size(), 2u);
}

// An empty code, as when the user refuses, is turned down without a request. The pending sign-in
// stays open, so the real code with the same state is still accepted.
TEST_F (AccountSignIn, RedirectWithoutACodeSendsNothingAndKeepsTheSignInOpen)
{
    const auto redirect = followAuthorize (buildAuthorizeUrl());
    const auto state = parameter (redirect, "state").toStdString();
    server.clearRequests();

    // "bxhub://oauth2?error=access_denied&state=..." when the user refuses.
    EXPECT_FALSE (shared->setAuthorizationCode ("", state));
    EXPECT_FALSE (shared->exchangeAuthorizationCode());

    EXPECT_TRUE (tokenRequests().empty());
    EXPECT_TRUE (shared->setAuthorizationCode (parameter (redirect, "code").toStdString(), state))
        << "the sign-in can still be finished";
}

// The code was issued for the first sign-in, but the later beginSignIn replaces the pending
// verifier. The exchange therefore sends the other sign-in's verifier, the service refuses it, and
// one token request is made.
TEST_F (AccountSignIn, ServiceRefusesAVerifierFromAnotherSignIn)
{
    const auto redirect = followAuthorize (buildAuthorizeUrl());
    const auto other = shared->beginSignIn();

    ASSERT_TRUE (shared->setAuthorizationCode (parameter (redirect, "code").toStdString(), other.state));
    EXPECT_FALSE (shared->exchangeAuthorizationCode());
    EXPECT_EQ (tokenRequests().size(), 1u);
}

// Every wrong state is refused before any request is sent. The state comparison is case-sensitive,
// as the upper-cased case shows.
TEST_F (AccountSignIn, RedirectWithAnotherStateIsRefusedWithoutARequest)
{
    const auto stale = followAuthorize (buildAuthorizeUrl());
    const auto current = followAuthorize (buildAuthorizeUrl());
    const auto code = parameter (current, "code").toStdString();

    struct Case
    {
        const char* name;
        std::string state;
    };

    const Case cases[] = {
        { "no state", "" },
        { "a made-up state", "forged" },
        { "the state of an earlier sign-in", parameter (stale, "state").toStdString() },
        { "the current state in other case", parameter (current, "state").toUpperCase().toStdString() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.clearRequests();
        EXPECT_FALSE (shared->setAuthorizationCode (code, c.state));
        EXPECT_EQ (shared->getAuthorizationCode(), "");
        EXPECT_FALSE (shared->exchangeAuthorizationCode());
        EXPECT_TRUE (tokenRequests().empty());
    }

    // A refusal does not spend the pending sign-in; its redirect is taken once.
    EXPECT_TRUE (shared->setAuthorizationCode (code, parameter (current, "state").toStdString()));
    EXPECT_FALSE (shared->setAuthorizationCode (code, parameter (current, "state").toStdString()));
}

// One session per case, with a held token endpoint that grants only the accepted code paired with
// its sign-in's verifier. A second redirect is offered before the exchange and while its answer is
// held; both offers are refused. The exchange still signs in with one token request.
TEST_F (AccountSignIn, ALaterRedirectNeitherSpoilsNorRepeatsTheAcceptedExchange)
{
    using Redirect = std::pair<std::string, std::string>;   // code and state

    const std::pair<const char*, std::function<Redirect (const Redirect&)>> cases[] = {
        { "the accepted redirect replayed", [] (const Redirect& accepted) { return accepted; } },
        { "another state", [] (const Redirect& accepted) { return Redirect { "other-code", accepted.second + "x" }; } },
        { "no code", [] (const Redirect& accepted) { return Redirect { "", accepted.second }; } },
    };

    for (const auto& [name, makeSecond] : cases)
    {
        SCOPED_TRACE (name);
        AccountSession own (folder.get().getChildFile (name).getChildFile ("settings.xml"));
        const auto proof = own.beginSignIn();
        const Redirect accepted { "accepted+code", proof.state };
        const auto second = makeSecond (accepted);
        // Tokens only for the accepted code and its sign-in's verifier.
        HeldTokenEndpoint held (server,
                                [code = accepted.first, verifier = proof.codeVerifier] (const standin::Request& request)
                                {
                                    // A replayed or substituted code, or a verifier from another
                                    // sign-in, gets invalid_grant.
                                    return request.parameter ("code") == code
                                                   && request.parameter ("code_verifier") == verifier
                                               ? HeldTokenEndpoint::grant ("held-access", "held-refresh")
                                               : standin::Response::json (400, R"({"error":"invalid_grant"})");
                                });
        server.clearRequests();

        ASSERT_TRUE (own.setAuthorizationCode (accepted.first, accepted.second));

        // Handed over before the exchange has started...
        EXPECT_FALSE (own.setAuthorizationCode (second.first, second.second));

        std::atomic<bool> signedIn { false };
        // The exchange runs on its own thread because it blocks until the held answer is released.
        std::thread exchange ([&] { signedIn = own.exchangeAuthorizationCode(); });

        // ...and while its answer is on the way.
        EXPECT_TRUE (held.waitForHeldRequest());
        EXPECT_FALSE (own.setAuthorizationCode (second.first, second.second));
        held.release();
        exchange.join();

        EXPECT_TRUE (signedIn);
        EXPECT_EQ (own.getAccessToken(), "held-access");
        // The accepted code was used up by the exchange, and the refused redirects left none
        // behind.
        EXPECT_FALSE (own.exchangeAuthorizationCode()) << "nothing is left to exchange";
        EXPECT_EQ (tokenRequests().size(), 1u);
    }
}

TEST_F (AccountSignIn, SessionIsOneForTheProcessOnTheUsersTokenFile)
{
    EXPECT_EQ (AccountSession::getInstance(), shared);
    EXPECT_EQ (shared->getTokenFile(),
               testing_support::getTestHome().getChildFile (".config/VELM/Tessaline/settings.xml"));
}
