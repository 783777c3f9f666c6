#pragma once

#include <juce_core/juce_core.h>

// Every program, document, folder and URL the hub opens goes through here.
// Nothing is ever started through a shell: names and URLs come from outside
// (downloads, the update feed) and must reach the started program as one
// argument each.
namespace platform
{
    class Launcher
    {
    public:
        virtual ~Launcher() = default;

        // Starts arguments[0] (found by findProgram) with the whole vector as
        // its argv, the environment without the hub's secret settings, and no
        // open descriptor but standard input, output and error, and does not
        // wait for it. False when it could not be started.
        virtual bool spawn (const juce::StringArray& arguments) = 0;

        // As spawn, with one exception to "no open descriptor": folderLock,
        // a read-only descriptor of the folder a program is started from that
        // holds a shared lock on it, becomes the program's descriptor 3, so
        // that the folder is kept while the program, and whatever it starts
        // that keeps the descriptor, runs (hub/downloads/UnpackRun.h). A
        // negative folderLock gives none. Launchers that start nothing real
        // need not override it.
        virtual bool spawnHoldingFolder (const juce::StringArray& arguments, int folderLock);
    };

    // The launcher in use: the system one unless a test replaced it.
    Launcher& getLauncher();

    // Replaces the launcher (nullptr restores the system one). The caller
    // keeps ownership and must restore before the replacement is destroyed.
    void setLauncher (Launcher* replacement);

    // An absolute path as it is; a bare name in the first absolute folder of
    // PATH that holds it as an executable file. A non-existent File when there
    // is none, or when the name is a relative path.
    juce::File findProgram (const juce::String& program);

    bool isProgramOnPath (const juce::String& program);

    // http:// or https:// and something after it: the only addresses the hub opens.
    bool isWebAddress (const juce::String& url);

    // The argument vector that starts a file: a Windows ".exe" (any case)
    // goes to wine when it is installed, anything else to xdg-open.
    juce::StringArray argumentsToStartFile (const juce::File& file, bool wineInstalled);

    // Starts a file the way a double click in the file manager would; with a
    // folderLock, as Launcher::spawnHoldingFolder.
    bool startFile (const juce::File& file, int folderLock = -1);

    // Opens a web address in the default browser (anything else is refused),
    // or a folder in the file manager.
    bool openUrl (const juce::String& url);
    bool openFolder (const juce::File& folder);

    // Shows a file in the file manager (its folder, where selecting is not
    // possible).
    bool revealFile (const juce::File& file);
}
