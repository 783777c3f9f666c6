#pragma once

#include "bench/BenchSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace bench
{
    // Watches programs' windows on a bare X server (Xvfb) as they come up.
    // It paints the root window a colour none of the measured programs
    // draws: a window whose own background is none (the toolkit's) shows
    // the root through it until the program first paints, so "painted" is
    // "no longer the root's colour", the same test for every program.
    class WindowWatch final
    {
    public:
        // Opens $DISPLAY. On a bare server it first creates the
        // window-manager atoms the toolkit looks up.
        WindowWatch();
        ~WindowWatch();

        bool isOpen() const noexcept;

        // Forgets windows mapped so far; call just before starting a program.
        void forgetMappedWindows();

        // The first top-level window that process maps (by its _NET_WM_PID);
        // 0 when none came before the deadline.
        unsigned long waitForWindowOf (int pid, Clock::time_point deadline);

        // True when a cross through the middle of the window (a full row and
        // a full column) holds no pixel of the root's colour.
        bool isPainted (unsigned long window);

        // One row of the window's pixels, left to right; empty when it cannot
        // be read.
        std::vector<juce::Colour> rowAt (unsigned long window, int y);

        // One pixel of the window (a 24-bit TrueColor visual, as Xvfb gives);
        // transparent black when it cannot be read.
        juce::Colour pixelAt (unsigned long window, int x, int y);

    private:
        struct Connection;
        std::unique_ptr<Connection> connection;

        JUCE_DECLARE_NON_COPYABLE (WindowWatch)
    };
}
