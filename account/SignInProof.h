#pragma once

#include <string>

namespace account
{
    // The proof that ties a sign-in redirect to the sign-in this program
    // started (RFC 8252): a random state echoed by the redirect, and a PKCE
    // verifier whose S256 challenge travels in the authorize URL.
    struct SignInProof
    {
        std::string state;
        std::string codeVerifier;
        std::string codeChallenge;

        // Fresh random state and verifier. Empty texts when the system's
        // random source fails.
        static SignInProof create();
    };

    // base64url (no padding) of the SHA-256 digest of the verifier.
    std::string makeCodeChallenge (const std::string& codeVerifier);

    // Compares without leaking through timing where the texts first differ.
    bool sameSecret (const std::string& a, const std::string& b);
}
