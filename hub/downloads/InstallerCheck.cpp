/*
 * Builds installer fetches from the feed's source: the kept file's name, loopback trust taken from
 * the configured update service, and a FileDownload with a size cap and an acceptance test on the
 * written length.
 */
#include "hub/downloads/InstallerCheck.h"

#include "catalogue/DownloadFolder.h"
#include "hub/downloads/FinishedDownload.h"
#include "platform/Settings.h"

#include <algorithm>

namespace hub
{
    juce::File getInstallerFile (const juce::File& folder, const juce::String& address)
    {
        return getDownloadFileForAddress (folder, address, "download");
    }

    bool isPlainLoopbackTrusted()
    {
        return platform::AddressChain::isOnLoopback (platform::settings::updateServiceRoot());
    }

    bool hasAnnouncedSize (juce::int64 fileSize, const juce::String& announcedLength)
    {
        // Blanks count as no announcement, so any size passes.
        if (announcedLength.trim().isEmpty())
            return true;

        // A text that is no count parses negative and never passes; "1024" passes only a 1024-byte
        // file.
        const auto announced = platform::FileDownload::parseLength (announcedLength);
        return announced >= 0 && announced == fileSize;
    }

    std::unique_ptr<platform::FileDownload> makeInstallerDownload (const InstallerSource& source,
                                                                   const juce::File& target,
                                                                   platform::FileDownload::Listener* listener)
    {
        platform::FileDownload::Options options;
        options.plainLoopbackTrusted = isPlainLoopbackTrusted();
        options.sizeLimit = largestUnpackedDownload;

        // More than the feed announces would be refused at the end anyway.
        if (const auto feedLength = platform::FileDownload::parseLength (source.announcedLength); feedLength >= 0)
            options.sizeLimit = std::min (feedLength, largestUnpackedDownload);

        // The length is captured by value, so the test outlives source.
        options.accept = [announcedLength = source.announcedLength] (const juce::String&, const juce::File& written)
        {
            return hasAnnouncedSize (written.getSize(), announcedLength);
        };

        return std::make_unique<platform::FileDownload> (source.address, target, listener, std::move (options));
    }
}
