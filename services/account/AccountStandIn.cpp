/*
 * Runs a local HTTP service that answers the account routes a client uses for OAuth2 sign-in,
 * profile, products and avatar pictures, with setters that shape its answers. install registers
 * the handlers on an HttpServer. Each handler first checks the EndpointControl for its path for a
 * forced status, then builds a response and passes it through answer, where the control is
 * applied. One mutex guards the mutable state: controls, the issued code, the PKCE challenge, the
 * granted tokens, the grant count, the revocation flag, the profile, the products, the avatar
 * bytes and the names of held avatars.
 */
#include "services/account/AccountStandIn.h"
#include "services/account/StandInAvatar.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace standin
{
    namespace
    {
        // Controls are stored without the leading slash, so "/api/user" and "api/user" name the
        // same control the route looks up.
        std::string withoutLeadingSlash (const std::string& path)
        {
            return path.size() > 0 && path[0] == '/' ? path.substr (1) : path;
        }

        std::string jsonString (const std::string& text)
        {
            std::string result ("\"");

            for (const auto c : text)
            {
                switch (c)
                {
                    case '"':
                        result += "\\\"";
                        break;
                    case '\\':
                        result += "\\\\";
                        break;
                    case '\n':
                        result += "\\n";
                        break;
                    case '\r':
                        result += "\\r";
                        break;
                    case '\t':
                        result += "\\t";
                        break;
                    default:
                        if ((unsigned char) c < 0x20)
                        {
                            static constexpr char hex[] = "0123456789abcdef";
                            result += "\\u00";
                            // c is below 0x20 here, so the high nibble is 0 or 1, and the masks
                            // keep each index within 0..15.
                            result += hex[(c >> 4) & 0xf];
                            result += hex[c & 0xf];
                        }
                        else
                        {
                            result += c;
                        }
                }
            }

            return result + "\"";
        }

        // The one redirect address registered for the hub; as at a real
        // OAuth2 service, a code goes nowhere else.
        constexpr char hubRedirectUri[] = "bxhub://oauth2";

        Response oauthError (int status, const std::string& error)
        {
            return Response::json (status, "{\"error\":" + jsonString (error) + "}");
        }

        // Builds a minimal HTML page whose title and heading are both the given text, such as
        // "users/sign_out".
        Response page (const std::string& title)
        {
            return Response::text (200,
                                   "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><h1>" + title
                                       + "</h1></body></html>",
                                   "text/html; charset=utf-8");
        }

        // The PKCE S256 challenge as a server computes it: the library's
        // base64, turned into the unpadded URL-safe form.
        std::string s256 (const std::string& verifier)
        {
            std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
            SHA256 (reinterpret_cast<const unsigned char*> (verifier.data()), verifier.size(), digest.data());

            // SHA-256 gives 32 bytes, which base64 turns into 44 characters ending in one '='. The
            // buffer of 4*11+1 = 45 holds those plus the NUL that EVP_EncodeBlock writes.
            // Stripping the padding leaves 43 characters.
            std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded {};
            const auto length = EVP_EncodeBlock (encoded.data(), digest.data(), (int) digest.size());
            std::string result (reinterpret_cast<const char*> (encoded.data()), (size_t) length);

            // find_last_not_of gives the last index that is not '=', so erasing from the next
            // index removes only the trailing padding.
            result.erase (result.find_last_not_of ('=') + 1);
            std::replace (result.begin(), result.end(), '+', '-');
            std::replace (result.begin(), result.end(), '/', '_');
            return result;
        }
    }

    // products starts as a fixed list of three entries, and avatar as the picture from
    // getStandInAvatarPicture. profile is not set here, so user builds its own reply until
    // setProfile is called.
    AccountStandIn::AccountStandIn (std::string id, std::string secret)
        : clientId (std::move (id)),
          clientSecret (std::move (secret)),
          products ("[{\"name\":\"RavoLent\",\"id\":101,\"product_identifier\":\"bx-ravolent\"},"
                    "{\"name\":\"Tarquel\",\"id\":102,\"product_identifier\":\"bx-tarquel\"},"
                    "{\"name\":\"QUORIN\",\"id\":103,\"product_identifier\":\"bx-quorin\"}]"),
          avatar (getStandInAvatarPicture())
    {
    }

    void AccountStandIn::install (HttpServer& server)
    {
        // On each of these routes, a status forced for its path is sent with an empty body, and
        // the handler is not run.
        addRoute (server, "GET", "oauth/authorize", &AccountStandIn::authorize);
        addRoute (server, "POST", "oauth/token", &AccountStandIn::token);
        addRoute (server, "GET", "api/user", &AccountStandIn::user);
        addRoute (server, "GET", "api/me/products", &AccountStandIn::myProducts);

        // Registered by prefix, so any name under /avatars/ reaches avatarPicture. Its control is
        // keyed by "avatars" alone, so one control covers every picture.
        server.routePrefix ("GET", "/avatars/",
                            [this, &server] (const Request& request)
                            {
                                if (const auto forced = forcedStatus ("avatars"))
                                    return answer ("avatars", Response::text (*forced, {}));

                                return answer ("avatars", avatarPicture (request, server));
                            });

        // path points at a string literal, so the pointer captured by the lambda stays valid for
        // as long as the route exists.
        for (const auto* path : { "users/sign_up", "users/sign_out", "static_pages/3" })
        {
            server.route ("GET", std::string ("/") + path,
                          [this, path] (const Request&)
                          {
                              if (const auto forced = forcedStatus (path))
                                  return answer (path, Response::text (*forced, {}));

                              return answer (path, page (path));
                          });
        }
    }

    void AccountStandIn::addRoute (HttpServer& server, const std::string& method, const std::string& path,
                                   Response (AccountStandIn::*handler) (const Request&))
    {
        // The route path gets a leading slash, while the control lookups use the path without one,
        // which matches what setControl stores.
        server.route (method, "/" + path,
                      [this, path, handler] (const Request& request)
                      {
                          if (const auto forced = forcedStatus (path))
                              return answer (path, Response::text (*forced, {}));

                          return answer (path, (this->*handler) (request));
                      });
    }

    // Forced-status replies pass through here as well, so a control's applyTo sees every reply for
    // its path.
    Response AccountStandIn::answer (const std::string& path, Response response) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto control = controls.find (path); control != controls.end())
            control->second.applyTo (response);

        return response;
    }

    // Returns a copy taken under the lock. The route wrappers then decide, outside the lock,
    // whether to skip the handler.
    std::optional<int> AccountStandIn::forcedStatus (const std::string& path) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto control = controls.find (path);
        return control != controls.end() ? control->second.status : std::nullopt;
    }

    void AccountStandIn::setControl (const std::string& path, EndpointControl control)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Replaces any earlier control for the same path. clearControls drops them all.
        controls[withoutLeadingSlash (path)] = std::move (control);
    }

    void AccountStandIn::clearControls()
    {
        const std::lock_guard<std::mutex> guard (lock);
        controls.clear();
    }

    void AccountStandIn::setIssuedCode (std::string code)
    {
        const std::lock_guard<std::mutex> guard (lock);
        issuedCode = std::move (code);
    }

    std::string AccountStandIn::getIssuedCode() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return issuedCode;
    }

    void AccountStandIn::setTokensToGrant (std::string accessToken, std::string refreshToken)
    {
        const std::lock_guard<std::mutex> guard (lock);
        tokensToGrant = std::make_pair (std::move (accessToken), std::move (refreshToken));
    }

    std::pair<std::string, std::string> AccountStandIn::getGrantedTokens() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return grantedTokens;
    }

    // Valid only after at least one grant, and only for the latest access token. Unlike
    // isAuthorised, this does not look at revocation.
    bool AccountStandIn::isAccessTokenValid (const std::string& accessToken) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return grantCount > 0 && accessToken == grantedTokens.first;
    }

    void AccountStandIn::revokeAccessToken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Stays in effect until the next grant, which clears it in grantTokens.
        accessRevoked = true;
    }

    void AccountStandIn::setProfile (std::string json)
    {
        const std::lock_guard<std::mutex> guard (lock);
        profile = std::move (json);
    }

    void AccountStandIn::setProducts (std::string json)
    {
        const std::lock_guard<std::mutex> guard (lock);
        products = std::move (json);
    }

    void AccountStandIn::setAvatarPicture (std::string bytes)
    {
        const std::lock_guard<std::mutex> guard (lock);
        avatar = std::move (bytes);
    }

    void AccountStandIn::setAvatarHeld (const std::string& name, bool held)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (held)
            heldAvatars.insert (name);
        else
            heldAvatars.erase (name);
    }

    bool AccountStandIn::isAvatarHeld (const std::string& name) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return heldAvatars.count (name) > 0;
    }

    bool AccountStandIn::isAuthorised (const Request& request) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Needs a grant, no revocation, and a header of exactly "Bearer " followed by the latest
        // access token. The comparison is case-sensitive, so "bearer x" is refused.
        return grantCount > 0 && ! accessRevoked && request.header ("Authorization") == "Bearer " + grantedTokens.first;
    }

    Response AccountStandIn::user (const Request& request)
    {
        if (! isAuthorised (request))
            return oauthError (401, "invalid_token");

        // isAuthorised has already released the lock, so it is taken again here to read profile.
        const std::lock_guard<std::mutex> guard (lock);

        if (profile.has_value())
            return Response::json (200, *profile);

        const auto avatarUrl = "http://" + request.header ("Host") + "/avatars/user.png";
        return Response::json (200, "{\"fullname\":\"Stand-in User\",\"email\":\"user@example.com\",\"avatar\":"
                                        + jsonString (avatarUrl) + "}");
    }

    Response AccountStandIn::myProducts (const Request& request)
    {
        if (! isAuthorised (request))
            return oauthError (401, "invalid_token");

        const std::lock_guard<std::mutex> guard (lock);
        return Response::json (200, products);
    }

    Response AccountStandIn::avatarPicture (const Request& request, HttpServer& server)
    {
        // The name is everything after /avatars/, for example "user.png", and heldAvatars is
        // checked with it as given.
        const auto name = request.path.substr (std::string ("/avatars/").size());
        std::string picture;

        {
            const std::lock_guard<std::mutex> guard (lock);
            // Copied under the lock, so a setAvatarPicture made while the reply is being sent does
            // not change it.
            picture = avatar;
        }

        if (! isAvatarHeld (name))
            return Response::text (200, std::move (picture), "image/png");

        // A held avatar is sent through a producer. The declared length is the full size, the
        // first half is written at once, and the rest follows only after setAvatarHeld(name,
        // false), so the client waits in the middle of the body.
        auto response = Response::text (200, {}, "image/png");
        response.contentLength = picture.size();
        // The lambda keeps its own copies of picture and name because it runs after this function
        // returns. server is captured by reference.
        response.producer = [this, &server, picture, name] (const BodyWriter& write)
        {
            const auto half = picture.size() / 2;

            if (! write (picture.data(), half))
                return;

            // When sleepUnlessStopping returns false, the body ends early, so a stopping server is
            // not kept waiting on a held picture.
            while (isAvatarHeld (name))
                if (! server.sleepUnlessStopping (10))
                    return;

            write (picture.data() + half, picture.size() - half);
        };

        return response;
    }

    void AccountStandIn::setProofKeyChecked (bool shouldCheck)
    {
        const std::lock_guard<std::mutex> guard (lock);
        proofKeyChecked = shouldCheck;
    }

    Response AccountStandIn::authorize (const Request& request)
    {
        const auto redirectUri = request.parameter ("redirect_uri");

        // Only the known client id, response_type code and the exact hub redirect URI are
        // accepted. Anything else gets a 400 page instead of a redirect, so no code is sent to
        // another address.
        if (request.parameter ("client_id") != clientId || request.parameter ("response_type") != "code"
            || redirectUri != hubRedirectUri)
            return Response::text (400, "<!DOCTYPE html><html><body>Unknown client or request</body></html>",
                                   "text/html; charset=utf-8");

        const std::lock_guard<std::mutex> guard (lock);
        // The challenge is kept only for method S256. Any other or missing method clears it, and
        // token then skips the verifier check.
        codeChallenge = request.parameter ("code_challenge_method") == "S256" ? request.parameter ("code_challenge")
                                                                              : std::string();

        auto location = redirectUri + (redirectUri.find ('?') == std::string::npos ? "?" : "&")
                        + "code=" + percentEncode (issuedCode);

        // Each state parameter is echoed in request order, so repeated state values all come back.
        for (const auto& [name, value] : request.parameters())
            if (name == "state")
                location += "&state=" + percentEncode (value);

        return Response::redirect (location);
    }

    Response AccountStandIn::token (const Request& request)
    {
        // Client credentials are read with request.parameter. A mismatch gives invalid_client with
        // status 401 before the grant type is looked at.
        if (request.parameter ("client_id") != clientId || request.parameter ("client_secret") != clientSecret)
            return oauthError (401, "invalid_client");

        const auto grantType = request.parameter ("grant_type");
        // The lock is held from here through grantTokens, which relies on it and takes no lock of
        // its own.
        const std::lock_guard<std::mutex> guard (lock);

        if (grantType == "authorization_code")
        {
            // The issued code is not used up, so the same code can be exchanged again for as long
            // as issuedCode is unchanged.
            if (request.parameter ("code") != issuedCode || request.parameter ("redirect_uri") != hubRedirectUri)
                return oauthError (400, "invalid_grant");

            // The verifier is checked only when checking is on and authorize stored an S256
            // challenge. With checking off, any code_verifier, or none, is accepted.
            if (proofKeyChecked && ! codeChallenge.empty()
                && s256 (request.parameter ("code_verifier")) != codeChallenge)
                return oauthError (400, "invalid_grant");

            return grantTokens();
        }

        if (grantType == "refresh_token")
        {
            // Only the latest refresh token works, because each grant replaces grantedTokens,
            // unless setTokensToGrant makes every grant repeat the same pair.
            if (grantCount == 0 || request.parameter ("refresh_token") != grantedTokens.second)
                return oauthError (400, "invalid_grant");

            return grantTokens();
        }

        return oauthError (400, "unsupported_grant_type");
    }

    Response AccountStandIn::grantTokens()
    {
        ++grantCount;
        accessRevoked = false;
        grantedTokens = tokensToGrant.value_or (std::make_pair ("stand-in-access-" + std::to_string (grantCount),
                                                                "stand-in-refresh-" + std::to_string (grantCount)));

        return Response::json (200, "{\"access_token\":" + jsonString (grantedTokens.first)
                                        + ",\"token_type\":\"Bearer\","
                                        + "\"refresh_token\":" + jsonString (grantedTokens.second) + "}");
    }
}
