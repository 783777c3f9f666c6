#pragma once

#include "platform/FileDownload.h"

#include <juce_core/juce_core.h>

#include <memory>

// Installers are programs the hub starts, so the download manager and the
// self-update page fetch them the one way made here: every address of the
// way (the feed's and each redirect's) must be HTTPS, or plain HTTP that
// stays on this machine while the update service itself is there (the local
// stand-in services); the body may not pass the feed's or the server's
// length, nor the largest download the hub unpacks, whatever either
// announces; and the file is kept only when it has the length the feed
// announces.
namespace hub
{
    // What the update feed says of an installer, exactly as the feed gives it.
    struct InstallerSource
    {
        juce::String address;           // the enclosure's "url"; empty when the feed has no such entry
        juce::String announcedLength;   // the enclosure's "length"; empty when not given
    };

    // The file in folder an installer from address is kept in
    // (getDownloadFileForAddress), "download" when the address names none.
    juce::File getInstallerFile (const juce::File& folder, const juce::String& address);

    // Plain HTTP from this machine is trusted only when the configured update
    // service is on this machine too; otherwise whoever listens on a local
    // port could hand over an installer.
    bool isPlainLoopbackTrusted();

    // announcedLength is the feed's "length" text: empty (or blanks) means
    // none was announced and any size passes; otherwise it must be a decimal
    // count of bytes equal to fileSize. A text that is no count never passes.
    bool hasAnnouncedSize (juce::int64 fileSize, const juce::String& announcedLength);

    // The download of source's installer into target with the rules above;
    // its start refuses an address the rules refuse before anything is sent.
    // The listener is not owned.
    std::unique_ptr<platform::FileDownload> makeInstallerDownload (const InstallerSource& source,
                                                                   const juce::File& target,
                                                                   platform::FileDownload::Listener* listener);
}
