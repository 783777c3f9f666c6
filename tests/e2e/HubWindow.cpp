/*
 * Drives the hub's window from outside the process by running external X tools as child processes
 * and reading their output. find turns a title into a window id by polling xdotool. Every other
 * action passes that id back to xdotool or to ImageMagick's import. chooseFromMenu builds on click
 * and pressKeys, and waitForPicture polls capture until the caller's predicate accepts the image.
 */
#include "tests/e2e/HubWindow.h"

#include "tests/support/ScopedChildProcess.h"
#include "tests/support/TestSupport.h"

namespace testing_support
{
    namespace
    {
        // Succeeds only when the tool starts, exits within 10 seconds and returns 0; a tool that
        // hangs or fails gives false.
        bool run (const juce::StringArray& arguments)
        {
            ScopedChildProcess child;
            return child.start (arguments) && child.waitForExit (10000) && child.getExitCode() == 0;
        }

        // xdotool's --name takes a regular expression, so each metacharacter gets a backslash: the
        // title "Hub (1)" becomes "Hub \(1\)".
        juce::String escapedForRegex (const juce::String& text)
        {
            juce::String escaped;

            for (auto c : text)
            {
                if (juce::String (".^$*+?()[]{}|\\").containsChar (c))
                    escaped << '\\';

                escaped << c;
            }

            return escaped;
        }
    }

    std::optional<HubWindow> HubWindow::find (const juce::String& title, int timeoutMs)
    {
        juce::String found;
        // Anchored at both ends, so a window whose title merely contains this one does not match.
        const auto pattern = "^" + escapedForRegex (title) + "$";

        waitUntil (
            [&]
            {
                // Several matches come back as one id per line, and only the first is kept; an
                // empty result keeps the poll going until the timeout.
                found = runAndReadOutput ({ "xdotool", "search", "--onlyvisible", "--name", pattern })
                            .upToFirstOccurrenceOf ("\n", false, false)
                            .trim();
                return found.isNotEmpty();
            },
            timeoutMs);

        if (found.isEmpty())
            return std::nullopt;

        return HubWindow (found);
    }

    juce::Image HubWindow::capture (const juce::File& saveAs) const
    {
        // Without saveAs the picture goes to a temporary file, which is removed once it has been
        // loaded.
        const auto file = saveAs != juce::File() ? saveAs : juce::File::createTempFile (".png");

        if (! run ({ "import", "-window", id, "png24:" + file.getFullPathName() }))
            return {};

        auto picture = juce::ImageFileFormat::loadFrom (file);

        if (saveAs == juce::File())
            file.deleteFile();

        return picture;
    }

    void HubWindow::click (int x, int y) const
    {
        run ({ "xdotool", "mousemove", "--window", id, juce::String (x), juce::String (y), "click", "1" });
    }

    void HubWindow::pressKeys (const juce::StringArray& keys) const
    {
        for (const auto& key : keys)
            run ({ "xdotool", "key", key });
    }

    bool HubWindow::chooseFromMenu (int x, int y, const juce::StringArray& keys) const
    {
        const auto countWindows = []
        {
            return runAndReadOutput ({ X11_PROBE, "count" }).trim().getIntValue();
        };

        // A menu opens as a window of its own, so a rise in this count shows it is on screen; keys
        // sent before that would reach the window beneath it.
        const auto before = countWindows();
        click (x, y);

        if (! waitUntil ([&] { return countWindows() > before; }, 10000))
            return false;

        pressKeys (keys);
        return true;
    }

    bool waitForPicture (const HubWindow& window, const std::function<bool (const juce::Image&)>& shows,
                         const juce::File& saveAs, int timeoutMs)
    {
        juce::Image last;
        const auto seen = waitUntil (
            [&]
            {
                last = window.capture();
                return last.isValid() && shows (last);
            },
            timeoutMs);

        if (last.isValid() && saveAs != juce::File())
            writePng (last, saveAs);

        return seen;
    }
}
