/*
 * Moves the key, destination and feed source into the item's constant fields; only the friend
 * manager constructs items.
 */
#include "hub/downloads/DownloadItem.h"

DownloadItem::DownloadItem (juce::String keyToUse, juce::File destinationToUse, hub::InstallerSource sourceToUse)
    : key (std::move (keyToUse)),
      destination (std::move (destinationToUse)),
      source (std::move (sourceToUse))
{
}

DownloadItem::~DownloadItem() = default;
