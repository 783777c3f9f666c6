#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ui
{
    struct SignInRedirect
    {
        juce::String code;
        // Echoed by the account service; the session accepts the code only
        // when it matches the sign-in it started.
        juce::String state;
    };

    // The sign-in redirect that a later launch hands over: with double quotes
    // trimmed at both ends, the command line must start with "bxhub://oauth2"
    // (with case). Gives the values of its first query parameters named
    // exactly "code" and "state" (%-escapes decoded), each empty when absent;
    // nothing when the command line is not a redirect.
    std::optional<SignInRedirect> parseSignInRedirect (const juce::String& commandLine);

    // What the start page of a hub that no running hub took over says
    // (WelcomeComponent::setNotice and setLoginRefusal), translated. A redirect
    // on its command line cannot be exchanged here: only the hub that started
    // that sign-in holds what proves it. A hub that later launches cannot
    // reach would never see its own sign-in come back.
    struct LaunchNotices
    {
        juce::String notice;
        juce::String loginRefusal;
    };

    LaunchNotices noticesForLaunch (const juce::String& commandLine, bool takesHandOvers);
}
