#include "ui/X11Display.h"

// The toolkit's X11 declarations (its display and atoms) come only with the
// X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlibint.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace ui
{
    namespace
    {
        using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

        // Core event types, KeyPress (a name the toolkit's headers take away)
        // up to MappingNotify; extensions' events keep their own converters.
        constexpr int firstCoreEvent = 2;
        constexpr int lastCoreEvent = MappingNotify;

        // Xlib converts every event it takes in through these, under the
        // display's lock and on whichever thread read the connection.
        std::array<WireToEvent, lastCoreEvent + 1> convertersBefore {};

        int wakeDescriptor = -1;
        std::atomic<bool> wakePending { false };

        Bool convertAndWake (Display* display, XEvent* event, xEvent* wire)
        {
            const auto converted = convertersBefore[(size_t) (wire->u.u.type & 0x7f)](display, event, wire);

            // One wake-up covers every event that comes in before it is seen.
            if (converted && ! wakePending.exchange (true))
            {
                const std::uint64_t one = 1;
                [[maybe_unused]] const auto written = ::write (wakeDescriptor, &one, sizeof (one));
            }

            return converted;
        }

        ::Display* toolkitDisplay()
        {
            auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
            return system != nullptr ? system->getDisplay() : nullptr;
        }

        void handleWake (int descriptor)
        {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read (descriptor, &count, sizeof (count));

            // Cleared after the read, so an event that comes in from here on
            // wakes the loop again.
            wakePending = false;

            if (auto* display = toolkitDisplay(); display != nullptr && XEventsQueued (display, QueuedAlready) > 0)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (XConnectionNumber (display));
        }

        void internWindowManagerAtoms (const juce::XWindowSystem& system, ::Display* display)
        {
            using Atoms = juce::XWindowSystemUtilities::Atoms;

            // The toolkit looked these up when it opened the display, only if
            // they existed then, and takes them from there: its windows' close
            // protocol, and the window-state atoms it reads and sets unchecked.
            auto& atoms = const_cast<Atoms&> (system.getAtoms());
            const std::pair<const char*, Atom*> wanted[] = {
                { "WM_PROTOCOLS", &atoms.protocols },
                { "WM_TAKE_FOCUS", &atoms.protocolList[Atoms::TAKE_FOCUS] },
                { "WM_DELETE_WINDOW", &atoms.protocolList[Atoms::DELETE_WINDOW] },
                { "_NET_WM_PING", &atoms.protocolList[Atoms::PING] },
                { "WM_CHANGE_STATE", &atoms.changeState },
                { "WM_STATE", &atoms.state },
                { "_NET_WM_WINDOW_TYPE", &atoms.windowType },
                { "_NET_WM_STATE", &atoms.windowState },
                { "_NET_WM_STATE_HIDDEN", &atoms.windowStateHidden },
            };

            constexpr auto count = std::size (wanted);
            char* names[count];
            Atom made[count] {};

            for (size_t i = 0; i < count; ++i)
                names[i] = const_cast<char*> (wanted[i].first);

            if (XInternAtoms (display, names, (int) count, False, made) == 0)
                return;

            for (size_t i = 0; i < count; ++i)
                *wanted[i].second = made[i];
        }

        void wakeOnQueuedInput (::Display* display)
        {
            if (wakeDescriptor < 0)
                wakeDescriptor = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

            if (wakeDescriptor < 0)
                return;

            const auto registered = juce::LinuxEventLoopInternal::getRegisteredFds();

            if (std::find (registered.begin(), registered.end(), wakeDescriptor) == registered.end())
                juce::LinuxEventLoop::registerFdCallback (wakeDescriptor, handleWake);

            XLockDisplay (display);

            for (auto type = firstCoreEvent; type <= lastCoreEvent; ++type)
                if (const auto before = XESetWireToEvent (display, type, convertAndWake); before != convertAndWake)
                    convertersBefore[(size_t) type] = before;

            XUnlockDisplay (display);
        }
    }

    bool isX11DisplayNamed()
    {
        const auto* name = std::getenv ("DISPLAY");
        return name != nullptr && *name != 0;
    }

    juce::String describeMissingX11Display()
    {
        if (! isX11DisplayNamed())
            return "cannot open an X display: DISPLAY is not set";

        return "cannot open the X display \"" + juce::String::fromUTF8 (std::getenv ("DISPLAY")) + "\" (DISPLAY)";
    }

    bool openX11Display (const std::function<void()>& giveUp)
    {
        if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
            return prepareX11Display();

        std::mutex lock;
        std::condition_variable opened;
        bool done = false;

        // Not a connection of our own to look first: one more client would
        // race a server that resets when its last client leaves.
        std::thread watchdog (
            [&]
            {
                std::unique_lock<std::mutex> guard (lock);

                if (opened.wait_for (guard, std::chrono::milliseconds (displayAnswerDeadlineMs), [&] { return done; }))
                    return;

                // Held to the end, so a display that opens now goes no further.
                giveUp();
                std::_Exit (1);
            });

        // The preparation's own round trips too: a server that stops answering
        // right after the toolkit's set-up would hold them as long.
        const auto prepared = prepareX11Display();

        {
            const std::lock_guard<std::mutex> guard (lock);
            done = true;
        }

        opened.notify_all();
        watchdog.join();
        return prepared;
    }

    bool prepareX11Display()
    {
        auto* system = juce::XWindowSystem::getInstance();
        auto* display = system != nullptr ? system->getDisplay() : nullptr;

        if (display == nullptr)
            return false;

        internWindowManagerAtoms (*system, display);
        wakeOnQueuedInput (display);
        return true;
    }
}
