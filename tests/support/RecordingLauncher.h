#pragma once

#include "platform/Launcher.h"

#include <mutex>
#include <vector>

namespace testing_support
{
    // Records what would start instead of starting it. Installed as the
    // launcher for its lifetime.
    class RecordingLauncher final : public platform::Launcher
    {
    public:
        RecordingLauncher();
        ~RecordingLauncher() override;

        bool spawn (const juce::StringArray& arguments) override;

        std::vector<juce::StringArray> getLaunches() const;
        void clear();

        // What spawn returns (true unless a test wants a failing start).
        void setResult (bool shouldSucceed);

    private:
        mutable std::mutex lock;
        std::vector<juce::StringArray> launches;
        bool result = true;
    };
}
