/*
 * Turns a token into its stored text and back with a JUCE RSA key pair. encode splits the bytes
 * into chunks below the public key's modulus, tops each with a marker byte and transforms it.
 * decode reverses this for the "v2:" form and checks every chunk, while text without that prefix
 * is read as one hexadecimal number.
 */
#include "account/StoredToken.h"

#include <juce_cryptography/juce_cryptography.h>

namespace account::storedToken
{
    namespace
    {
        const juce::String wholeFormPrefix ("v2:");

        // The modulus is the second number of the key text.
        juce::BigInteger modulusOf (const juce::String& keyText)
        {
            juce::BigInteger modulus;
            // Everything after the first comma is parsed, so a key text without a comma gives
            // zero, which encode refuses.
            modulus.parseString (keyText.fromFirstOccurrenceOf (",", false, false), 16);
            return modulus;
        }

        // applyToValue only takes a positive value; zero and below stay zero.
        juce::BigInteger transform (juce::BigInteger value, const juce::RSAKey& key)
        {
            if (value.isNegative() || value.isZero())
                return {};

            key.applyToValue (value);
            return value;
        }
    }

    std::optional<juce::String> encode (const std::string& token, const juce::String& publicKey)
    {
        const auto modulus = modulusOf (publicKey);

        // With a highest bit of at least 16, chunkBytes is at least 1; a 2048-bit modulus has
        // highest bit 2047, giving 255 - 1 = 254 token bytes per chunk.
        if (modulus.getHighestBit() < 16)
            return std::nullopt;

        // A marker byte on top of each chunk keeps its leading zero bytes, and
        // the whole chunk stays below the modulus.
        const auto chunkBytes = (size_t) (modulus.getHighestBit() / 8) - 1;

        const juce::RSAKey key (publicKey);
        juce::StringArray chunks;

        // An empty token runs no chunk and is written as "v2:" alone, which decode reads back as
        // empty.
        for (size_t start = 0; start < token.size(); start += chunkBytes)
        {
            const auto size = std::min (chunkBytes, token.size() - start);
            juce::MemoryBlock bytes (token.data() + start, size);
            bytes.append ("\x01", 1);

            juce::BigInteger value;
            value.loadFromMemoryBlock (bytes);   // little-endian: the marker is the top byte
            chunks.add (transform (value, key).toString (16));
        }

        return wholeFormPrefix + chunks.joinIntoString (".");
    }

    std::optional<std::string> decode (const juce::String& stored, const juce::String& privateKey)
    {
        const juce::RSAKey key (privateKey);

        // An empty or unparsable value is zero here, which transform keeps at zero.
        if (! stored.startsWith (wholeFormPrefix))
        {
            juce::BigInteger value;
            value.parseString (stored, 16);
            return transform (value, key).toString (16).toStdString();
        }

        const auto modulus = modulusOf (privateKey);
        const auto body = stored.substring (wholeFormPrefix.length());
        std::string token;

        if (body.isEmpty())
            return token;

        for (const auto& chunk : juce::StringArray::fromTokens (body, ".", {}))
        {
            // encode writes lower-case hex only; any other character, or an empty piece between
            // two dots, means the text is damaged.
            if (chunk.isEmpty() || ! chunk.containsOnly ("0123456789abcdef"))
                return std::nullopt;

            juce::BigInteger value;
            value.parseString (chunk, 16);

            // A chunk of zero or at least the modulus is refused before the private transform is
            // applied.
            if (value.isZero() || value.compareAbsolute (modulus) >= 0)
                return std::nullopt;

            const auto bytes = transform (value, key).toMemoryBlock();

            // The top byte, last in the little-endian block, must be the marker 1; it is dropped
            // and the bytes below it are appended.
            if (bytes.getSize() == 0 || bytes[bytes.getSize() - 1] != 1)
                return std::nullopt;

            token.append (static_cast<const char*> (bytes.getData()), bytes.getSize() - 1);
        }

        return token;
    }
}
