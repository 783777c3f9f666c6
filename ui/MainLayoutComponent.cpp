/*
 * Creates every page once as a hidden child, keeps pageStack as the record of where the user is,
 * and changes page through moveForwardTo, moveBackwardTo and moveBackward. Each move looks up the
 * target by name, animates from the stack's top to it, then updates the stack: forward moves push,
 * backward moves cut the stack back to the target. Slides run on the desktop's shared animator
 * together with the shadow layer, and changeListenerCallback restores the stacking once the
 * animator is idle. The constructor shows the start page, then either subscribes to the database
 * and starts its refresh or moves to the no-connection page, depending on the network test.
 */
#include "ui/MainLayoutComponent.h"

#include "account/AccountSession.h"
#include "account/CodeExchange.h"
#include "hub/VYXHubDatabase.h"
#include "hub/feed/CDataSource.h"
#include "ui/AppNewVersionComponent.h"
#include "ui/NoInternetComponent.h"
#include "ui/PageNames.h"
#include "ui/ShadowComponent.h"
#include "ui/WelcomeComponent.h"
#include "ui/YourItemComponent.h"

namespace
{
    // Durations in milliseconds: slides for page changes in either direction, fade only for the
    // start page to product list change.
    constexpr int slideMs = 300;
    constexpr int fadeMs = 600;

    // The desktop's single animator; every animation here runs on it, and the layout listens to it
    // to learn when a slide has ended.
    juce::ComponentAnimator& animator()
    {
        return juce::Desktop::getInstance().getAnimator();
    }

    // cw × 0.25 in single precision, the difference truncated toward zero.
    int quarterLeftOf (int x, int width)
    {
        // For x 0 and width 400 this gives -100, a quarter of the page off to the left.
        return (int) ((float) x - (float) width * 0.25f);
    }
}

const juce::Colour MainLayoutComponent::backgroundColour { 0xff282828 };

MainLayoutComponent::MainLayoutComponent()
    : productListPage (std::make_unique<YourItemComponent> (&broadcaster, ui::pageNames::productList)),
      startPage (std::make_unique<WelcomeComponent> (&broadcaster, ui::pageNames::start)),
      appNewVersionPage (std::make_unique<AppNewVersionComponent> (&broadcaster, ui::pageNames::appNewVersion)),
      shadow (std::make_unique<ShadowComponent>()),
      noInternetPage (std::make_unique<NoInternetComponent> (&broadcaster, ui::pageNames::noInternetConnection))
{
    shadow->setEnabled (false);
    // Listening starts before any animation can run, so the end of the first slide is seen.
    animator().addChangeListener (this);

    setLookAndFeel (&lookAndFeel);

    // Added hidden; the shadow goes first, so it starts at the back of the children's order.
    for (auto* child : std::initializer_list<juce::Component*> { shadow.get(), productListPage.get(), startPage.get(),
                                                                 appNewVersionPage.get(), noInternetPage.get() })
        addChildComponent (child);

    broadcaster.addActionListener (this);
    // The stack is empty here, so this only shows the start page and pushes it; its bounds come
    // from setSize below, through resized.
    moveForwardTo (ui::pageNames::start);
    setSize (width, height);

    AccountSession::getInstance();

    if (AccountSession::isNetworkAlive())
    {
        // Subscribing comes before the first refresh, so the layout is listening before that pass
        // begins.
        subscribeToDatabase();
        VYXHubDatabase::getInstance()->startRefresh();
    }
    else
    {
        // Slides from the start page, leaving the stack as the start page, then the no-connection
        // page.
        moveForwardTo (ui::pageNames::noInternetConnection);
    }

    startTimer (1000);
}

MainLayoutComponent::~MainLayoutComponent()
{
    // The exchange is ended first, ahead of the database deletion and the listener removal below.
    codeExchange.reset();
    animator().removeChangeListener (this);
    setLookAndFeel (nullptr);

    VYXHubDatabase::deleteInstance();
    broadcaster.removeAllActionListeners();
}

void MainLayoutComponent::setAlertPresenter (hub::AlertSink presenter)
{
    // A copy stays here for presentAlert, and the original goes to the product list page, so both
    // show alerts through the same presenter.
    alertPresenter = presenter;
    productListPage->setAlertPresenter (std::move (presenter));
}

void MainLayoutComponent::presentAlert (const juce::String& title, const juce::String& message)
{
    alertPresenter (title, message);
}

juce::Component* MainLayoutComponent::getPageForName (const juce::String& name)
{
    if (name == ui::pageNames::start)
        return startPage.get();

    if (name == ui::pageNames::productList)
        return productListPage.get();

    if (name == ui::pageNames::appNewVersion)
    {
        // Every lookup of this name restarts the timer, including lookups made by backward moves.
        appNewVersionPage->restartFallbackTimer();
        return appNewVersionPage.get();
    }

    if (name == ui::pageNames::noInternetConnection)
        return noInternetPage.get();

    return nullptr;
}

juce::Component* MainLayoutComponent::top() const noexcept
{
    return pageStack.empty() ? nullptr : pageStack.back();
}

bool MainLayoutComponent::isOnTop (const juce::Component* page) const noexcept
{
    return page != nullptr && top() == page;
}

void MainLayoutComponent::moveForwardTo (const juce::String& name)
{
    auto* current = top();
    auto* target = getPageForName (name);

    if (current != nullptr && target != nullptr)
    {
        // From the start page the list fades in over it instead of sliding. The list is put on top
        // at full size while hidden, fadeIn makes it visible, and the shadow is not used.
        if (current == startPage.get() && target == productListPage.get())
        {
            target->setBounds (getBounds());
            current->setVisible (true);
            target->setVisible (false);
            target->toFront (false);
            current->toBehind (target);
            animator().fadeIn (target, fadeMs);
        }
        else
        {
            animateForward (current, target);
        }
    }
    else if (target == startPage.get())
    {
        target->setVisible (true);
    }

    // A name of no page pushes nothing: every entry of the stack is a page.
    if (target != nullptr)
        pageStack.push_back (target);
}

void MainLayoutComponent::moveBackwardTo (const juce::String& name)
{
    auto* current = top();
    auto* target = getPageForName (name);

    if (target == nullptr)
        return;

    if (current != nullptr)
    {
        // Going back from the start page to itself skips the animation.
        if (! (current == startPage.get() && target == startPage.get()))
            animateBackward (current, target);
    }
    else if (target == startPage.get())
    {
        target->setVisible (true);
    }

    // Going back to a page already in the stack drops everything above it. For example, start,
    // list and update page, moving back to the list, leaves start and list; a page not in the
    // stack is pushed.
    const auto found = std::find (pageStack.begin(), pageStack.end(), target);

    if (found != pageStack.end())
        pageStack.erase (found + 1, pageStack.end());
    else
        pageStack.push_back (target);
}

void MainLayoutComponent::moveBackward()
{
    if (pageStack.size() < 2)
        return;

    // Goes back to the page below the top by its component name, which getPageForName must
    // recognise; with fewer than two entries nothing happens.
    moveBackwardTo (pageStack[pageStack.size() - 2]->getName());
}

void MainLayoutComponent::animateForward (juce::Component* current, juce::Component* target)
{
    const auto r = getBounds();

    target->toFront (false);
    target->setAlpha (1.0f);
    current->toBehind (target);
    current->setAlpha (1.0f);
    // Order from back to front ends as current page, shadow, target, so the shadow darkens only
    // the outgoing page.
    shadow->toBehind (target);
    shadow->setAlpha (0.0f);

    animator().animateComponent (shadow.get(), shadow->getBounds(), 1.0f, slideMs, false, 1.0, 1.0);

    // The target starts just right of the layout (x 400 for a layout at x 0) and slides onto the
    // layout's bounds, with relative speed 0.3 at the start and 1.0 at the end.
    target->setBounds (r.getX() + r.getWidth(), r.getY(), r.getWidth(), r.getHeight());
    animator().animateComponent (target, r, 1.0f, slideMs, false, 0.3, 1.0);

    const auto c = current->getBounds();
    // The outgoing page drifts a quarter of its width left, from 0 to -100 for width 400, while
    // the target covers it.
    animator().animateComponent (current, c.withX (quarterLeftOf (c.getX(), c.getWidth())), 1.0f, slideMs, false, 0.3,
                                 1.0);
}

void MainLayoutComponent::animateBackward (juce::Component* current, juce::Component* target)
{
    const auto r = getBounds();

    current->toFront (false);
    // Mirror of animateForward: the outgoing page stays in front, and the shadow between it and
    // the target fades from 1 to 0.
    target->toBehind (current);
    shadow->toBehind (current);
    shadow->setAlpha (1.0f);
    current->setAlpha (1.0f);
    target->setAlpha (1.0f);

    animator().animateComponent (shadow.get(), shadow->getBounds(), 0.0f, slideMs, false, 1.0, 1.0);

    // The target starts a quarter of the width to the left and slides back to the layout's bounds.
    target->setBounds (quarterLeftOf (r.getX(), r.getWidth()), r.getY(), r.getWidth(), r.getHeight());
    animator().animateComponent (target, r, 1.0f, slideMs, false, 0.3, 1.0);

    const auto c = current->getBounds();
    // The outgoing page slides right by its full width, off the layout.
    animator().animateComponent (current, c.withX (c.getX() + c.getWidth()), 1.0f, slideMs, false, 0.3, 1.0);
}

void MainLayoutComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Acts only once the animator has no animation left, so overlapping slides restore the order
    // once, at the very end.
    if (source != &animator() || animator().isAnimating())
        return;

    // Sends the shadow behind every page, where it no longer shows, and puts the stack's top page
    // in front.
    shadow->toBack();

    if (auto* page = top())
        page->toFront (false);
}

void MainLayoutComponent::resized()
{
    const auto r = getBounds();

    // Every child, shadow included, fills the same rectangle; pages differ only by visibility and
    // order.
    for (auto* child : std::initializer_list<juce::Component*> {
             productListPage.get(), startPage.get(), appNewVersionPage.get(), shadow.get(), noInternetPage.get() })
        child->setBounds (r);
}

void MainLayoutComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void MainLayoutComponent::timerCallback()
{
}
