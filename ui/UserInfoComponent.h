#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

// The panel at the top of the avatar menu: the round avatar on the left, the
// user's full name and e-mail address beside it, dark on the light menu.
class UserInfoComponent final : public juce::Component
{
public:
    // The two lines in UTF-8; the picture may be invalid (none is drawn).
    UserInfoComponent (const std::string& firstLineText, const std::string& secondLineText, juce::Image picture);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Label firstLine;
    juce::Label secondLine;
    juce::Image picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoComponent)
};
