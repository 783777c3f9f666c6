#include "ui/WelcomeComponent.h"

#include "guarded/GuardedPicture.h"
#include "platform/Settings.h"
#include "ui/LayoutMessages.h"

#include <system_error>
#include <utility>

#include <QuillonInterfaceData.h>

namespace
{
    // Made when asked for: a font made before main starts the toolkit's
    // typeface cache outside its life.
    juce::Font linkFont()
    {
        return juce::Font (20.0f, juce::Font::plain);
    }

    constexpr auto linkJustification = juce::Justification::horizontallyCentred;

    // Drawn at about half its size, from a copy halved once with the best
    // resampling; an invalid image for bytes that are no picture. The one
    // picture reader decodes it, as it does every picture given to the hub.
    juce::Image halve (WelcomeComponent::Picture picture)
    {
        const auto source = platform::guardedPicture::decode (picture.data, picture.size);
        return source.isValid() ? source.rescaled (source.getWidth() / 2, source.getHeight() / 2) : juce::Image();
    }
}

WelcomeComponent::Picture WelcomeComponent::builtInPicture()
{
    return { QuillonInterface::start_background_png, (size_t) QuillonInterface::start_background_pngSize };
}

WelcomeComponent::WelcomeComponent (juce::ActionBroadcaster* broadcasterToUse, const juce::String& pageName,
                                    Picture pictureToShow)
    : juce::Component (pageName),
      broadcaster (broadcasterToUse),
      // Given at construction: the toolkit's URL assignment (setURL) copies
      // an empty block with a null memcpy, which UBSan rejects.
      signUpLink (juce::translate ("Don't have a VELM ID? Signup"),
                  juce::URL (platform::settings::accountServiceRoot() + "users/sign_up")),
      picture (pictureToShow)
{
    loginButton.setButtonText (juce::translate ("Login at VELM ID"));
    loginButton.addListener (this);
    addChildComponent (loginButton);

    busyBar = std::make_unique<juce::ProgressBar> (busyProgress);
    // The bar starts at the value clamped to 1 until its first timer tick,
    // which would show "100%" over the stripes for a moment.
    busyBar->setPercentageDisplay (false);
    addChildComponent (*busyBar);

    statusText.setReadOnly (true);
    statusText.setMultiLine (true, true);
    statusText.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addChildComponent (statusText);

    signUpLink.setFont (linkFont(), true, linkJustification);
    addChildComponent (signUpLink);

    startTimer (1400);
}

WelcomeComponent::~WelcomeComponent()
{
    busyBar.reset();
    broadcaster = nullptr;
}

void WelcomeComponent::setLoginControlsVisible (bool shouldBeVisible)
{
    loginButton.setVisible (shouldBeVisible);
    signUpLink.setVisible (shouldBeVisible);
    repaint();
}

void WelcomeComponent::setBusyVisible (bool shouldBeVisible)
{
    busyBar->setVisible (shouldBeVisible);
    repaint();
}

void WelcomeComponent::setStatusText (const juce::String& text, bool shouldBeVisible)
{
    if (notice.isNotEmpty() && (text.isEmpty() || ! shouldBeVisible))
        showStatusText (notice, true);
    else
        showStatusText (text, shouldBeVisible);
}

void WelcomeComponent::setNotice (const juce::String& text)
{
    notice = text;

    if (notice.isNotEmpty())
    {
        setLoginControlsVisible (true);
        setBusyVisible (false);
    }

    showStatusText (notice, notice.isNotEmpty());
}

void WelcomeComponent::setLoginRefusal (const juce::String& text)
{
    loginRefusal = text;
}

void WelcomeComponent::showStatusText (const juce::String& text, bool shouldBeVisible)
{
    statusText.setText (text, false);
    statusText.setVisible (shouldBeVisible);
    placeSignUpLink();
    repaint();
}

void WelcomeComponent::prepareBackground()
{
    if (std::exchange (backgroundPrepared, true))
        return;

    try
    {
        preparedBackground = std::async (std::launch::async, [source = picture] { return halve (source); });
    }
    catch (const std::system_error&)
    {
        background = halve (picture);   // no thread to be had: here and now
    }
}

void WelcomeComponent::parentHierarchyChanged()
{
    if (isShowing())
        prepareBackground();
}

void WelcomeComponent::visibilityChanged()
{
    if (isShowing())
        prepareBackground();
}

void WelcomeComponent::paint (juce::Graphics& g)
{
    prepareBackground();

    if (preparedBackground.valid())
        background = preparedBackground.get();

    if (background.isValid())
        g.drawImage (background, getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void WelcomeComponent::resized()
{
    const auto bounds = getBounds();
    const auto middle = bounds.getY() + bounds.getHeight() / 2;
    const auto width = bounds.getWidth() - 40;

    loginButton.setBounds (20, middle, width, 60);
    busyBar->setBounds (20, middle, width, 8);
    statusText.setBounds (20, loginButton.getBottom() + 10, width, 60);
    signUpLink.setBounds (20, middle + 94, width, 20);
    placeSignUpLink();
}

// The geometry is made for the English texts. The Japanese link is wider than
// the page at the toolkit's height for it (seven tenths of the link's), and
// the Japanese status text wraps onto the link's line: there the link's text
// is made smaller until it fits, and the link goes below the status text.
void WelcomeComponent::placeSignUpLink()
{
    if (signUpLink.getWidth() <= 2 || signUpLink.getHeight() <= 0)
        return;

    auto top = getHeight() / 2 + 94;

    if (statusText.isVisible() && statusText.getTotalNumChars() > 0)
    {
        const auto lines = statusText.getTextBounds ({ 0, statusText.getTotalNumChars() }).getBounds();
        // Lines past the status text's bounds are not drawn: no lower than those.
        top = juce::jmax (top, juce::jmin (statusText.getY() + lines.getBottom(), statusText.getBottom()) + 2);
    }

    signUpLink.setTopLeftPosition (signUpLink.getX(), top);

    const auto text = signUpLink.getButtonText();
    const auto room = (float) (signUpLink.getWidth() - 2);   // the link draws within its bounds less a pixel each side
    auto font = linkFont().withHeight ((float) signUpLink.getHeight() * 0.7f);

    if (font.getStringWidthFloat (text) <= room)
    {
        signUpLink.setFont (linkFont(), true, linkJustification);
        return;
    }

    while (font.getHeight() > 8.0f && font.getStringWidthFloat (text) > room)
        font.setHeight (font.getHeight() - 0.25f);

    signUpLink.setFont (font, false, linkJustification);
}

void WelcomeComponent::buttonClicked (juce::Button* button)
{
    if (button != &loginButton)
        return;

    // Better said now than after a sign-in in the browser that ends nowhere.
    if (loginRefusal.isNotEmpty())
        return setNotice (loginRefusal);

    if (notice.isNotEmpty())
        setNotice ({});

    if (broadcaster != nullptr)
        broadcaster->sendActionMessage (ui::layoutMessages::login);
}

void WelcomeComponent::timerCallback()
{
    if (! loginButton.isVisible())
    {
        busyBar->setVisible (true);
        repaint();
    }

    stopTimer();
}
