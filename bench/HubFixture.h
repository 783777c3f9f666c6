#pragma once

#include "services/standin/StandInServices.h"

#include <juce_core/juce_core.h>

// What the hub meets when the benchmarks run it: the stand-in account and
// update services on loopback, with the hub's settings pointed at them; the
// hub's home signed in (the token file written by a real code exchange with
// the stand-in); and a Wine prefix under that home with a few installations
// for the detection to find. Everything it sets is in this process's
// environment, which the programs it starts inherit.
namespace bench
{
    class HubFixture final
    {
    public:
        // The owned items whose installers the update stand-in serves as
        // large streamed files, for the downloads benchmark.
        static const juce::StringArray& largeDownloadTitles();

        // home is this process's HOME (see runInTemporaryHome); each large
        // installer has that many bytes.
        HubFixture (const juce::File& home, juce::int64 largeDownloadBytes);
        ~HubFixture();

        // False, with the reason printed, when something could not be set up.
        bool isReady() const noexcept { return ready; }

    private:
        bool signIn();
        bool install (const juce::File& workFolder);

        standin::StandInServices services;

        juce::File winePrefix;
        bool ready = false;

        JUCE_DECLARE_NON_COPYABLE (HubFixture)
    };
}
