#pragma once

#include "services/account/EndpointControl.h"
#include "services/core/HttpServer.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace standin
{
    // The account service as the hub meets it: "oauth/authorize" redirects
    // at once to the redirect URI with a code (and the state echoed),
    // "oauth/token" grants and refreshes tokens from query parameters; both
    // take only the hub's own redirect URI "bxhub://oauth2" (400 otherwise,
    // and no code), as the real service does. The browser pages are
    // "users/sign_up", "users/sign_out", "static_pages/3".
    // "api/user" and "api/me/products" answer 401 unless "Authorization"
    // is "Bearer " and the access token granted last; the profile names an
    // avatar under "avatars/" on this service, where every name serves the
    // same picture (control key "avatars"). Tests choose the code and tokens
    // it hands out and change any endpoint's answer.
    class AccountStandIn final
    {
    public:
        AccountStandIn (std::string clientId, std::string clientSecret);

        void install (HttpServer& server);

        // Changes the answers of one endpoint, named by its path below the
        // root ("oauth/token"); a later call replaces the earlier control.
        void setControl (const std::string& path, EndpointControl control);
        void clearControls();

        // The code that "oauth/authorize" hands out and "oauth/token" takes.
        void setIssuedCode (std::string code);
        std::string getIssuedCode() const;

        // The pair the next grants hand out; unset, each grant makes a new one.
        void setTokensToGrant (std::string accessToken, std::string refreshToken);

        // The pair granted last, which is the one the service takes now.
        std::pair<std::string, std::string> getGrantedTokens() const;
        bool isAccessTokenValid (const std::string& accessToken) const;

        // The access token granted last is refused from now on; its refresh
        // token still works.
        void revokeAccessToken();

        // The JSON texts "api/user" and "api/me/products" answer with. Unset,
        // a user whose avatar is "avatars/user.png" here, and three products.
        void setProfile (std::string json);
        void setProducts (std::string json);

        // The bytes served under "avatars/"; a small PNG unless set.
        void setAvatarPicture (std::string bytes);

        // While held, "avatars/<name>" sends its headers and the first half
        // of the picture, then waits until released or the server stops.
        void setAvatarHeld (const std::string& name, bool held);

        // When on (the default), a code issued with a PKCE challenge is only
        // exchanged for the matching verifier.
        void setProofKeyChecked (bool shouldCheck);

    private:
        Response authorize (const Request& request);
        Response token (const Request& request);
        Response grantTokens();
        Response user (const Request& request);
        Response myProducts (const Request& request);
        Response avatarPicture (const Request& request, HttpServer& server);
        bool isAuthorised (const Request& request) const;
        bool isAvatarHeld (const std::string& name) const;
        Response answer (const std::string& path, Response response) const;
        std::optional<int> forcedStatus (const std::string& path) const;
        void addRoute (HttpServer& server, const std::string& method, const std::string& path,
                       Response (AccountStandIn::*handler) (const Request&));

        const std::string clientId;
        const std::string clientSecret;

        mutable std::mutex lock;
        std::map<std::string, EndpointControl> controls;
        std::string issuedCode { "stand-in-code" };
        std::string codeChallenge;   // of the last authorize request
        std::optional<std::pair<std::string, std::string>> tokensToGrant;
        std::pair<std::string, std::string> grantedTokens;
        int grantCount = 0;
        bool proofKeyChecked = true;
        bool accessRevoked = false;
        std::optional<std::string> profile;
        std::string products;
        std::string avatar;
        std::set<std::string> heldAvatars;
    };
}
