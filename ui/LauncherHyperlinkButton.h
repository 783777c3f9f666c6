#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
    // A hyperlink whose click opens its URL through the project's launcher.
    // The toolkit's own click would open it through a shell command line
    // built from the URL.
    class LauncherHyperlinkButton final : public juce::HyperlinkButton
    {
    public:
        using juce::HyperlinkButton::HyperlinkButton;

    protected:
        void clicked() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LauncherHyperlinkButton)
    };
}
