#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// How a token stands in the token file. Tokens are written in a whole form:
// "v2:" and the token's bytes in chunks below the key's modulus, each chunk
// transformed with the public half and written in lower-case hexadecimal,
// chunks joined with ".". Any token text comes back byte for byte, and an
// empty token stays empty.
//
// Older files hold one hexadecimal number (the token read as hex, then
// transformed); those still load as they always did: non-hex characters were
// lost when written, and an empty token comes back as "0".
namespace account::storedToken
{
    // Nothing when the key cannot be used.
    std::optional<juce::String> encode (const std::string& token, const juce::String& publicKey);

    // Nothing when the value is in the whole form but damaged.
    std::optional<std::string> decode (const juce::String& stored, const juce::String& privateKey);
}
