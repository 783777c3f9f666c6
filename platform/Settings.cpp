#include "platform/Settings.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace platform::settings
{
    namespace
    {
        constexpr const char* clientSecretVariable = "QUILLON_CLIENT_SECRET";
        constexpr const char* tokenPublicKeyVariable = "QUILLON_TOKEN_PUBLIC_KEY";
        constexpr const char* tokenPrivateKeyVariable = "QUILLON_TOKEN_PRIVATE_KEY";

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
            bool taken = false;
            std::map<std::string, juce::String> values;
        };

        TakenSecrets& getTakenSecrets()
        {
            // Never deleted: settings may still be read while the process ends.
            static auto* const secrets = new TakenSecrets();
            return *secrets;
        }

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

        juce::String withTrailingSlash (juce::String root)
        {
            return root.endsWithChar ('/') ? root : root + "/";
        }
    }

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

        for (const auto* name : { clientSecretVariable, tokenPublicKeyVariable, tokenPrivateKeyVariable })
        {
            // A later take keeps what the first one read.
            if (const auto* value = std::getenv (name); value != nullptr && *value != 0 && ! secrets.taken)
                secrets.values[name] = juce::String::fromUTF8 (value);

            ::unsetenv (name);
        }

        secrets.taken = true;
    }
}
