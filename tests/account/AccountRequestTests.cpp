#include "tests/account/AccountServiceTest.h"

#include <chrono>
#include <functional>
#include <thread>

using testing_support::AccountServiceTest;

using AccountApiRequest = AccountServiceTest;

namespace
{
    // The body the products endpoint is told to give with a repeated 401; the case expects the
    // session to return it unchanged as text.
    const std::string invalidToken = R"({"error":"invalid_token"})";
    const std::string defaultProducts = R"([{"name":"RavoLent","id":101,"product_identifier":"bx-ravolent"},)"
                                        R"({"name":"Tarquel","id":102,"product_identifier":"bx-tarquel"},)"
                                        R"({"name":"QUORIN","id":103,"product_identifier":"bx-quorin"}])";
}

// Per the table, a non-401 answer comes back as its body with code 0, and a 401 followed by a
// granted refresh counts exactly one token request. A refused refresh empties the text and leaves
// the session without an access token. Only the profile call then reports code 3 and a message;
// the products call keeps code 0 and no message.
TEST_F (AccountApiRequest, OutcomesFollowTheAnswerAndTheRefresh)
{
    using Request = std::function<std::string (AccountSession&)>;
    const Request profile = [] (AccountSession& s)
    {
        return s.getUser (true);
    };
    const Request products = [] (AccountSession& s)
    {
        return s.getMyProducts();
    };

    struct Case
    {
        const char* name;
        Request request;
        std::function<void()> prepare;
        std::string expectedText;
        int expectedCode;
        juce::String expectedMessage;
        // Counts POSTs to /oauth/token made after sign-in, so 1 means one refresh and no repeated
        // attempts.
        int expectedRefreshes;
        // Whether the session still holds an access token after the call.
        bool signedInAfter;
    };

    // Builds a prepare step that sets the control for one endpoint path. The cases fill its fields
    // as status, content type, body and delay in milliseconds. Empty braces leave a field at its
    // default; the second case shows that the default status answers 200.
    const auto control = [this] (const char* path, standin::EndpointControl c)
    {
        return std::function<void()> ([this, path, c] { standIn.setControl (path, c); });
    };
    const std::function<void()> revoke = [this]
    {
        standIn.revokeAccessToken();
    };
    const std::function<void()> nothing = [] {
    };

    const Case cases[] = {
        { "profile answered 500 with text",
          profile,
          control ("api/user", { 500, "text/plain", "Internal error", 0 }),
          "Internal error",
          0,
          {},
          0,
          true },
        { "profile answered 200 without content type",
          profile,
          control ("api/user", { {}, "", {}, 0 }),
          "",
          0,
          {},
          0,
          true },
        { "profile answered 403 with JSON",
          profile,
          control ("api/user", { 403, {}, R"({"error":"forbidden"})", 0 }),
          R"({"error":"forbidden"})",
          0,
          {},
          0,
          true },
        { "profile 401, refresh granted, 200",
          profile,
          revoke,
          R"({"fullname":"Stand-in User","email":"user@example.com","avatar":")" + server.getRootUrl()
              + "avatars/user.png\"}",
          0,
          {},
          1,
          true },
        { "profile 401, refresh granted, 401 again",
          profile,
          control ("api/user", { 401, {}, {}, 0 }),
          "",
          0,
          {},
          1,
          true },
        { "profile 401, refresh refused", profile,
          [this]
          {
              // With the profile call refused and the refresh answered 400, the session ends
              // signed out with code 3.
              standIn.setControl ("api/user", { 401, {}, {}, 0 });
              standIn.setControl ("oauth/token", { 400, {}, {}, 0 });
          },
          "", 3, "The access token is invalid.", 1, false },
        { "products answered 200", products, nothing, defaultProducts, 0, {}, 0, true },
        { "products 401, refresh granted, 200", products, revoke, defaultProducts, 0, {}, 1, true },
        { "products 401, refresh granted, 401 again",
          products,
          control ("api/me/products", { 401, "application/json", invalidToken, 0 }),
          invalidToken,
          0,
          {},
          1,
          true },
        { "products 401, refresh refused",
          products,
          [this]
          {
              standIn.revokeAccessToken();
              // Here the 401 comes from the revoked token rather than a control, and the refused
              // refresh still counts as one token request.
              standIn.setControl ("oauth/token", { 400, {}, {}, 0 });
          },
          "",
          0,
          {},
          1,
          false },
    };

    // A translation proves the untranslated message stays untranslated.
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("language: Test\n\"The access token is invalid.\" = \"Ungueltig.\"\n", false));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the previous case's controls, which would otherwise change this case's sign-in
        // and answers.
        standIn.clearControls();
        // Each case gets its own token file, named after the case, so a sign-out in one case
        // cannot reach the next.
        AccountSession own (folder.get().getChildFile (c.name).getChildFile ("settings.xml"));
        signIn (own);
        // Forgets the sign-in's own token request, so the refresh count covers only the call under
        // test.
        server.clearRequests();
        // Runs after the sign-in, because revoking must hit the token that sign-in just granted.
        c.prepare();

        EXPECT_EQ (c.request (own), c.expectedText);
        EXPECT_EQ ((int) own.getLastError().code, c.expectedCode);
        EXPECT_EQ (own.getLastError().message, c.expectedMessage);
        EXPECT_EQ ((int) tokenRequests().size(), c.expectedRefreshes);
        EXPECT_EQ (! own.getAccessToken().empty(), c.signedInAfter);
    }

    // Removes the test translation so later tests see untranslated text.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

// Without an access token, both calls return empty text and set notSignedIn. The message goes
// through the current translation, and the server receives no request at all.
TEST_F (AccountApiRequest, WithoutAnAccessTokenNothingIsSent)
{
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: Test\n\"There is no info to access your account. Please login first.\" = \"Bitte zuerst anmelden.\"\n",
        false));

    const auto profileText = session.getUser (true);
    // Read right after each call, because the next call sets the last error again.
    const auto profileStatus = session.getLastError();
    const auto productsText = session.getMyProducts();
    const auto productsStatus = session.getLastError();
    // The mappings are removed before the checks, so they never outlast this test.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    EXPECT_EQ (profileText, "");
    EXPECT_EQ (productsText, "");
    EXPECT_EQ (profileStatus.code, AccountResult::notSignedIn);
    EXPECT_EQ (profileStatus.message, "Bitte zuerst anmelden.");
    EXPECT_EQ (productsStatus.code, AccountResult::notSignedIn);
    EXPECT_TRUE (server.getRequests().empty());
}

// Shows that the last error code changes only on an answer the session takes. A new sign-in, an
// image body and a stopped server all leave the earlier tokenInvalid code and its message in
// place.
TEST_F (AccountApiRequest, FailedRequestsKeepThePreviousCode)
{
    signIn (session);
    standIn.setControl ("api/user", { 401, {}, {}, 0 });
    standIn.setControl ("oauth/token", { 400, {}, {}, 0 });
    ASSERT_EQ (session.getUser (true), "");
    // The refused refresh is what sets tokenInvalid here.
    ASSERT_EQ (session.getLastError().code, AccountResult::tokenInvalid);

    standIn.clearControls();
    signIn (session);
    ASSERT_EQ (session.getLastError().code, AccountResult::tokenInvalid) << "a sign-in leaves the code";

    // Answers 200 with an image content type; both calls are expected to return empty text.
    standIn.setControl ("api/user", { 200, "image/png", "\x89PNG", 0 });
    standIn.setControl ("api/me/products", { 200, "image/png", "\x89PNG", 0 });
    EXPECT_EQ (session.getUser (true), "") << "an image is no text";
    EXPECT_EQ (session.getMyProducts(), "");
    EXPECT_EQ (session.getLastError().code, AccountResult::tokenInvalid);

    // With the server stopped, nothing answers, and the code and message stay as they were.
    server.stop();
    EXPECT_EQ (session.getUser (true), "") << "no connection";
    EXPECT_EQ (session.getMyProducts(), "");
    EXPECT_EQ (session.getLastError().code, AccountResult::tokenInvalid);
    EXPECT_EQ (session.getLastError().message, "The access token is invalid.");
}

// Each endpoint answers one byte more than its bound, for example maxProfileAnswerBytes + 1
// spaces. This happens once with a Content-Length header and once streamed without one, so the
// bound must hold while the body is read as well as from the header. All three calls then fail.
TEST_F (AccountApiRequest, AnswersLongerThanTheirBoundAreFailures)
{
    signIn (session);
    // Taken before the oversized refresh, to show that a failed refresh keeps both tokens.
    const auto held = std::make_pair (session.getAccessToken(), session.getRefreshToken());

    // Announced with its length, and streamed without one.
    for (const auto announced : { true, false })
    {
        SCOPED_TRACE (announced ? "with Content-Length" : "without Content-Length");

        const auto oversized = [announced] (size_t bytes, std::string contentType)
        {
            return [announced, bytes, contentType] (const standin::Request&)
            {
                auto response = standin::Response::text (200, std::string (bytes, ' '), contentType);
                // When false, the body is sent without a length, so the session cannot refuse it
                // before reading.
                response.sendContentLength = announced;
                return response;
            };
        };

        server.route ("GET", "/api/user", oversized (account::maxProfileAnswerBytes + 1, "application/json"));
        server.route ("GET", "/api/me/products", oversized (account::maxProductsAnswerBytes + 1, "application/json"));
        server.route ("POST", "/oauth/token", oversized (account::maxTokenAnswerBytes + 1, "application/json"));

        EXPECT_EQ (session.getUser (true), "");
        EXPECT_EQ (session.getMyProducts(), "");
        // The code of the earlier sign-in's answer stays in place.
        EXPECT_EQ (session.getLastError().code, AccountResult::answered) << "failures leave the code";
        EXPECT_FALSE (session.refreshTokens());
        EXPECT_EQ (std::make_pair (session.getAccessToken(), session.getRefreshToken()), held);
    }
}

// The profile answer is delayed 60 seconds, and a second thread cancels once the request has
// reached the server. The call must return empty well before the request time-out.
TEST_F (AccountApiRequest, AStalledRequestEndsWhenCancelledFromAnotherThread)
{
    signIn (session);
    standIn.setControl ("api/user", { 200, "application/json", "{}", 60000 });

    account::Cancellation cancellation;
    std::thread canceller (
        [&]
        {
            // The exchange at sign-in is the first recorded request, so a count of two means the
            // profile request has arrived and is waiting on its delayed answer.
            testing_support::waitUntil ([this] { return server.getRequests().size() >= 2; });
            cancellation.cancel();
        });

    const auto started = std::chrono::steady_clock::now();
    const auto text = session.getUser (true, cancellation);
    const auto took = std::chrono::steady_clock::now() - started;
    canceller.join();

    EXPECT_EQ (text, "");
    EXPECT_LT (took, std::chrono::seconds (account::requestTimeout)) << "it ended at the cancel, not at a time-out";
    // The same, already cancelled, token is passed again; the call returns empty text.
    EXPECT_TRUE (session.getMyProducts (cancellation).empty()) << "a cancelled token sends nothing";
}

// With a 2000 ms deadline and 1500 ms per answer, the 401 arrives at about 1500 ms. The refresh
// then runs out at 2000 ms, and the re-issue would start after the deadline.
TEST_F (AccountApiRequest, ACallEndsAtItsOneDeadlineThroughItsRefreshAndReissue)
{
    // Each answer alone comes well within the deadline; the three of a 401
    // chain (the 401, the refresh, the re-issue) do not.
    constexpr auto deadline = std::chrono::milliseconds (2000);
    constexpr int answerDelayMs = 1500;

    const std::pair<const char*, std::function<std::string (AccountSession&)>> calls[] = {
        { "api/user", [] (AccountSession& s) { return s.getUser (true); } },
        { "api/me/products", [] (AccountSession& s) { return s.getMyProducts(); } },
    };

    for (const auto& [path, call] : calls)
    {
        SCOPED_TRACE (path);
        standIn.clearControls();
        // This session is built with the shorter deadline, which covers the whole call and not
        // each request.
        AccountSession own (folder.get().getChildFile (path).getChildFile ("settings.xml"), deadline);
        signIn (own);
        standIn.setControl (path, { 401, {}, {}, answerDelayMs });
        // The refresh keeps its default answer but is delayed like the 401.
        standIn.setControl ("oauth/token", { {}, {}, {}, answerDelayMs });
        server.clearRequests();

        const auto started = std::chrono::steady_clock::now();
        const auto text = call (own);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();

        EXPECT_EQ (text, "");
        EXPECT_GE (tookMs, deadline.count());
        // Under 3000 ms: deadlines per request would let the refresh alone run to about 3000 ms.
        EXPECT_LT (tookMs, deadline.count() + 1000) << "not a deadline for each request";

        // The refresh was cut short and the re-issue never sent.
        const auto requests = server.getRequests();
        // The call and the refresh only; no re-issue.
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_EQ (requests[1].path, "/oauth/token");
    }
}

// First sets tokenInvalid through a refused refresh. Then a profile answer delayed 60 seconds
// times out, and the code stays as it was, just as with no connection.
TEST_F (AccountApiRequest, AServiceThatStaysSilentIsAFailureNotAnAnswer)
{
    signIn (session);
    standIn.setControl ("api/user", { 401, {}, {}, 0 });
    standIn.setControl ("oauth/token", { 400, {}, {}, 0 });
    session.getUser (true);
    ASSERT_EQ (session.getLastError().code, AccountResult::tokenInvalid);

    // A time-out leaves the code of the last answer, as no connection does.
    standIn.clearControls();
    signIn (session);
    standIn.setControl ("api/user", { 200, "application/json", R"({"fullname":"late"})", 60000 });
    EXPECT_EQ (session.getUser (true), "");
    EXPECT_EQ (session.getLastError().code, AccountResult::tokenInvalid);
}

// The granted access token holds '+', '/' and '=', so the header check shows it is sent exactly as
// granted.
TEST_F (AccountApiRequest, RequestsCarryTheBearerTokenAndAskForJson)
{
    standIn.setTokensToGrant ("tok+en/1=", "refresh");
    signIn (session);
    server.clearRequests();

    session.getUser (true);
    session.getMyProducts();

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.path);
        EXPECT_EQ (request.method, "GET");
        EXPECT_EQ (request.query, "");
        EXPECT_TRUE (request.body.empty());
        EXPECT_EQ (request.header ("Authorization"), "Bearer tok+en/1=");
        EXPECT_EQ (request.header ("Accept"), "application/json");
        // Both GETs carry a form content type even though their bodies are empty.
        EXPECT_EQ (request.header ("Content-Type"), "application/x-www-form-urlencoded");
    }

    EXPECT_EQ (requests[0].path, "/api/user");
    // The profile request sends Content-Length 0, while the products request sends none.
    EXPECT_EQ (requests[0].header ("Content-Length"), "0");
    EXPECT_EQ (requests[1].path, "/api/me/products");
    EXPECT_FALSE (requests[1].hasHeader ("Content-Length"));
}
