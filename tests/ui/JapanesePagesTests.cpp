// The pages in English and in Japanese, with the face the hub chooses for the
// language: their texts fit where they are drawn, bold is drawn bold, and
// pictures go into the build folder (QUILLON_SCREENSHOT_DIR) for a person to
// look at. Built once for each set of fonts (QUILLON_FONT_SET): every font of
// the machine, and the toolkit's font folders limited (JUCE_FONT_PATH) to
// Noto CJK with each default face the toolkit may take on a Debian desktop
// (QUILLON_DEFAULT_FACE).
#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/PageTestSupport.h"
#include "ui/BXDownloadCellComponent.h"
#include "platform/SystemFolders.h"
#include "ui/JapaneseTypeface.h"
#include "ui/UserInfoComponent.h"
#include "ui/VYXHubLookAndFeel.h"
#include "ui/WelcomeComponent.h"
#include "ui/X11Display.h"
#include "ui/YourComponentBase.h"
#include "ui/YourItemComponent.h"
#include "ui/YourProductComponent.h"

#include "hub/VYXHubDatabase.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

using testing_support::findChild;
using testing_support::runOnMessageThread;

namespace
{
    // Descenders in both lines, as real names and addresses have.
    const std::string userName = "Peggy Quigley-Jung";
    const std::string userEmail = "peggy.jung@example.jp";

    void save (const juce::Image& image, const juce::String& name)
    {
        EXPECT_TRUE (testing_support::writePng (
            image, juce::File (QUILLON_SCREENSHOT_DIR).getChildFile (name + "-" + QUILLON_FONT_SET_NAME + ".png")))
            << name;
    }

    juce::Image drawText (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area)
    {
        return testing_support::paintImage (area.getWidth(), area.getHeight(),
                                            [&] (juce::Graphics& g)
                                            {
                                                g.setColour (juce::Colours::black);
                                                g.setFont (font);
                                                g.drawText (text, area.withZeroOrigin(),
                                                            juce::Justification::centred, false);
                                            });
    }

    // A text in the label's own font drawn whole, against what the label
    // drew of it within its bounds.
    void expectDrawnWhole (const juce::Image& picture, juce::Label& label)
    {
        const auto font = label.getLookAndFeel().getLabelFont (label);
        const auto room = juce::Rectangle<int> (0, 0, 800, label.getHeight() * 4);
        const auto whole = testing_support::countInkedPixels (drawText (font, label.getText(), room), room);
        const auto drawn = testing_support::countInkedPixels (picture, label.getBoundsInParent());

        EXPECT_GT (whole, 100) << label.getText();
        EXPECT_GE (drawn, whole * 97 / 100) << label.getText() << ": cut at the label's edge";
    }

    // Bold thickens the strokes: more ink than the regular style.
    void expectBold (const juce::Font& font, const juce::String& text)
    {
        const auto regular = font.withStyle (font.getStyleFlags() & ~juce::Font::bold);
        const auto room = juce::Rectangle<int> (0, 0, 400, 60);
        const auto bold = testing_support::countInkedPixels (drawText (font, text, room), room);
        const auto plain = testing_support::countInkedPixels (drawText (regular, text, room), room);

        EXPECT_GT (plain, 50) << text;
        EXPECT_GT (bold * 100, plain * 115) << text << " is drawn in its regular style";
    }
}

class UiJapanesePages : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // Before the toolkit opens the display: without a window manager
        // nothing has named the window-state atoms it looks up there.
        ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under Xvfb";
        testing_support::runAndReadOutput (juce::StringArray (X11_PROBE, "prepare"));

        language = GetParam();
        translations.emplace (language);

        runOnMessageThread (
            [this]
            {
                lookAndFeel = std::make_unique<VYXHubLookAndFeel>();
                ui::useTypefaceForLanguage (*lookAndFeel, language);

                // Fonts find their typeface through the default look-and-feel,
                // and the process keeps what it found for a name until told.
                juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
                juce::Typeface::clearTypefaceCache();
            });
    }

    void TearDown() override
    {
        runOnMessageThread (
            [this]
            {
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
                juce::Typeface::clearTypefaceCache();
                lookAndFeel.reset();
                VYXHubDatabase::deleteInstance();
            });

        translations.reset();
    }

    juce::String language;
    std::optional<testing_support::ScopedTranslations> translations;
    std::unique_ptr<VYXHubLookAndFeel> lookAndFeel;
};

// The set's name before each test's, through a macro that expands it first.
#define INSTANTIATE_FOR_FONT_SET(set) INSTANTIATE_TEST_SUITE_P (set, UiJapanesePages, ::testing::Values ("en", "ja"))
INSTANTIATE_FOR_FONT_SET (QUILLON_FONT_SET);

#if QUILLON_FONTS_LIMITED
// The folders given to the toolkit make it take the face the set is for.
TEST (QUILLON_FONT_SET, DefaultFaceIsTheSetsOwn)
{
    juce::String face;
    runOnMessageThread ([&] { face = juce::LookAndFeel_V4().getTypefaceForFont (juce::Font (15.0f))->getName(); });
    EXPECT_EQ (face, QUILLON_DEFAULT_FACE);
}
#endif

TEST_P (UiJapanesePages, StartPageShowsItsSignUpLinkWhole)
{
    runOnMessageThread (
        [this]
        {
            juce::ActionBroadcaster broadcaster;
            WelcomeComponent start (&broadcaster, "VYXHubPageNameStart");
            testing_support::LayoutStandIn layout (*lookAndFeel, start);
            start.setLoginControlsVisible (true);
            start.setStatusText (juce::translate ("No valid token found. Please try login again."), true);

            const auto picture = layout.picture();
            save (picture, "fonts-start-login-" + language);

            auto* link = findChild<juce::HyperlinkButton> (start);
            ASSERT_NE (link, nullptr);
            const auto bounds = link->getBounds();

            if (language == "en")
            {
                EXPECT_EQ (bounds, juce::Rectangle<int> (20, 356 + 94, 360, 20));
            }

            // A status text longer than its box: the link goes just below the
            // box, never further.
            start.setStatusText (juce::String::repeatedString (
                                     juce::translate ("No valid token found. Please try login again.") + " ", 8),
                                 true);
            auto* status = findChild<juce::TextEditor> (start);
            ASSERT_NE (status, nullptr);
            EXPECT_EQ (link->getY(), status->getBottom() + 2);

            // The link draws its text within its bounds less a pixel each
            // side, with "…" for what does not fit; the toolkit sizes it to
            // its text plus 6 pixels here.
            link->changeWidthToFitText();
            EXPECT_LE (link->getWidth(), bounds.getWidth() + 3) << link->getButtonText() << " is cut";

            // Light glyphs on the login button: Latin at least is drawn.
            EXPECT_GT (testing_support::countPixelsNear (picture, { 40, 366, 320, 40 }, juce::Colours::white, 100), 100);
        });
}

TEST_P (UiJapanesePages, AvatarPanelDrawsNameAndAddressWhole)
{
    runOnMessageThread (
        [this]
        {
            UserInfoComponent panel (userName, userEmail, {});
            panel.setLookAndFeel (lookAndFeel.get());
            panel.setSize (250, 75);

            const auto picture = testing_support::paintImage (250, 75, [&] (juce::Graphics& g)
                                                              { panel.paintEntireComponent (g, false); });

            std::vector<juce::Rectangle<int>> lines;

            for (auto* child : panel.getChildren())
            {
                if (auto* label = dynamic_cast<juce::Label*> (child))
                {
                    expectDrawnWhole (picture, *label);
                    lines.push_back (label->getBounds());
                }
            }

            // English keeps its lines where they were in the faces whose
            // letters fit them.
            const auto face = lookAndFeel->getTypefaceForFont (juce::Font (15.0f))->getName();
            const std::vector<juce::Rectangle<int>> keptLines { { 75, 23, 175, 14 }, { 75, 37, 175, 14 } };
            const std::map<juce::String, std::vector<juce::Rectangle<int>>> linesInFace {
                { "DejaVu Sans", keptLines },
                { "Bitstream Vera Sans", keptLines },
                { "Liberation Sans", { { 75, 22, 175, 15 }, { 75, 37, 175, 15 } } },
            };

            if (const auto known = linesInFace.find (face); language == "en" && known != linesInFace.end())
            {
                EXPECT_EQ (lines, known->second) << face;
            }

            save (picture, "fonts-avatar-panel-" + language);

            panel.setLookAndFeel (nullptr);
        });
}

TEST_P (UiJapanesePages, HeadingAndRowTitleAreBold)
{
    runOnMessageThread (
        [this]
        {
            juce::ActionBroadcaster broadcaster;
            YourItemComponent page (&broadcaster, "VYXHubPageNameProductList");
            testing_support::LayoutStandIn layout (*lookAndFeel, page);

            auto* list = findChild<YourProductComponent> (page);
            ASSERT_NE (list, nullptr);
            auto* heading = findChild<juce::Label> (*list);
            ASSERT_NE (heading, nullptr);
            ASSERT_TRUE (heading->getText().isNotEmpty());
            expectBold (heading->getFont(), heading->getText());
            save (layout.picture(), "fonts-product-list-" + language);

            BXDownloadCellComponent row (&broadcaster);
            auto* title = findChild<juce::Label> (row);
            ASSERT_NE (title, nullptr);
            title->setText ("RavoLent Quell", juce::dontSendNotification);
            expectBold (title->getFont(), title->getText());
        });
}

TEST_P (UiJapanesePages, RowSubtitleEndsBeforeItsButton)
{
    runOnMessageThread (
        [this]
        {
            juce::ActionBroadcaster broadcaster;
            BXDownloadCellComponent row (&broadcaster);
            row.setLookAndFeel (lookAndFeel.get());
            row.setState (BXDownloadCellComponent::Update);
            row.setSize (392, 80);

            juce::Array<juce::Label*> labels;

            for (auto* child : row.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    labels.add (label);

            ASSERT_EQ (labels.size(), 2);
            auto& subtitle = *labels[1];
            subtitle.setText (juce::translate ("version ") + "1.2.3.4" + juce::translate (" installed"),
                              juce::dontSendNotification);
            const auto* button = findChild<juce::TextButton> (row);
            ASSERT_NE (button, nullptr);

            if (language == "en")
            {
                EXPECT_EQ (subtitle.getBounds(), juce::Rectangle<int> (14, 44, 364, 40));
            }
            else
            {
                EXPECT_LE (subtitle.getRight(), button->getX());

                // Squeezed no further than the label allows, so never cut with "…".
                const auto room = (float) (subtitle.getWidth() - subtitle.getBorderSize().getLeftAndRight());
                EXPECT_LE (subtitle.getFont().getStringWidthFloat (subtitle.getText())
                               * subtitle.getMinimumHorizontalScale(),
                           room)
                    << subtitle.getText();
            }

            row.setLookAndFeel (nullptr);
        });
}

// The avatar menu as the toolkit shows it, in its window on the display.
TEST_P (UiJapanesePages, AvatarMenuPicture)
{
    std::unique_ptr<UserInfoComponent> panel;

    // The toolkit's connection as the hub prepares it, so that the menu window
    // works on a bare X server whatever ran before, and an active window, as
    // the hub's is when its avatar is clicked.
    runOnMessageThread ([] { ui::prepareX11Display(); });
    testing_support::ActiveWindow activeWindow;
    ASSERT_TRUE (activeWindow.isActive());

    runOnMessageThread (
        [&]
        {
            panel = std::make_unique<UserInfoComponent> (userName, userEmail, juce::Image());
            panel->setLookAndFeel (lookAndFeel.get());

            // Laid out as the product page lays out its avatar menu.
            juce::PopupMenu menu;
            menu.setLookAndFeel (lookAndFeel.get());
            menu.addCustomItem (1, *panel, 250, 75, false, nullptr, {});
            menu.addSeparator();
            menu.addItem (2, juce::translate ("Refresh"));
            menu.addSeparator();
            menu.addItem (3, juce::translate ("Logout"));
            menu.addSeparator();
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 20, 20 }));
        });

    juce::Image picture;
    ASSERT_TRUE (testing_support::waitUntil (
        [&]
        {
            runOnMessageThread (
                [&]
                {
                    if (panel->isShowing())
                        if (auto* window = panel->getTopLevelComponent())
                            picture = window->createComponentSnapshot (window->getLocalBounds());
                });
            return picture.isValid();
        }));

    save (picture, "fonts-avatar-menu-" + language);

    runOnMessageThread (
        [&]
        {
            juce::PopupMenu::dismissAllActiveMenus();
            panel->setLookAndFeel (nullptr);
        });
    ASSERT_TRUE (testing_support::waitUntil (
        [&]
        {
            auto gone = false;
            runOnMessageThread ([&] { gone = ! panel->isShowing() && panel->getParentComponent() == nullptr; });
            return gone;
        }));
    runOnMessageThread ([&] { panel.reset(); });
}

// The product list's menu as the toolkit shows it: its item's text is drawn
// as far as the same item drawn with room to spare, so not cut with "…".
TEST_P (UiJapanesePages, ListMenuItemReadsWhole)
{
    runOnMessageThread ([] { ui::prepareX11Display(); });
    testing_support::ActiveWindow activeWindow;
    ASSERT_TRUE (activeWindow.isActive());

    std::unique_ptr<YourComponentBase> list;
    std::vector<juce::PopupMenu::Item> items;

    runOnMessageThread (
        [&]
        {
            list = std::make_unique<YourComponentBase> (nullptr);
            list->setLookAndFeel (lookAndFeel.get());
            list->setBounds (0, 0, 400, 600);

            // The program's own presenter; what it is given is kept to draw
            // the same item again.
            list->setMenuPresenter (
                [&] (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
                {
                    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                        items.push_back (it.getItem());

                    ui::showMenuAsync (std::move (menu), options, std::move (onResult));
                });
            findChild<juce::ImageButton> (*list)->triggerClick();
        });

    // The menu's window: the toolkit gives it the menu's look-and-feel.
    const auto findMenuWindow = [&]() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();

        for (auto i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i);
                &window->getLookAndFeel() == lookAndFeel.get() && window->getNumChildComponents() > 0)
                return window;

        return nullptr;
    };

    juce::Image picture;
    juce::Rectangle<int> itemArea;
    ASSERT_TRUE (testing_support::waitUntil (
        [&]
        {
            runOnMessageThread (
                [&]
                {
                    if (auto* window = findMenuWindow(); window != nullptr && window->isShowing())
                    {
                        itemArea = window->getChildComponent (0)->getBounds();
                        picture = window->createComponentSnapshot (window->getLocalBounds());
                    }
                });
            return picture.isValid();
        }));

    save (picture, "fonts-list-menu-" + language);

    ASSERT_EQ (items.size(), 1u);
    const auto& item = items.front();
    EXPECT_EQ (item.text, "Download all updates") << "no Japanese text for it";

    // Columns with ink: the item's text runs from its first to its last.
    const auto inkedColumns = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        const auto paper = image.getPixelAt (area.getRight() - 4, area.getCentreY()).getBrightness();
        auto first = -1, last = -1;

        for (auto x = area.getX(); x < area.getRight(); ++x)
            for (auto y = area.getY(); y < area.getBottom(); ++y)
                if (std::abs (image.getPixelAt (x, y).getBrightness() - paper) > 0.15f)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }

        return first < 0 ? 0 : last - first + 1;
    };

    // Left out: the rule under the item and the menu's rounded corners.
    const auto drawn = inkedColumns (picture, itemArea.withTrimmedTop (4).withTrimmedBottom (4));

    juce::Image whole;
    runOnMessageThread (
        [&]
        {
            const juce::Rectangle<int> room (0, 0, 800, itemArea.getHeight());
            whole = testing_support::paintImage (
                room.getWidth(), room.getHeight(),
                [&] (juce::Graphics& g)
                {
                    lookAndFeel->drawPopupMenuBackgroundWithOptions (g, room.getWidth(), room.getHeight(), {});
                    lookAndFeel->drawPopupMenuItemWithOptions (g, room, false, item, {});
                });
        });
    const auto expected = inkedColumns (whole, whole.getBounds().withTrimmedTop (4).withTrimmedBottom (4));

    EXPECT_GT (expected, 60);
    EXPECT_GE (drawn, expected - 1) << item.text << " is cut: " << drawn << " of " << expected << " pixels";

    runOnMessageThread ([] { juce::PopupMenu::dismissAllActiveMenus(); });
    ASSERT_TRUE (testing_support::waitUntil (
        [&]
        {
            auto gone = false;
            runOnMessageThread ([&] { gone = findMenuWindow() == nullptr; });
            return gone;
        }));
    runOnMessageThread (
        [&]
        {
            list->setLookAndFeel (nullptr);
            list.reset();
        });
}

#if QUILLON_FONTS_NOTO_ONLY
// Noto Sans CJK JP comes only in .ttc collections, which the toolkit skips by
// their extension: the hub links them into its own folder under a name the
// toolkit loads, so Japanese is drawn in Noto, with its own bold.
TEST (UiJapanesePagesNotoOnly, NotoFromItsCollectionsDrawsJapanese)
{
    juce::String chosen;
    juce::StringArray styles;
    std::vector<juce::Image> glyphs;
    juce::Font regular, bold;

    runOnMessageThread (
        [&]
        {
            juce::LookAndFeel_V4 lookAndFeel;
            ui::useTypefaceForLanguage (lookAndFeel, "ja");
            juce::Typeface::clearTypefaceCache();

            const juce::Font font (24.0f);
            chosen = lookAndFeel.getTypefaceForFont (font)->getName();
            styles = juce::Font::findAllTypefaceStyles ("Noto Sans CJK JP");
            regular = juce::Font (chosen, 24.0f, juce::Font::plain);
            bold = ui::boldFont (regular);

            // Boxes for missing glyphs are all alike; real glyphs differ.
            for (const auto* glyph : { "所", "有", "製", "品" })
                glyphs.push_back (drawText (regular, juce::String (juce::CharPointer_UTF8 (glyph)), { 0, 0, 40, 40 }));
        });

    EXPECT_EQ (chosen, "Noto Sans CJK JP");
    EXPECT_TRUE (styles.contains ("Regular") && styles.contains ("Bold")) << styles.joinIntoString (", ");
    // Its real bold, not the regular outlines thickened.
    EXPECT_EQ (bold, regular.boldened());
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");

    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const auto& image = glyphs[i];
        EXPECT_GT (testing_support::countInkedPixels (image, image.getBounds()), 60) << i;

        for (size_t j = 0; j < i; ++j)
        {
            auto same = true;

            for (auto y = 0; y < image.getHeight() && same; ++y)
                for (auto x = 0; x < image.getWidth() && same; ++x)
                    same = image.getPixelAt (x, y) == glyphs[j].getPixelAt (x, y);

            EXPECT_FALSE (same) << "glyphs " << j << " and " << i << " are drawn alike";
        }
    }

    // The links live in the hub's own folder, which nobody else may enter.
    const auto folder = platform::getUserFontLinkFolder();
    EXPECT_TRUE (folder.getChildFile ("0.otf").isSymbolicLink());
    EXPECT_EQ (folder.getChildFile ("0.otf").getNativeLinkedTarget(),
               "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc");
}
#endif
