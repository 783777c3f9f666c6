#pragma once

#include <juce_core/juce_core.h>

namespace ui
{
    // Why the X display that $DISPLAY names cannot be opened, in words for
    // stderr; empty when it can. An unset or empty DISPLAY is such a case:
    // the toolkit would try ":0.0" instead, a display the user did not name,
    // and it makes its first window on a display it could not open without
    // checking, which crashes. The connection it opens stays open until
    // prepareX11Display has the toolkit's.
    juce::String findX11DisplayProblem();

    // Works around two faults of the toolkit's X11 code, on the toolkit's own
    // display connection (opened here when it is not open yet). Call on the
    // message thread before the first window is made; calling again is
    // harmless. False when the toolkit has no display.
    //  - It takes its window-manager atoms (WM_DELETE_WINDOW among them)
    //    only when some client made them before it opened its display, so on
    //    a bare X server (no window manager, or one that reset when its last
    //    client left) a window ignored its close button, and requests naming
    //    the missing window-state atoms failed.
    //  - It reads its X input only when the connection becomes readable.
    //    Events that Xlib took into its queue while the toolkit waited for a
    //    reply elsewhere (a paint's wait for its picture, an XSync) stayed
    //    there until the next event came in, so a click went unanswered until
    //    the pointer moved. Each event that enters the queue now wakes the
    //    message loop, which runs the toolkit's X input callback when events
    //    are waiting.
    bool prepareX11Display();
}
