#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// Reads the version resource of a Windows executable or DLL (PE image): the
// file and product versions of its VS_FIXEDFILEINFO block. It stands in for
// GetFileVersionInfoW + VerQueryValueW (L"\\") and fails where they would.
//
// The files read are outside input (whatever lies in the Wine prefix), so
// every offset and size is checked, nothing is read outside the data, the
// walk has a fixed depth, and no more than maxBytesRead bytes of a file are
// ever read, however large it is.
namespace platform
{
    struct VersionResource
    {
        enum class Status
        {
            unreadable,    // no such file, not a PE image, or no version resource
            noFixedInfo,   // a version resource without a usable VS_FIXEDFILEINFO
            readable
        };

        Status status = Status::unreadable;
        uint32_t fileVersionMS = 0, fileVersionLS = 0;
        uint32_t productVersionMS = 0, productVersionLS = 0;

        // "a.b.c.d", each part an unsigned 16-bit number; empty unless readable.
        juce::String getFileVersion() const;
        juce::String getProductVersion() const;
    };

    constexpr size_t maxBytesRead = 8 * 1024 * 1024;

    VersionResource readVersionResource (const juce::File& file);
    VersionResource readVersionResource (const void* data, size_t size);

    // The file version as the toolkit's File::getVersion gives it on Windows:
    // empty when there is none to read.
    juce::String getFileVersion (const juce::File& file);
}
