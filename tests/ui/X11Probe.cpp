// Looks at the X display the way a user would see it, for the window tests.
//   x11_probe list          one line per viewable top-level window with a
//                           title: "<width> <height> <title>"
//   x11_probe close TITLE   asks every window with that title to close, as a
//                           window manager's close button does
//   x11_probe count         the number of viewable top-level windows, titled
//                           or not (a pop-up menu is one)
//   x11_probe has-atom NAME 1 when the server has an atom of that name, else 0
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The title as stored, whatever its encoding property says (the toolkit
    // writes WM_NAME as UTF8_STRING, which XFetchName does not return).
    std::string titleOf (Display* display, Window window)
    {
        for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
        {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 1024, False,
                                    AnyPropertyType, &type, &format, &count, &after, &data)
                    == Success
                && data != nullptr)
            {
                std::string title (reinterpret_cast<char*> (data), count);
                XFree (data);

                if (! title.empty())
                    return title;
            }
        }

        return {};
    }

    void collect (Display* display, Window window, std::vector<Window>& found)
    {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;

        if (! XQueryTree (display, window, &root, &parent, &children, &count))
            return;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;

            if (XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable
                && ! titleOf (display, children[i]).empty())
                found.push_back (children[i]);
            else
                collect (display, children[i], found);
        }

        if (children != nullptr)
            XFree (children);
    }

    int ignoreErrors (Display*, XErrorEvent*)
    {
        return 0;
    }
}

int main (int argc, char* argv[])
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr || argc < 2)
        return 2;

    XSetErrorHandler (ignoreErrors);
    std::vector<Window> windows;
    collect (display, DefaultRootWindow (display), windows);

    if (std::strcmp (argv[1], "count") == 0)
    {
        Window root, parent, *children = nullptr;
        unsigned int count = 0, viewable = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes;

                if (XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                    ++viewable;
            }

            XFree (children);
        }

        std::printf ("%u\n", viewable);
    }
    else if (std::strcmp (argv[1], "has-atom") == 0 && argc > 2)
    {
        std::printf ("%d\n", XInternAtom (display, argv[2], True) != None ? 1 : 0);
    }
    else if (std::strcmp (argv[1], "list") == 0)
    {
        for (auto window : windows)
        {
            XWindowAttributes attributes;
            XGetWindowAttributes (display, window, &attributes);
            std::printf ("%d %d %s\n", attributes.width, attributes.height, titleOf (display, window).c_str());
        }
    }
    else if (std::strcmp (argv[1], "close") == 0 && argc > 2)
    {
        const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

        for (auto window : windows)
        {
            if (titleOf (display, window) != argv[2])
                continue;

            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
        }

        XFlush (display);
    }

    XCloseDisplay (display);
    return 0;
}
