// The rows of the product list, filled from the hub database the stand-in
// services feed, with real installations and real downloads.
#include "catalogue/PluginInfo.h"
#include "hub/downloads/DownloadItem.h"
#include "tests/ui/ProductListTest.h"
#include "tests/ui/ProductRowTestSupport.h"
#include "ui/BXDownloadCellComponent.h"
#include "ui/BXPluginTitleCellComponent.h"
#include "ui/BXProdcutVeryFirstRegistrationCellComponent.h"

using testing_support::RowView;

namespace
{
    const juce::Colour white (0xffffffff);
    const juce::Colour black (0xff000000);
    const juce::Colour page (0xff282828);

    // The expected state of a row's three controls: whether the action button, the menu button and
    // the progress bar are visible, and, for the action button, its text before translation, its
    // fill colour and its text colour.
    struct Look
    {
        bool action, menu, bar;
        const char* actionText;   // what the button says, translated
        // One text colour stands for both the on and the off text colour, and expectLook checks
        // both against it.
        juce::Colour button, text;
    };

    const Look downloadLook { true, false, false, "Download", white, black };
    const Look updateLook { true, false, false, "Update", juce::Colour (0xfff5f5f5), black };
    const Look tryDemoLook { true, false, false, "Try Demo", juce::Colour (0xfff08a36), white };
    // Looks without an action button leave the text null and the colours empty; expectLook never
    // reads them in that case.
    const Look menuOnly { false, true, false, nullptr, {}, {} };
    const Look barOnly { false, false, true, nullptr, {}, {} };

    // The visibility of all three controls is always compared. The text and the colours are
    // compared only when the look expects the action button.
    void expectLook (const RowView& view, const Look& look)
    {
        EXPECT_EQ (view.actionShown, look.action);
        EXPECT_EQ (view.menuShown, look.menu);
        EXPECT_EQ (view.barShown, look.bar);

        if (look.action)
        {
            // The expected text goes through the same translation as the row's text, so one table
            // of looks serves every language that ScopedTranslations sets.
            EXPECT_EQ (view.actionText, juce::translate (look.actionText));
            EXPECT_EQ (view.buttonColour, look.button);
            EXPECT_EQ (view.textColourOn, look.text);
            EXPECT_EQ (view.textColourOff, look.text);
        }
    }
}

// Builds single download cells outside any list. The database and component work is passed through
// run, which comes from ProductListTest together with the setup helpers the tests call.
class UiProductRow : public testing_support::ProductListTest
{
protected:
    // Looks the entry up by title in the database singleton. A missing title records a failure
    // that names it and returns -1, which fill then hands to the row as it is.
    int indexOf (const std::string& title)
    {
        auto index = -1;
        run ([&] { index = VYXHubDatabase::getInstance()->findEntryByTitle (title); });
        EXPECT_GE (index, 0) << title;
        return index;
    }

    // A row as the list makes it, filled from the entry.
    RowView fill (int entryIndex)
    {
        RowView view;

        run (
            [&]
            {
                // The row exists only inside the lambda, so it is built, filled and read back in a
                // single call, and only the RowView copy leaves it.
                BXDownloadCellComponent row (&rowBroadcaster);
                row.setSize (400, 80);
                row.updateFromEntry (entryIndex);
                view = testing_support::viewRow (row);
            });

        return view;
    }

    // The lookup and the fill happen in two separate run calls.
    RowView fill (const std::string& title) { return fill (indexOf (title)); }

    // Every row gets this broadcaster, so a test can listen on it for the messages the rows send,
    // such as a menu click.
    juce::ActionBroadcaster rowBroadcaster;
};

TEST_F (UiProductRow, ShowsTheInstallationAgainstTheFeedVersion)
{
    // Owned: RavoLent, YW-26, Tarquel, MORVENT. Everything else is a demo.
    setOwnedProducts ({ 0, 1, 2, 27 });

    // All five installs share one version, so each installed row's result depends only on its feed
    // version.
    for (const auto* installed : { "RavoLent", "YW-26", "Tarquel", "U4", "SORVANTHINE" })
        install (installed);   // version 1.2.3.4

    // The feed versions are one step above, equal to and one step below the installed 1.2.3.4. The
    // last one differs from it in the fourth part, 10 against 4, which is newer only when the
    // parts are compared as numbers and not as text.
    setFeed ({ listed ("RavoLent", "1.2.3.5"), listed ("YW-26", "1.2.3.4"), listed ("Tarquel", "1.2.3.3"),
               listed ("U4", "1.2.3.4"), listed ("SORVANTHINE", "1.2.3.10") });
    // The pass has to report a database update before any row is read, so that the entries reflect
    // this feed.
    ASSERT_EQ (runPass(), "databaseupdate");

    // Eight rows: owned and demo products, installed or not, against a feed version that is newer,
    // equal, older or missing.
    const struct
    {
        const char* title;
        Look look;
        const char* subtitle;   // before translation: installed text or "Not installed"
        bool demo;
    } cases[] = {
        { "RavoLent", updateLook, "installed", false },
        { "YW-26", menuOnly, "installed", false },             // the same version
        { "Tarquel", menuOnly, "installed", false },           // the feed's is older
        { "MORVENT", downloadLook, "Not installed", false },   // the feed does not list it
        { "U4", menuOnly, "installed", true },
        { "SORVANTHINE", updateLook, "installed", true },   // 10 is newer than 4
        { "QRB-Z", tryDemoLook, "Not installed", true },
        { "ZUQ 4150", tryDemoLook, "Not installed", true },
    };

    // Each case runs under both languages. The expectations are built with juce::translate under
    // the same translations, so the table itself needs no language.
    for (const auto* language : { "en", "ja" })
    {
        const testing_support::ScopedTranslations translations (language);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.title) + " in " + language);
            const auto view = fill (c.title);

            EXPECT_EQ (view.title, c.title);
            expectLook (view, c.look);

            // An installed subtitle is the translated "version ", then the installed version, then
            // the translated " installed". Demo rows put an untranslated "Demo " in front of it.
            // Rows that are not installed show the translated "Not installed", whatever their demo
            // flag.
            const auto installed = juce::translate ("version ") + "1.2.3.4" + juce::translate (" installed");
            const auto expected = juce::String (c.subtitle) == "installed" ? (c.demo ? "Demo " : "") + installed
                                                                           : juce::translate ("Not installed");
            EXPECT_EQ (view.subtitle, expected);

            // Every title but one is drawn in white and that one in black. The subtitle always
            // shares the title's colour.
            EXPECT_EQ (view.titleColour, c.title == std::string ("ZUQ 4150") ? black : white);
            EXPECT_EQ (view.subtitleColour, view.titleColour);
        }
    }

    // The Japanese texts, spelt out once: the demo prefix stays as it is.
    const testing_support::ScopedTranslations japanese ("ja");
    // The loop compares each text only with translate's own output, so these literal texts are
    // what check the Japanese table itself. The try-demo button text stays in English.
    EXPECT_EQ (fill ("U4").subtitle, juce::String::fromUTF8 ("Demo バージョン1.2.3.4がインストールされています"));
    EXPECT_EQ (fill ("MORVENT").subtitle, juce::String::fromUTF8 ("未インストール"));
    EXPECT_EQ (fill ("MORVENT").actionText, juce::String::fromUTF8 ("ダウンロード"));
    EXPECT_EQ (fill ("QRB-Z").actionText, "Try Demo");
}

TEST_F (UiProductRow, AnIndexOutsideTheEntriesShowsDashes)
{
    setOwnedProducts ({ 0 });
    ASSERT_EQ (runPass(), "databaseupdate");

    testing_support::ActionRecorder clicks;
    rowBroadcaster.addActionListener (&clicks);

    int count = 0;
    run ([&] { count = VYXHubDatabase::getInstance()->getNumEntries(); });
    // With one owned product the database holds 21 entries, so count is also the first index past
    // the last entry.
    ASSERT_EQ (count, 21);

    // Both sides are tested: one index below zero and one past the end.
    for (const auto index : { -1, count })
    {
        SCOPED_TRACE (index);
        std::unique_ptr<BXDownloadCellComponent> row;

        run (
            [&]
            {
                row = std::make_unique<BXDownloadCellComponent> (&rowBroadcaster);
                row->setSize (400, 80);
                // The row is filled from a real entry first, which shows that an out-of-range
                // update replaces the texts and controls but keeps the colours the previous entry
                // set.
                row->updateFromEntry (indexOf ("RavoLent"));
                const auto before = testing_support::viewRow (*row);

                row->updateFromEntry (index);
                const auto view = testing_support::viewRow (*row);

                EXPECT_EQ (view.title, "----");
                EXPECT_EQ (view.subtitle, "");
                expectLook (view, menuOnly);
                EXPECT_EQ (view.titleColour, before.titleColour) << "the colours stay";

                // The menu of a dash row can still be clicked. Its message carries the dash title.
                testing_support::findChild<juce::ImageButton> (*row)->triggerClick();
            });

        // The click arrives as a message of its own.
        testing_support::flushMessageThread();
        // The row is destroyed only after the flush, so it still exists when its click message is
        // delivered.
        run ([&] { row.reset(); });
    }

    // Two messages are expected, one for each out-of-range index.
    ASSERT_TRUE (testing_support::waitUntil ([&] { return clicks.getMessages().size() == 2; }));
    EXPECT_EQ (clicks.getMessages(), juce::StringArray ({ "humberger ----", "humberger ----" }));
    // The recorder is detached before it goes out of scope.
    rowBroadcaster.removeActionListener (&clicks);
}

TEST_F (UiProductRow, FollowsItsDownload)
{
    // Owned: MORVENT, SORVANTHINE, Tarquel (installed) and YW-26.
    setOwnedProducts ({ 27, 5, 2, 1 });
    install ("Tarquel");

    // The three held downloads are made to stop where the test then waits for progress of 0.995,
    // 0.99 and 0.5. The listed fourth entry downloads to completion.
    setFeed ({ { "MORVENT", "1.0", hold ("morvent.exe", 1000, 995), 1000 },
               { "Tarquel", "1.2.3.4", hold ("tarquel.exe", 1000, 990), 1000 },
               { "SORVANTHINE", "1.0", hold ("sorvanthine.exe", 1000, 500), 1000 },
               listed ("YW-26", "1.0") });
    ASSERT_EQ (runPass(), "databaseupdate");

    for (const auto* title : { "MORVENT", "Tarquel", "SORVANTHINE", "YW-26" })
        EXPECT_EQ (startDownload (title), DownloadItem::Downloading) << title;

    ASSERT_TRUE (testing_support::waitUntil (
        [this]
        {
            return downloadProgress ("MORVENT") == 0.995 && downloadProgress ("Tarquel") == 0.99
                   && downloadProgress ("SORVANTHINE") == 0.5;
        }));
    ASSERT_TRUE (waitForDownloadState ("YW-26", DownloadItem::Completed));

    {
        SCOPED_TRACE ("running");

        // From the last percent on the bar moves without a fraction.
        const auto morvent = fill ("MORVENT");
        expectLook (morvent, barOnly);
        // 995 of 1000 bytes gives 0.995, which is past 0.99 and is shown as 1.1. The next row
        // stops at exactly 0.99 and shows it unchanged.
        EXPECT_EQ (morvent.progress, 1.1);

        const auto tarquel = fill ("Tarquel");
        expectLook (tarquel, barOnly);
        EXPECT_EQ (tarquel.progress, 0.99);
        // A download for an installed product keeps the installed subtitle while only the bar is
        // visible.
        EXPECT_EQ (tarquel.subtitle, "version 1.2.3.4 installed");

        EXPECT_EQ (fill ("SORVANTHINE").progress, 0.5);

        // Completed, but the installation is found only by the next pass.
        const auto yw26 = fill ("YW-26");
        expectLook (yw26, menuOnly);
        EXPECT_EQ (yw26.subtitle, "Not installed");
    }

    // Ending every held answer makes the three running downloads fail.
    breakHeldAnswers();

    for (const auto* title : { "MORVENT", "Tarquel", "SORVANTHINE" })
        ASSERT_TRUE (waitForDownloadState (title, DownloadItem::Failed)) << title;

    {
        SCOPED_TRACE ("failed");

        // After a failure, a product that is not installed offers Download again and the installed
        // one goes back to its menu. Each failure raises one alert, three in all.
        expectLook (fill ("MORVENT"), downloadLook);
        expectLook (fill ("SORVANTHINE"), downloadLook);
        expectLook (fill ("Tarquel"), menuOnly);
        expectLook (fill ("YW-26"), menuOnly);
        EXPECT_EQ (alerts.get().size(), 3);
    }
}

TEST_F (UiProductRow, DrawsThePictureOnARoundedPlate)
{
    setOwnedProducts ({ 27 });   // MORVENT, a row without a picture
    ASSERT_EQ (runPass(), "databaseupdate");

    // Each snapshot builds a fresh row under the fixture's look and feel, renders it, and detaches
    // the look and feel before the row is destroyed.
    const auto snapshot = [this] (const std::string& title)
    {
        juce::Image image;

        run (
            [&]
            {
                BXDownloadCellComponent row (&rowBroadcaster);
                row.setLookAndFeel (lookAndFeel.get());
                row.setSize (400, 80);
                row.updateFromEntry (indexOf (title));
                image = row.createComponentSnapshot (row.getLocalBounds());
                row.setLookAndFeel (nullptr);
            });

        return image;
    };

    const auto plain = snapshot ("MORVENT");
    const auto pictured = snapshot ("RavoLent");

    for (const auto& image : { plain, pictured })
    {
        // The plate spans (6, 3) to (397, 77) with rounded corners.
        for (const auto& outside : { juce::Point<int> (2, 40), { 6, 3 }, { 398, 40 }, { 200, 1 }, { 200, 78 } })
            EXPECT_TRUE (testing_support::coloursNear (image.getPixelAt (outside.x, outside.y), page))
                << outside.toString();
    }

    // A row without a picture fills the plate with a single flat colour.
    EXPECT_TRUE (testing_support::coloursNear (plain.getPixelAt (150, 70), juce::Colour (0xff303239)));

    // The 1000-pixel picture scaled to the row's width: (150, 70) shows its (375, 175).
    const auto& plugin = kPlugins[(size_t) catalogue::findPluginRowByItemId (25)];   // RavoLent
    const auto picture = juce::ImageCache::getFromMemory (plugin.imageData, plugin.imageSize);
    EXPECT_TRUE (testing_support::coloursNear (pictured.getPixelAt (150, 70), picture.getPixelAt (375, 175), 12))
        << pictured.getPixelAt (150, 70).toDisplayString (true) << " "
        << picture.getPixelAt (375, 175).toDisplayString (true);
}

TEST_F (UiProductRow, TheHeaderAndTheEmptyAccountNotice)
{
    const testing_support::ScopedTranslations japanese ("ja");

    run (
        [this]
        {
            // The header text lies in a band 28 pixels high, 32 above the bottom,
            // from 20 pixels in.
            BXPluginTitleCellComponent header;
            header.setSize (400, 80);
            const auto image = header.createComponentSnapshot (header.getLocalBounds());

            // The band runs from y 48 (80 - 32) to y 76 (48 + 28). Ink must appear inside it, and
            // the strips above it, below it and to its left must stay blank.
            EXPECT_GT (testing_support::countInkedPixels (image, { 20, 48, 380, 28 }), 100);
            EXPECT_EQ (testing_support::countInkedPixels (image, { 0, 0, 400, 48 }), 0);
            EXPECT_EQ (testing_support::countInkedPixels (image, { 0, 76, 400, 4 }), 0);
            EXPECT_EQ (testing_support::countInkedPixels (image, { 0, 0, 20, 80 }), 0);

            BXProdcutVeryFirstRegistrationCellComponent notice;
            // Before any setSize, a notice is 600 by 44.
            EXPECT_EQ (notice.getWidth(), 600);
            EXPECT_EQ (notice.getHeight(), 44);

            notice.setLookAndFeel (lookAndFeel.get());
            notice.setSize (400, 80);
            auto* editor = testing_support::findChild<juce::TextEditor> (notice);
            // At 400 by 80 the editor keeps 20 pixels at each side and 10 at the top and bottom:
            // 400 - 40 = 360 and 80 - 20 = 60.
            EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (20, 10, 360, 60));
            EXPECT_EQ (editor->getText(), juce::String::fromUTF8 ("アカウントに登録された製品はありません。"));
            EXPECT_TRUE (editor->isReadOnly());
            EXPECT_TRUE (editor->isMultiLine());
            notice.setLookAndFeel (nullptr);
        });
}
