/*
 * Tests the start page through a fixture that builds the page, a look-and-feel and an
 * ActionBroadcaster on the message thread, and records every action message the page sends. Tests
 * call the page's setters inside run. They then check child visibility, text, bounds, drawn pixels
 * and recorded messages. Time-dependent checks poll with waitUntil, and flushMessageThread runs
 * before messages are counted so posted deliveries have arrived. create must run before any
 * accessor, and TearDown takes things down in a fixed order.
 */
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/JapaneseTypeface.h"
#include "ui/SignInRedirect.h"
#include "ui/VYXHubLookAndFeel.h"
#include "ui/WelcomeComponent.h"

#include <QuillonInterfaceData.h>

#include <gtest/gtest.h>

#include <atomic>

using testing_support::findChild;
using testing_support::runOnMessageThread;

namespace
{
    // A start page as the layout holds it. The page, its look-and-feel and
    // the broadcaster live on the message thread, and every access to them
    // goes through run.
    class UiStartPage : public ::testing::Test
    {
    protected:
        // The look-and-feel is detached and the page destroyed before the broadcaster and the
        // look-and-feel. The page was given raw pointers to both, so reversing the order would
        // leave it pointing at freed objects.
        void TearDown() override
        {
            runOnMessageThread (
                [this]
                {
                    // page can already be null if create never ran or a test reset it itself.
                    if (page != nullptr)
                        page->setLookAndFeel (nullptr);

                    page.reset();
                    broadcaster.reset();
                    lookAndFeel.reset();
                });
        }

        // The picture defaults to the built-in one, and a test may pass arbitrary bytes instead.
        void create (WelcomeComponent::Picture picture = WelcomeComponent::builtInPicture())
        {
            runOnMessageThread (
                [this, picture]
                {
                    lookAndFeel = std::make_unique<VYXHubLookAndFeel>();
                    broadcaster = std::make_unique<juce::ActionBroadcaster>();
                    broadcaster->addActionListener (&recorder);
                    // Stamped just before the page is built, so elapsed times count from
                    // construction.
                    createdAt = juce::Time::getMillisecondCounter();
                    page = std::make_unique<WelcomeComponent> (broadcaster.get(), "VYXHubPageNameStart", picture);
                    page->setLookAndFeel (lookAndFeel.get());
                    // 400x712 is the size every bounds and pixel check below assumes.
                    page->setBounds (0, 0, 400, 712);
                });
        }

        void run (const std::function<void()>& fn) { runOnMessageThread (fn); }

        // Reads the visibility on the message thread and carries it back to the test thread.
        bool busyVisible()
        {
            auto visible = false;
            run ([&] { visible = findChild<juce::ProgressBar> (*page)->isVisible(); });
            return visible;
        }

        // The page's one-shot timer decides what shows after the first wait.
        bool timerHasStopped()
        {
            // Polls for up to 5000 ms until the page reports its timer stopped. Only then has the
            // timer made its decision.
            return testing_support::waitUntil (
                [this]
                {
                    auto running = true;
                    run ([&] { running = page->isTimerRunning(); });
                    return ! running;
                },
                5000);
        }

        // Each accessor dereferences the child that findChild finds for its type without a null
        // check, so create must have run.
        juce::TextButton& loginButton() { return *findChild<juce::TextButton> (*page); }
        juce::ProgressBar& busyBar() { return *findChild<juce::ProgressBar> (*page); }
        juce::TextEditor& statusText() { return *findChild<juce::TextEditor> (*page); }
        juce::HyperlinkButton& signUpLink() { return *findChild<juce::HyperlinkButton> (*page); }

        testing_support::ActionRecorder recorder;
        std::unique_ptr<VYXHubLookAndFeel> lookAndFeel;
        std::unique_ptr<juce::ActionBroadcaster> broadcaster;
        std::unique_ptr<WelcomeComponent> page;
        // Millisecond counter value taken in create.
        juce::uint32 createdAt = 0;
    };
}

TEST_F (UiStartPage, ShowsOnlyThePictureAtFirstAndTheBusyBarAfter1400ms)
{
    create();

    run (
        [this]
        {
            EXPECT_EQ (page->getName(), "VYXHubPageNameStart");

            for (auto* child : page->getChildren())
                EXPECT_FALSE (child->isVisible());
        });

    ASSERT_TRUE (testing_support::waitUntil ([this] { return busyVisible(); }, 5000));
    const auto elapsed = juce::Time::getMillisecondCounter() - createdAt;

    // The 10 ms of slack allows for counter resolution. A bar shown at 1403 ms passes, one shown
    // at 1200 ms fails.
    EXPECT_GE (elapsed, 1390u);
    run (
        [this]
        {
            EXPECT_FALSE (page->isTimerRunning()) << "the timer runs once";
            EXPECT_FALSE (loginButton().isVisible());
            EXPECT_FALSE (statusText().isVisible());
        });
}

// Login controls shown before the timer fires make the timer leave the busy bar hidden, yet
// setBusyVisible can still show it.
TEST_F (UiStartPage, LoginControlsShownFirstKeepTheBusyBarHidden)
{
    create();
    run ([this] { page->setLoginControlsVisible (true); });

    ASSERT_TRUE (timerHasStopped());

    EXPECT_FALSE (busyVisible());

    run ([this] { page->setBusyVisible (true); });
    EXPECT_TRUE (busyVisible()) << "the setter still shows it";
}

TEST_F (UiStartPage, SettersShowAndHideTheirControls)
{
    // Counts change callbacks to prove setStatusText sets text without notifying. The counter is
    // atomic because the test thread reads what the message thread wrote.
    struct ChangeCounter final : juce::TextEditor::Listener
    {
        void textEditorTextChanged (juce::TextEditor&) override { ++changes; }
        std::atomic<int> changes { 0 };
    } counter;

    create();

    run (
        [&]
        {
            statusText().addListener (&counter);

            page->setLoginControlsVisible (true);
            EXPECT_TRUE (loginButton().isVisible());
            EXPECT_TRUE (signUpLink().isVisible());
            page->setLoginControlsVisible (false);
            EXPECT_FALSE (loginButton().isVisible());
            EXPECT_FALSE (signUpLink().isVisible());

            page->setBusyVisible (true);
            EXPECT_TRUE (busyBar().isVisible());
            page->setBusyVisible (false);
            EXPECT_FALSE (busyBar().isVisible());

            // Shown even while the login controls are hidden.
            page->setStatusText ("We are synchronizing", true);
            EXPECT_TRUE (statusText().isVisible());
            EXPECT_EQ (statusText().getText(), "We are synchronizing");

            page->setStatusText ({}, false);
            EXPECT_FALSE (statusText().isVisible());
            EXPECT_EQ (statusText().getText(), "");

            EXPECT_TRUE (statusText().isReadOnly());
            EXPECT_TRUE (statusText().isMultiLine());
        });

    // The editor posts its change messages; by now they would have arrived.
    testing_support::flushMessageThread();
    // The listener is removed before the counter leaves scope, since the page outlives it until
    // TearDown.
    run ([&] { statusText().removeListener (&counter); });
    EXPECT_EQ (counter.changes, 0) << "set without a change message";
}

TEST_F (UiStartPage, ChildBoundsAt400x712AndTheirOrder)
{
    create();

    run (
        [this]
        {
            // The busy bar takes the same top edge as the login button. The sign-up link at y 450
            // sits inside the status text's band from 426 to 486.
            EXPECT_EQ (loginButton().getBounds(), juce::Rectangle<int> (20, 356, 360, 60));
            EXPECT_EQ (busyBar().getBounds(), juce::Rectangle<int> (20, 356, 360, 8));
            EXPECT_EQ (statusText().getBounds(), juce::Rectangle<int> (20, 426, 360, 60));
            EXPECT_EQ (signUpLink().getBounds(), juce::Rectangle<int> (20, 450, 360, 20));

            // Back to front: login button, busy bar, status text, sign-up link.
            EXPECT_EQ (page->getIndexOfChildComponent (&loginButton()), 0);
            EXPECT_EQ (page->getIndexOfChildComponent (&busyBar()), 1);
            EXPECT_EQ (page->getIndexOfChildComponent (&statusText()), 2);
            EXPECT_EQ (page->getIndexOfChildComponent (&signUpLink()), 3);

            // The link lies over the status text, whose background lets the picture through.
            EXPECT_TRUE (statusText().getBounds().intersects (signUpLink().getBounds()));
            // A fully transparent background, alpha 0.
            EXPECT_EQ (statusText().findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));

            EXPECT_EQ (loginButton().getButtonText(), "Login at VELM ID");
            EXPECT_EQ (signUpLink().getButtonText(), "Don't have a VELM ID? Signup");
        });
}

// The picture is placed by the page's position in its parent, not only by its local bounds.
TEST_F (UiStartPage, PictureCoversThePageByItsBoundsInTheParent)
{
    create();

    run (
        [this]
        {
            // A bar of the mark, at (199, 160) on a page at rest, in light grey.
            const juce::Point<int> mark (199, 160);

            const auto atRest = page->createComponentSnapshot (page->getLocalBounds());
            // The mark is bright, the corner is dark, and both corners are opaque.
            EXPECT_GT (atRest.getPixelAt (mark.x, mark.y).getBrightness(), 0.8f);
            EXPECT_LT (atRest.getPixelAt (20, 20).getBrightness(), 0.15f);
            EXPECT_EQ (atRest.getPixelAt (20, 20).getAlpha(), 255);
            EXPECT_EQ (atRest.getPixelAt (395, 705).getAlpha(), 255);

            // Moved by 100 in its parent, the picture moves by another 100 inside it.
            page->setTopLeftPosition (100, 0);
            const auto moved = page->createComponentSnapshot (page->getLocalBounds());
            // After the move the mark appears 100 pixels further right, at x 299.
            EXPECT_LT (moved.getPixelAt (mark.x, mark.y).getBrightness(), 0.15f);
            EXPECT_GT (moved.getPixelAt (mark.x + 100, mark.y).getBrightness(), 0.8f);
            // The picture now starts at x 100 inside the page, so x 50 stays transparent.
            EXPECT_EQ (moved.getPixelAt (50, 300).getAlpha(), 0) << "nothing drawn left of the picture";
        });
}

TEST_F (UiStartPage, UndecodablePictureDrawsNothing)
{
    // Bytes no picture format claims. (A damaged PNG cannot stand in here:
    // the toolkit's PNG reader, built with the system's libpng, crashes on one.)
    static const char notAPicture[] = "this is not a picture";
    // sizeof includes the terminating null, so all 22 bytes are handed over.
    create ({ notAPicture, sizeof (notAPicture) });

    run (
        [this]
        {
            const auto image = page->createComponentSnapshot (page->getLocalBounds());
            EXPECT_EQ (testing_support::countInkedPixels (image, image.getBounds()), 0);

            // The controls still show, over whatever lies behind the page.
            page->setLoginControlsVisible (true);
            const auto withControls = page->createComponentSnapshot (page->getLocalBounds());
            EXPECT_GT (testing_support::countInkedPixels (withControls, loginButton().getBounds()), 1000);
            // No ink in the top 300 rows, so the page draws nothing of its own behind the
            // controls.
            EXPECT_EQ (testing_support::countInkedPixels (withControls, { 0, 0, 400, 300 }), 0);
        });
}

TEST_F (UiStartPage, BuiltInPictureHasItsSizeAndFormat)
{
    const auto picture = WelcomeComponent::builtInPicture();
    // Pins the built-in picture's byte size and decoded format, and the menu icon's size and
    // shape.
    ASSERT_EQ (picture.size, 18859u);

    const auto image = juce::ImageFileFormat::loadFrom (picture.data, picture.size);
    EXPECT_EQ (image.getWidth(), 1000);
    EXPECT_EQ (image.getHeight(), 1780);
    EXPECT_FALSE (image.hasAlphaChannel());

    EXPECT_EQ (QuillonInterface::menu_icon_pngSize, 1508);
    const auto icon =
        juce::ImageFileFormat::loadFrom (QuillonInterface::menu_icon_png, (size_t) QuillonInterface::menu_icon_pngSize);
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (0, 0, 46, 46));
    EXPECT_TRUE (icon.hasAlphaChannel());
    // The icon's middle pixel is opaque light grey, while (23, 19) between the bars is
    // transparent.
    EXPECT_EQ (icon.getPixelAt (23, 23), juce::Colour (0xffeaeaea)) << "the middle bar";
    EXPECT_EQ (icon.getPixelAt (23, 19).getAlpha(), 0) << "between the bars";
}

// Each click sends exactly one "login" message.
TEST_F (UiStartPage, LoginButtonSendsLoginOncePerClick)
{
    create();
    run ([this] { page->setLoginControlsVisible (true); });

    run ([this] { loginButton().triggerClick(); });
    ASSERT_TRUE (testing_support::waitUntil ([this] { return recorder.getMessages().size() == 1; }));

    run ([this] { loginButton().triggerClick(); });
    ASSERT_TRUE (testing_support::waitUntil ([this] { return recorder.getMessages().size() == 2; }));

    // Flushing first lets a late duplicate message show up in the final comparison.
    testing_support::flushMessageThread();
    EXPECT_EQ (recorder.getMessages(), juce::StringArray ({ "login", "login" }));
}

TEST_F (UiStartPage, SignUpLinkOpensTheAccountSignUpPageThroughTheLauncher)
{
    // The sign-up address is this root plus "/users/sign_up", opened with xdg-open through the
    // recording launcher.
    const testing_support::ScopedEnvironment root ("QUILLON_ACCOUNT_ROOT", "https://id.example.test/velm");
    testing_support::RecordingLauncher launcher;

    create();
    run (
        [this]
        {
            page->setLoginControlsVisible (true);
            signUpLink().triggerClick();
        });

    ASSERT_TRUE (testing_support::waitUntil ([&] { return launcher.getLaunches().size() == 1; }));
    testing_support::flushMessageThread();

    EXPECT_EQ (launcher.getLaunches().front(),
               juce::StringArray ({ "xdg-open", "https://id.example.test/velm/users/sign_up" }));
    EXPECT_TRUE (recorder.getMessages().isEmpty()) << "the link sends no action message";
}

TEST_F (UiStartPage, TextsComeFromTheJapaneseTable)
{
    // Translations are set before create because the page takes its texts when it is built.
    const testing_support::ScopedTranslations japanese ("ja");
    create();

    run (
        [this]
        {
            EXPECT_EQ (loginButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("VELM ID にログイン")));
            EXPECT_EQ (signUpLink().getButtonText(), juce::String (juce::CharPointer_UTF8 (
                                                         "VELM IDを持っていない場合は、アカウントの作成が必要です")));
        });
}

TEST_F (UiStartPage, ANoticeStandsWithTheLoginControlsUntilLoginIsClicked)
{
    create();

    run (
        [this]
        {
            // A notice brings up the login controls and the status text, and keeps the busy bar
            // hidden.
            page->setNotice ("This login cannot be completed");
            EXPECT_TRUE (loginButton().isVisible());
            EXPECT_TRUE (signUpLink().isVisible());
            EXPECT_FALSE (busyBar().isVisible());
            EXPECT_TRUE (statusText().isVisible());
            EXPECT_EQ (statusText().getText(), "This login cannot be completed");

            // A pass that has nothing to say leaves it; one that does says it over it.
            page->setStatusText ({}, false);
            EXPECT_TRUE (statusText().isVisible());
            EXPECT_EQ (statusText().getText(), "This login cannot be completed");
            page->setStatusText ("No valid token found", true);
            EXPECT_EQ (statusText().getText(), "No valid token found");
            page->setStatusText ("hidden", false);
            EXPECT_EQ (statusText().getText(), "This login cannot be completed");

            // Clicking login clears the notice and sends "login".
            loginButton().triggerClick();
        });

    testing_support::flushMessageThread();
    run (
        [this]
        {
            EXPECT_FALSE (statusText().isVisible());
            EXPECT_EQ (statusText().getText(), "");

            page->setStatusText ({}, false);
            EXPECT_FALSE (statusText().isVisible()) << "gone once login was clicked";
        });

    ASSERT_TRUE (testing_support::waitUntil ([this] { return recorder.getMessages().size() == 1; }));
    EXPECT_EQ (recorder.getMessages(), juce::StringArray ("login"));
}

TEST_F (UiStartPage, ANoticeShownBeforeTheTimerKeepsTheBusyBarHidden)
{
    create();
    run ([this] { page->setNotice ("notice"); });

    ASSERT_TRUE (timerHasStopped());

    EXPECT_FALSE (busyVisible());
}

// With a refusal set, a click shows the refusal instead of sending "login". Two clicks show that
// it keeps standing.
TEST_F (UiStartPage, ALoginThatCannotComeBackIsSaidInsteadOfSent)
{
    create();

    run (
        [this]
        {
            page->setNotice ("This login cannot be completed");
            page->setLoginRefusal ("The login cannot come back to this window");
        });

    for (int click = 0; click < 2; ++click)
    {
        run ([this] { loginButton().triggerClick(); });
        testing_support::flushMessageThread();
        run (
            [this]
            {
                EXPECT_TRUE (loginButton().isVisible());
                EXPECT_TRUE (statusText().isVisible());
                EXPECT_EQ (statusText().getText(), "The login cannot come back to this window");

                // It stands like any notice.
                page->setStatusText ({}, false);
                EXPECT_EQ (statusText().getText(), "The login cannot come back to this window");
            });
    }

    testing_support::flushMessageThread();
    EXPECT_TRUE (recorder.getMessages().isEmpty()) << "no browser for a login that ends nowhere";
}

// The status text draws no line past its box, so a notice must fit it whole,
// in the face the hub uses for each language.
TEST_F (UiStartPage, LaunchNoticesFitTheStatusTextInBothLanguages)
{
    for (const auto* language : { "en", "ja" })
    {
        SCOPED_TRACE (language);
        const testing_support::ScopedTranslations translations (language);
        // A fresh page each language: the previous pass destroyed its page inside run.
        create();

        run (
            [this, language]
            {
                // The language's typeface becomes the default, and the cache is cleared so text is
                // measured in that face.
                ui::useTypefaceForLanguage (*lookAndFeel, language);
                juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
                juce::Typeface::clearTypefaceCache();

                // With no hand-over and a redirect line, both the notice and the refusal are
                // non-empty.
                const auto notices = ui::noticesForLaunch ("bxhub://oauth2?code=abc", false);

                for (const auto& text : { notices.notice, notices.loginRefusal })
                {
                    page->setNotice (text);
                    // The bottom of all laid-out text must fall within the editor's height.
                    const auto lines = statusText().getTextBounds ({ 0, statusText().getTotalNumChars() }).getBounds();
                    EXPECT_LE (lines.getBottom(), statusText().getHeight()) << text;
                    EXPECT_LE (signUpLink().getBottom(), page->getHeight()) << text;
                }

                // The global default is reset before this look-and-feel dies. The page is
                // destroyed here because the next create replaces the look-and-feel it uses.
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
                juce::Typeface::clearTypefaceCache();
                page->setLookAndFeel (nullptr);
                page.reset();
            });
    }
}
