#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
    // The PE files the catalogue tests share, made once per test run.
    struct PeFixtures
    {
        juce::File versioned;      // FILEVERSION 1,2,3,4  PRODUCTVERSION 5,6,7,8 (x86-64 .exe)
        juce::File versionedDll;   // FILEVERSION 9,8,7,6  PRODUCTVERSION 65535,0,1,65534 (.dll)
        juce::File versioned32;    // FILEVERSION 3,1,4,1  PRODUCTVERSION 5,9,2,6 (PE32 .exe)
        juce::File noResources;
        juce::File otherResource;
        juce::File noFixedInfo;   // a version resource without VS_FIXEDFILEINFO

        static const PeFixtures& get();
    };
}
