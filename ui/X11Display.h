#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ui
{
    // Whether DISPLAY names a display at all: without a name the toolkit
    // would try ":0.0", a display the user did not name.
    bool isX11DisplayNamed();

    // Why no X display could be had, in words for stderr: DISPLAY unset or
    // empty, or the display it names.
    juce::String describeMissingX11Display();

    // How long the toolkit may take to open its display and set up its
    // connection. An X server answers in milliseconds; one that accepts the
    // connection and never answers (a stopped server, a stale forwarded
    // display) would hold Xlib's connect, which has no time limit, for good.
    // The set-up takes some 45 round trips, so a display forwarded over a
    // slow link needs seconds: the bound leaves room for 400 ms a trip.
    constexpr int displayAnswerDeadlineMs = 20000;

    // Opens the toolkit's display on the message thread, the first time it
    // is called, and prepares it (prepareX11Display). When that has not ended
    // within displayAnswerDeadlineMs, giveUp runs on another thread and the
    // process then ends with 1, while the message thread still waits inside
    // Xlib. False when the display did not open.
    bool openX11Display (const std::function<void()>& giveUp);

    // Works around two faults of the toolkit's X11 code, on the toolkit's own
    // display connection (opened here when it is not open yet). Call on the
    // message thread before the first window is made; calling again is
    // harmless. False when the toolkit could not open its display, where a
    // window must not be made: it would crash.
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
