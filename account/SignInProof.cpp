/*
 * Makes the random state and PKCE verifier for a sign-in and the verifier's challenge, and
 * compares secrets. Random bytes come from OpenSSL's RAND_bytes, the challenge is the SHA-256 of
 * the verifier's text, and both are written as base64url without padding.
 */
#include "account/SignInProof.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

namespace account
{
    namespace
    {
        // Bits gather in buffer, and each time six are waiting the top six become a character. For
        // example, the single byte 0xFF emits index 63 ('_'), keeps 2 bits, then pads them to
        // (0xFF << 4) & 0x3f = 48 ('w').
        std::string base64Url (const unsigned char* data, size_t size)
        {
            static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
            std::string result;
            unsigned int buffer = 0;
            int bits = 0;

            for (size_t i = 0; i < size; ++i)
            {
                buffer = (buffer << 8) | data[i];
                bits += 8;

                while (bits >= 6)
                {
                    bits -= 6;
                    result += alphabet[(buffer >> bits) & 0x3f];
                }
            }

            // No '=' is added, so 16 bytes give 22 characters and 32 bytes give 43.
            if (bits > 0)
                result += alphabet[(buffer << (6 - bits)) & 0x3f];

            return result;
        }

        std::string randomText (size_t numBytes)
        {
            std::array<unsigned char, 64> bytes {};

            // A request beyond the 64-byte buffer gives empty text, just as a failing random
            // source does.
            if (numBytes > bytes.size() || RAND_bytes (bytes.data(), (int) numBytes) != 1)
                return {};

            return base64Url (bytes.data(), numBytes);
        }
    }

    SignInProof SignInProof::create()
    {
        SignInProof proof;
        proof.state = randomText (16);
        proof.codeVerifier = randomText (32);

        if (proof.state.empty() || proof.codeVerifier.empty())
            return {};

        proof.codeChallenge = makeCodeChallenge (proof.codeVerifier);
        return proof;
    }

    std::string makeCodeChallenge (const std::string& codeVerifier)
    {
        std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
        SHA256 (reinterpret_cast<const unsigned char*> (codeVerifier.data()), codeVerifier.size(), digest.data());
        return base64Url (digest.data(), digest.size());
    }

    bool sameSecret (const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;

        // For equal lengths every byte is visited and the differences are ORed together.
        unsigned char difference = 0;

        for (size_t i = 0; i < a.size(); ++i)
            difference |= (unsigned char) (a[i] ^ b[i]);

        return difference == 0;
    }
}
