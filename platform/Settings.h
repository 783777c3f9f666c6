#pragma once

#include <juce_core/juce_core.h>

// Every built-in address, credential and key of the hub lives here. Each one
// can be replaced by an environment variable, so tests and the local
// stand-in services can point the hub elsewhere without another build.
namespace platform::settings
{
    // Root of the account service, ending in "/" (QUILLON_ACCOUNT_ROOT).
    juce::String accountServiceRoot();
    // Root of the update service, ending in "/" (QUILLON_UPDATE_ROOT).
    juce::String updateServiceRoot();
    // OAuth2 client identifier, 64 lower-case hex digits (QUILLON_CLIENT_ID).
    juce::String clientId();
    // OAuth2 client secret, 64 lower-case hex digits (QUILLON_CLIENT_SECRET).
    juce::String clientSecret();
    // The token file's 512-bit RSA key pair in juce::RSAKey text form
    // (QUILLON_TOKEN_PUBLIC_KEY, QUILLON_TOKEN_PRIVATE_KEY).
    juce::String tokenFilePublicKey();
    juce::String tokenFilePrivateKey();

    // True for the variables above that carry secrets (the client secret and
    // the token file's key pair): programs the hub starts do not inherit them.
    bool isSecretVariable (const juce::String& name);

    // Reads the secret variables and takes them out of the process's
    // environment, so that no program started later inherits them, whoever
    // starts it (the toolkit starts programs of its own); the values read
    // serve from then on. Their values are also zeroed in the environment
    // block the process started with, which /proc/<pid>/environ shows to
    // the programs the hub starts. Call it first thing in main, before any
    // thread: changing the environment is not safe while other threads read
    // it.
    void takeSecretsFromEnvironment();

    // The local stand-in services listen here unless told otherwise.
    constexpr int defaultStandInPort = 47810;
}
