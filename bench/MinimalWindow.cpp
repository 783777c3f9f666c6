// The floor the hub's start is measured against: a toolkit program built the
// same way as the hub (juce_add_gui_app, the same toolkit library and flags)
// whose window, of the hub's size and placed as the hub places its own, paints
// one colour and does nothing else.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class FilledComponent final : public juce::Component
    {
    public:
        FilledComponent() { setSize (400, 712); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff282828)); }
    };

    class MinimalWindow final : public juce::DocumentWindow
    {
    public:
        MinimalWindow()
            : DocumentWindow ("Quillon Minimal Window", juce::Colours::lightgrey, DocumentWindow::closeButton, false)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new FilledComponent(), true);
            centreWithSize (getWidth(), getHeight());
            addToDesktop (getDesktopWindowStyleFlags());
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::quit(); }
    };

    class MinimalApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return "Quillon Minimal Window"; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String&) override { window = std::make_unique<MinimalWindow>(); }
        void shutdown() override { window.reset(); }

    private:
        std::unique_ptr<MinimalWindow> window;
    };

    juce::JUCEApplicationBase* createMinimalApplication()
    {
        return new MinimalApplication();
    }
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createMinimalApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
