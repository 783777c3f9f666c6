#pragma once

#include <juce_core/juce_core.h>

// The hub's download folder: a folder named after the application in the
// user's "Downloads" folder or, when a file holds that name, the first
// usable sibling with the suffix "-1" to "-100". Callers call
// ensureDownloadFolder and then getDownloadFolder.

// Makes sure a usable folder exists; may create one.
void ensureDownloadFolder();

// The folder to use; creates nothing. When the name and every sibling name
// are taken by files, the path of sibling 100, which is not a folder.
juce::File getDownloadFolder();

// ensureDownloadFolder, then getDownloadFolder, with the hidden files that
// downloads of an earlier run left in it removed: what every download into
// the folder calls.
juce::File prepareDownloadFolder();

// The file in folder that a download from address is kept in: the last
// segment of the address's path (the text before any query or fragment,
// from after its last "/"; the whole text when it has no "/"), or
// fallbackName when that cannot name a file there
// (catalogue::getSafeChildFile).
juce::File getDownloadFileForAddress (const juce::File& folder, const juce::String& address,
                                      const juce::String& fallbackName);
