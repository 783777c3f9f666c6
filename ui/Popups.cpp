/*
 * Thin wrappers that pass menus and message boxes straight to the toolkit's asynchronous calls, in
 * the shapes the replaceable presenters expect.
 */
#include "ui/Popups.h"

namespace ui
{
    void showMenuAsync (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                        std::function<void (int)> onResult)
    {
        // The menu is taken by value, so the caller's copy is not tied to the menu's life on
        // screen.
        menu.showMenuAsync (options, std::move (onResult));
    }

    void showAlertAsync (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message);
    }
}
