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
