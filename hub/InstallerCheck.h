#pragma once

#include "platform/FileDownload.h"

#include <juce_core/juce_core.h>

// Installers are programs the hub starts, so they are checked before they
// are kept: they must come over HTTPS, or over plain HTTP from this machine
// (the local stand-in services), and, when the update feed announces a
// length, have exactly that many bytes. The download manager and the
// self-update page both fetch installers with these options.
namespace hub
{
    // The address's scheme and host as libcurl reads them (the reader that
    // makes the request): "https", or "http" with the host "localhost", an
    // address in 127.0.0.0/8 or [::1]. Anything unreadable is refused.
    bool isTrustedInstallerAddress (const juce::String& address);

    // announcedLength is the feed's "length" text: empty (or blanks) means
    // none was announced and any size passes; otherwise it must be a decimal
    // count of bytes equal to fileSize. A text that is no count never passes.
    bool hasAnnouncedSize (juce::int64 fileSize, const juce::String& announcedLength);

    // Download options (the default time-outs) whose check keeps the file only
    // when the address it finally came from, after redirects, is trusted and
    // its size is the announced one.
    platform::FileDownload::Options makeInstallerDownloadOptions (const juce::String& announcedLength);
}
