/*
 * Opens the button's URL through platform::openUrl on click, but only when it is well formed.
 */
#include "ui/LauncherHyperlinkButton.h"

#include "platform/Launcher.h"

namespace ui
{
    void LauncherHyperlinkButton::clicked()
    {
        const auto link = getURL();

        if (link.isWellFormed())
            platform::openUrl (link.toString (true));
    }
}
