/*
 * Supplies the service roots, the client identifier, the client secret and the token-file key
 * pair, each from its environment variable when that is set and not empty, else from a built-in
 * value. The three secret variables take a second path: takeSecretsFromEnvironment copies them
 * into a store that lives for the whole process, zeroes their text in the starting environment
 * block and unsets them. After that, secretFromEnvironment answers from the store alone. Before
 * it, secret reads go to getenv like the others.
 */
#include "platform/Settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace platform::settings
{
    namespace
    {
        // isSecretVariable and takeSecretsFromEnvironment each list exactly these three names, so
        // a new secret has to be added to both.
        constexpr const char* clientSecretVariable = "QUILLON_CLIENT_SECRET";
        constexpr const char* tokenPublicKeyVariable = "QUILLON_TOKEN_PUBLIC_KEY";
        constexpr const char* tokenPrivateKeyVariable = "QUILLON_TOKEN_PRIVATE_KEY";

        // An empty variable counts as unset, so the built-in value is returned rather than an
        // empty string.
        juce::String fromEnvironment (const char* name, const char* builtIn)
        {
            if (const auto* value = std::getenv (name); value != nullptr && *value != 0)
                return juce::String::fromUTF8 (value);

            return builtIn;
        }

        // The secrets once taken out of the environment, by name; one that was
        // not set there has the built-in value.
        struct TakenSecrets
        {
            std::mutex lock;
            // Set by the first take. From then on, reads never touch the environment, and later
            // takes keep the values the first one stored.
            bool taken = false;
            std::map<std::string, juce::String> values;
        };

        TakenSecrets& getTakenSecrets()
        {
            // Never deleted: settings may still be read while the process ends.
            static auto* const secrets = new TakenSecrets();
            return *secrets;
        }

        // Before the take, this reads the environment on each call. After it, the map decides,
        // even if the variable has been set again since.
        juce::String secretFromEnvironment (const char* name, const char* builtIn)
        {
            auto& secrets = getTakenSecrets();

            {
                const std::lock_guard<std::mutex> guard (secrets.lock);

                if (secrets.taken)
                {
                    const auto found = secrets.values.find (name);
                    return found != secrets.values.end() ? found->second : juce::String (builtIn);
                }
            }

            return fromEnvironment (name, builtIn);
        }

        // Where the environment block the process started with lies, which
        // /proc/<pid>/environ shows as it is now whatever unsetenv did:
        // fields 50 and 51 of /proc/self/stat. Empty when unreadable.
        std::pair<std::uintptr_t, std::uintptr_t> initialEnvironmentBlock()
        {
            // Reading stops at 4096 bytes. Fields that lie past the cut are not found, which
            // leaves start or end at zero.
            char text[4096];
            size_t length = 0;
            const auto descriptor = ::open ("/proc/self/stat", O_RDONLY | O_CLOEXEC);

            if (descriptor < 0)
                return {};

            // read may return fewer bytes than asked, so this loops until end of file (0), an
            // error (negative) or a full buffer.
            for (ssize_t got = 1; got > 0 && length < sizeof (text);)
                if ((got = ::read (descriptor, text + length, sizeof (text) - length)) > 0)
                    length += (size_t) got;

            ::close (descriptor);

            // The command's name (field 2) may hold blanks and parentheses.
            const std::string stat (text, length);
            // Uses rfind because the name itself may hold ')'. The text after the last one begins
            // at field 3.
            const auto nameEnd = stat.rfind (')');

            if (nameEnd == std::string::npos)
                return {};

            std::istringstream fields (stat.substr (nameEnd + 1));
            std::string field;
            std::uintptr_t start = 0, end = 0;

            // Counting starts at 3 because the text after ')' opens with the state field. The loop
            // ends after field 51 or when the line runs out.
            for (int number = 3; number <= 51 && fields >> field; ++number)
            {
                if (number == 50)
                    start = (std::uintptr_t) std::strtoull (field.c_str(), nullptr, 10);
                else if (number == 51)
                    end = (std::uintptr_t) std::strtoull (field.c_str(), nullptr, 10);
            }

            // A missing field, a zero or a reversed range gives {0,0}. With that block no address
            // can satisfy both at >= 0 and at < 0, so eraseFromInitialBlock matches nothing.
            return start < end ? std::make_pair (start, end) : std::pair<std::uintptr_t, std::uintptr_t>();
        }

        // Zeroes the values of name in the block the process started with.
        // Strings elsewhere came from setenv (the C library's) or putenv (the
        // caller's, perhaps read-only) and are not shown there: left alone.
        void eraseFromInitialBlock (const char* name, std::pair<std::uintptr_t, std::uintptr_t> block)
        {
            const auto nameLength = std::strlen (name);

            for (auto** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
            {
                const auto at = (std::uintptr_t) *variable;

                // The entry must lie inside the block and read exactly name then '='. For name
                // FOO, the entry FOOBAR=1 is skipped because the character after FOO is 'B'.
                if (at < block.first || at >= block.second || std::strncmp (*variable, name, nameLength) != 0
                    || (*variable)[nameLength] != '=')
                    continue;

                auto* value = *variable + nameLength + 1;
                const auto valueLength = std::strlen (value);

                // The value must end inside the block before it is zeroed. For example, with block
                // [1000,2000), a value at 1990 of length 15 would reach 2005, so it is left
                // untouched.
                if ((std::uintptr_t) value + valueLength < block.second)
                    std::memset (value, 0, valueLength);
            }
        }

        juce::String withTrailingSlash (juce::String root)
        {
            return root.endsWithChar ('/') ? root : root + "/";
        }
    }

    // Unlike the secrets, the roots and client id are read from the environment on every call, so
    // a later change to the variable takes effect at once.
    juce::String accountServiceRoot()
    {
        return withTrailingSlash (fromEnvironment ("QUILLON_ACCOUNT_ROOT", "http://127.0.0.1:47810/"));
    }

    juce::String updateServiceRoot()
    {
        return withTrailingSlash (fromEnvironment ("QUILLON_UPDATE_ROOT", "http://127.0.0.1:47810/"));
    }

    juce::String clientId()
    {
        return fromEnvironment ("QUILLON_CLIENT_ID",
                                "d565622e255ab4f8b9a083956bde8cf3b5c9946146afeedd94b5d8766fe2f667");
    }

    juce::String clientSecret()
    {
        return secretFromEnvironment (clientSecretVariable,
                                      "b2d806b61eda440faa1ec8e34cd10ec862177353efff357d1a7f88f52cb9e19b");
    }

    juce::String tokenFilePublicKey()
    {
        return secretFromEnvironment (tokenPublicKeyVariable,
                                      "10001,b0006ada8d97cadce18e5286eafac87dd98beef28dbd8b15876483f357f54f19"
                                      "dc893f329a37eb19c987e88ce7cb979bc46ebec420b321ff2fce645b62dcdf0d");
    }

    juce::String tokenFilePrivateKey()
    {
        return secretFromEnvironment (tokenPrivateKeyVariable,
                                      "3458ab6f3d55bc3c5dc99aba0e0170c81d80051d97129cdf56598af5415ff09a"
                                      "5e2c8c6d6c18b63f6f7825629a555158f7fd2c1f10461034c59ce679326bccf1,"
                                      "b0006ada8d97cadce18e5286eafac87dd98beef28dbd8b15876483f357f54f19"
                                      "dc893f329a37eb19c987e88ce7cb979bc46ebec420b321ff2fce645b62dcdf0d");
    }

    bool isSecretVariable (const juce::String& name)
    {
        return name == clientSecretVariable || name == tokenPublicKeyVariable || name == tokenPrivateKeyVariable;
    }

    void takeSecretsFromEnvironment()
    {
        auto& secrets = getTakenSecrets();
        const std::lock_guard<std::mutex> guard (secrets.lock);
        const auto block = initialEnvironmentBlock();

        for (const auto* name : { clientSecretVariable, tokenPublicKeyVariable, tokenPrivateKeyVariable })
        {
            // A later take keeps what the first one read.
            if (const auto* value = std::getenv (name); value != nullptr && *value != 0 && ! secrets.taken)
                secrets.values[name] = juce::String::fromUTF8 (value);

            // Before unsetenv, which drops the entries that lead to them.
            eraseFromInitialBlock (name, block);
            ::unsetenv (name);
        }

        // Set even when none of the variables was present, so from here on each secret read comes
        // from the map or from the built-in value.
        secrets.taken = true;
    }
}
