/*
 * Builds the download of an installer. The feed's length text is parsed strictly and used twice:
 * as the size limit handed to the download, and again by the accept check on the written file.
 * Plain-HTTP loopback trust follows whether the configured update service root is on the loopback.
 */
#include "hub/InstallerCheck.h"

#include "catalogue/DownloadFolder.h"
#include "hub/FinishedDownload.h"
#include "platform/Settings.h"

namespace hub
{
    namespace
    {
        // The count of bytes the feed announces; -1 when it gives none or
        // no count.
        juce::int64 parseAnnouncedLength (const juce::String& announcedLength)
        {
            // Surrounding blanks are allowed. For example, " 1234 " gives 1234, while "12a", "-5",
            // "1.0" and any 19-digit text give -1.
            const auto text = announcedLength.trim();

            // 18 digits always fit in 64 bits.
            if (text.isEmpty() || text.length() > 18 || ! text.containsOnly ("0123456789"))
                return -1;

            return text.getLargeIntValue();
        }
    }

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
        if (announcedLength.trim().isEmpty())
            return true;

        // announced >= 0 keeps an unreadable length from matching a fileSize of -1.
        const auto announced = parseAnnouncedLength (announcedLength);
        return announced >= 0 && announced == fileSize;
    }

    std::unique_ptr<platform::FileDownload> makeInstallerDownload (const InstallerSource& source,
                                                                   const juce::File& target,
                                                                   platform::FileDownload::Listener* listener)
    {
        platform::FileDownload::Options options;
        options.plainLoopbackTrusted = isPlainLoopbackTrusted();
        // Without an announced length, the download is held to the same bound under which
        // FinishedDownload still unpacks.
        options.unannouncedLimit = largestUnpackedDownload;

        // More than the feed announces would be refused at the end anyway.
        options.sizeLimit = parseAnnouncedLength (source.announcedLength);

        // The length text is captured by value, so the check stays valid after source is gone.
        options.accept = [announcedLength = source.announcedLength] (const juce::String&, const juce::File& written)
        {
            return hasAnnouncedSize (written.getSize(), announcedLength);
        };

        return std::make_unique<platform::FileDownload> (source.address, target, listener, std::move (options));
    }
}
