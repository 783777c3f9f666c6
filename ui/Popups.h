#pragma once

#include "hub/downloads/AlertSink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// How the product list and its page show menus and alerts (hub::AlertSink):
// never waiting, the answer coming back later on the message thread. The pages take these
// as replaceable functions so that a test can see what would be shown and
// answer it itself, without a window.
namespace ui
{
    // Shows the menu and later calls onResult with the chosen item's id, or 0
    // when the menu was dismissed.
    using MenuPresenter = std::function<void (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                                              std::function<void (int)> onResult)>;

    // The toolkit's asynchronous menu. The toolkit deletes onResult once it
    // has called it, and with it whatever onResult holds.
    void showMenuAsync (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                        std::function<void (int)> onResult);

    // The toolkit's asynchronous message box without an icon.
    void showAlertAsync (const juce::String& title, const juce::String& message);
}
