// The layout's dispatcher: the action messages of the pages, the
// application object and the hub database, turned into work.
#include "ui/MainLayoutComponent.h"

#include "account/AccountMessages.h"
#include "account/AccountSession.h"
#include "account/CodeExchange.h"
#include "hub/DatabaseMessages.h"
#include "hub/UpdateCandidates.h"
#include "hub/VYXHubDatabase.h"
#include "hub/downloads/VYXHubDownloader.h"
#include "platform/Launcher.h"
#include "platform/Settings.h"
#include "ui/ActionWords.h"
#include "ui/LayoutMessages.h"
#include "ui/PageNames.h"
#include "ui/Utf8Text.h"
#include "ui/WelcomeComponent.h"
#include "ui/YourItemComponent.h"

#include <cstdlib>

juce::String MainLayoutComponent::makeAccessGrantingMessage (const juce::String& code, const juce::String& state)
{
    return juce::String (ui::layoutMessages::accessGranting) + " " + juce::URL::addEscapeChars (code, true) + " "
           + juce::URL::addEscapeChars (state, true);
}

// Dispatches one message by its first word, compared without regard to case; a message with no
// words, or whose first word matches no action, does nothing.
void MainLayoutComponent::actionListenerCallback (const juce::String& message)
{
    namespace messages = ui::layoutMessages;
    const auto words = ui::splitActionWords (message);

    if (words.isEmpty())
        return;

    const auto& action = words[0];
    // A juce::StringArray gives an empty string for an index out of range, so argument and
    // words[2] are empty when missing; hasArgument tells a missing argument from an empty one.
    const auto argument = words[1];
    const auto hasArgument = words.size() > 1;

    if (action.equalsIgnoreCase (messages::login))
        login();
    else if (action.equalsIgnoreCase (messages::refresh))
        refresh();
    else if (action.equalsIgnoreCase (messages::logout))
        logout();
    else if (action.equalsIgnoreCase (messages::accessGranting))
        accessGranting (juce::URL::removeEscapeChars (argument), juce::URL::removeEscapeChars (words[2]));
    else if (action.equalsIgnoreCase (account::accountMessages::avatarUpdated))
        productListPage->updateUserHeader();
    else if (action.equalsIgnoreCase (hub::databaseMessages::update))
        databaseUpdate (argument, hasArgument);
    else if (action.equalsIgnoreCase (messages::moveForwardTo))
        moveForwardTo (argument);
    else if (action.equalsIgnoreCase (messages::moveBackwardTo))
        moveBackwardTo (argument);
    else if (action.equalsIgnoreCase (messages::moveBackward))
        moveBackward();
    else if (action.equalsIgnoreCase (messages::downloadAll))
        downloadAll();
}

void MainLayoutComponent::subscribeToDatabase()
{
    // A listener is kept once, however often it is added.
    VYXHubDatabase::getInstance()->getBroadcaster().addActionListener (this);
}

void MainLayoutComponent::login()
{
    // The text goes to the browser as it is: the service expects the
    // redirect address in it unescaped, which a juce::URL would escape.
    platform::openUrl (buildAuthorizeUrl());
}

void MainLayoutComponent::refresh()
{
    // Only the product list page can start a refresh, and a request while the database thread is
    // still running is dropped, not queued.
    if (! isOnTop (productListPage.get()))
        return;

    auto* database = VYXHubDatabase::getInstance();

    if (database->isThreadRunning())
        return;

    database->startRefresh();
    juce::Thread::sleep (100);   // on the message thread, kept on purpose
    productListPage->refreshPage();
}

void MainLayoutComponent::logout()
{
    auto* session = AccountSession::getInstance();
    // The session is signed out and the database told to forget the account before any page
    // changes, so the start page never shows the old account's data.
    session->logout();

    // The next account must not see the last one's products or picture.
    if (auto* database = VYXHubDatabase::getInstanceIfExists())
        database->forgetAccount();

    platform::openUrl (platform::settings::accountServiceRoot() + "users/sign_out");
    moveBackwardTo (ui::pageNames::start);

    if (AccountSession::isNetworkAlive())
    {
        // The layout subscribes again before the refresh; adding the listener a second time does
        // not make it hear each message twice.
        subscribeToDatabase();
        VYXHubDatabase::getInstance()->startRefresh();
    }
    else
    {
        moveForwardTo (ui::pageNames::noInternetConnection);
    }
}

void MainLayoutComponent::accessGranting (const juce::String& code, const juce::String& state)
{
    auto& session = *AccountSession::getInstance();

    // A redirect that is not the answer to the sign-in this hub started, or
    // that carries no code, sends nothing and changes nothing.
    if (! session.setAuthorizationCode (code.toStdString(), state.toStdString()))
        return;

    // The exchange reports back later, and the layout may be gone by then: the weak reference
    // turns that late report into nothing.
    const juce::WeakReference<MainLayoutComponent> layout (this);
    // A new grant replaces, and so destroys, any exchange still held from an earlier one.
    codeExchange = std::make_unique<account::CodeExchange> (session,
                                                            [layout] (bool signedIn)
                                                            {
                                                                if (layout != nullptr)
                                                                    layout->exchangeEnded (signedIn);
                                                            });
    codeExchange->start();
}

void MainLayoutComponent::exchangeEnded (bool signedIn)
{
    // A failed exchange just goes back one page. A successful one starts the refresh and waits
    // busy on the start page until databaseUpdate gets an update with no argument.
    if (! signedIn)
    {
        moveBackward();
        return;
    }

    VYXHubDatabase::getInstance()->startRefresh();

    startPage->setLoginControlsVisible (false);
    startPage->setBusyVisible (true);
    startPage->setStatusText (juce::translate ("We are synchronizing with your account in VELM ID. After the end of "
                                               "the process, you will be able to use the products you have already "
                                               "registered!"),
                              true);
    moveBackwardTo (ui::pageNames::start);
}

void MainLayoutComponent::databaseUpdate (const juce::String& argument, bool hasArgument)
{
    // A pending self-update takes precedence over everything else: the update page opens only from
    // the start page, and no other page is refreshed or left.
    if (VYXHubDatabase::getInstance()->isSelfUpdateAvailable())
    {
        if (isOnTop (startPage.get()))
            moveForwardTo (ui::pageNames::appNewVersion);

        return;
    }

    // An update without an argument means the data is ready. The list is rebuilt, and a hub still
    // waiting on the start page moves on to it.
    if (! hasArgument)
    {
        productListPage->refreshPage();

        if (isOnTop (startPage.get()))
        {
            startPage->setBusyVisible (false);
            moveForwardTo (ui::pageNames::productList);
        }

        return;
    }

    // Codes that come with an argument matter only while the start page is showing.
    if (! isOnTop (startPage.get()))
        return;

    juce::String status;

    // std::atol reads the leading digits, so "3" gives 3 and the token message. "abc" gives 0 and,
    // like any code not listed, leaves status empty: the login controls come back, and
    // setStatusText gets false.
    switch (std::atol (argument.toRawUTF8()))
    {
        case 1:
            status = juce::translate ("No internet connection available");
            break;
        case 3:
            status = juce::translate ("No valid token found. Please try login again.");
            break;
        case 9999:
            status = juce::translate ("Unknown Error");
            break;
        default:
            break;
    }

    startPage->setLoginControlsVisible (true);
    startPage->setBusyVisible (false);
    startPage->setStatusText (status, status.isNotEmpty());
}

void MainLayoutComponent::downloadAll()
{
    auto* downloader = VYXHubDownloader::getInstance();

    for (const auto& title : hub::findUpdateCandidates (*VYXHubDatabase::getInstance()))
    {
        const auto key = ui::fromUtf8 (title);
        // A title for which addDownload returns null is skipped without a message.
        auto* item = downloader->addDownload (key);

        if (item == nullptr)
            continue;

        // Each item that fails to start raises an alert of its own and is removed again under the
        // same key, while the loop goes on with the other titles.
        if (! item->start (downloader))
        {
            alertPresenter ("Error", juce::translate ("Cannot start downloading the file"));
            downloader->removeItem (key);
        }
    }
}
