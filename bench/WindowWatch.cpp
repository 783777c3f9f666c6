/*
 * Opens its own X connection, paints the root a colour of its own and selects MapNotify for the
 * root's children, so each top-level window a program maps is queued as it appears.
 * forgetMappedWindows empties that queue before a launch; waitForWindowOf drains it and matches
 * windows by _NET_WM_PID; isPainted, rowAt and pixelAt read pixels back. All methods but isOpen
 * dereference the connection, so they need an open display.
 */
#include "bench/WindowWatch.h"

#include <thread>

#include <poll.h>

// After every toolkit header: Xlib's macros (None, Status, Bool) would
// break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench
{
    namespace
    {
        // Set for the whole connection: Xlib's default error handler ends the process, and a
        // window may close between its MapNotify and a later query of it.
        int ignoreErrors (Display*, XErrorEvent*)
        {
            return 0;
        }

        // The window's _NET_WM_PID, or -1 when it is absent or not one 32-bit CARDINAL; Xlib hands
        // format-32 data back as longs.
        long processOf (Display* display, Window window, Atom pidAtom)
        {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            long pid = -1;

            if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                    &data)
                    == Success
                && data != nullptr)
            {
                if (count == 1 && format == 32)
                    pid = (long) *reinterpret_cast<unsigned long*> (data);

                XFree (data);
            }

            return pid;
        }
    }

    struct WindowWatch::Connection
    {
        Display* display = nullptr;
        Window root = 0;
        Atom pidAtom = 0;
        unsigned long rootPixel = 0;
        // Windows in the order their MapNotify was read, kept until forgetMappedWindows, so every
        // scan sees earlier maps too.
        std::vector<Window> mapped;

        void drainEvents()
        {
            // Takes only what has already arrived and keeps the MapNotify events; every other
            // event from the root's substructure is dropped.
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == MapNotify)
                    mapped.push_back (event.xmap.window);
            }
        }

        // A rectangle of the window; null when it cannot be read.
        XImage* read (Window window, int x, int y, unsigned int w, unsigned int h) const
        {
            return XGetImage (display, window, x, y, w, h, AllPlanes, ZPixmap);
        }
    };

    WindowWatch::WindowWatch()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        XSetErrorHandler (ignoreErrors);
        connection = std::make_unique<Connection>();
        connection->display = display;
        connection->root = DefaultRootWindow (display);
        connection->pidAtom = XInternAtom (display, "_NET_WM_PID", False);

        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
                                  "WM_CHANGE_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

        // Magenta: drawn by neither program.
        XColor colour {};
        colour.red = 0xffff;
        colour.green = 0;
        colour.blue = 0xffff;
        colour.flags = DoRed | DoGreen | DoBlue;
        XAllocColor (display, DefaultColormap (display, DefaultScreen (display)), &colour);
        connection->rootPixel = colour.pixel;

        // The cleared root shows this colour wherever no window has painted, and the mask brings
        // MapNotify for each top-level window; XSync applies both before any program starts.
        XSetWindowBackground (display, connection->root, colour.pixel);
        XClearWindow (display, connection->root);
        XSelectInput (display, connection->root, SubstructureNotifyMask);
        XSync (display, False);
    }

    WindowWatch::~WindowWatch()
    {
        if (connection != nullptr)
            XCloseDisplay (connection->display);
    }

    bool WindowWatch::isOpen() const noexcept
    {
        return connection != nullptr;
    }

    void WindowWatch::forgetMappedWindows()
    {
        // XSync first, so every map the server has already done is in the queue when it is drained
        // and thrown away.
        XSync (connection->display, False);
        connection->drainEvents();
        connection->mapped.clear();
    }

    unsigned long WindowWatch::waitForWindowOf (int pid, Clock::time_point deadline)
    {
        auto& c = *connection;

        while (Clock::now() < deadline)
        {
            c.drainEvents();

            // The whole list is scanned each pass, so a window mapped before its _NET_WM_PID was
            // set still matches on a later pass.
            for (const auto window : c.mapped)
                if (processOf (c.display, window, c.pidAtom) == pid)
                    return window;

            // Waits at most 1 ms for more data on the connection, so the deadline is checked about
            // every millisecond.
            pollfd descriptor { ConnectionNumber (c.display), POLLIN, 0 };
            ::poll (&descriptor, 1, 1);
        }

        return 0;
    }

    bool WindowWatch::isPainted (unsigned long window)
    {
        auto& c = *connection;
        XWindowAttributes attributes;

        if (! XGetWindowAttributes (c.display, window, &attributes) || attributes.map_state != IsViewable)
            return false;

        const auto w = (unsigned int) attributes.width;
        const auto h = (unsigned int) attributes.height;

        // For a 400 by 712 window: row y = 356, 400 pixels wide, and column x = 200, 712 pixels
        // tall.
        for (auto* line : { c.read (window, 0, (int) h / 2, w, 1), c.read (window, (int) w / 2, 0, 1, h) })
        {
            if (line == nullptr)
                return false;

            auto painted = true;

            for (int y = 0; y < line->height && painted; ++y)
                for (int x = 0; x < line->width && painted; ++x)
                    painted = XGetPixel (line, x, y) != c.rootPixel;

            XDestroyImage (line);

            if (! painted)
                return false;
        }

        return true;
    }

    namespace
    {
        juce::Colour colourAt (XImage* image, int x, int y)
        {
            const auto pixel = XGetPixel (image, x, y);
            // The shifts fit a 24-bit TrueColor layout with red in bits 16 to 23: pixel 0x282828
            // gives red, green and blue 0x28.
            return juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16),
                                 (juce::uint8) ((pixel & image->green_mask) >> 8),
                                 (juce::uint8) (pixel & image->blue_mask));
        }
    }

    std::vector<juce::Colour> WindowWatch::rowAt (unsigned long window, int y)
    {
        XWindowAttributes attributes;

        if (! XGetWindowAttributes (connection->display, window, &attributes))
            return {};

        // Null, and so an empty row, when y lies outside the window or the window is gone.
        auto* image = connection->read (window, 0, y, (unsigned int) attributes.width, 1);

        if (image == nullptr)
            return {};

        std::vector<juce::Colour> row;

        for (int x = 0; x < image->width; ++x)
            row.push_back (colourAt (image, x, 0));

        XDestroyImage (image);
        return row;
    }

    juce::Colour WindowWatch::pixelAt (unsigned long window, int x, int y)
    {
        auto* image = connection->read (window, x, y, 1, 1);

        if (image == nullptr)
            return {};

        const auto colour = colourAt (image, 0, 0);
        XDestroyImage (image);
        return colour;
    }
}
