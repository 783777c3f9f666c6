#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace hub
{
    // The update service's answer as a document, read by the project's guarded
    // XML reader (guarded/GuardedXml.h): exactly what the toolkit's parser
    // makes of it, or null when it makes nothing or the text is unsafe for it.
    std::unique_ptr<juce::XmlElement> parseFeedDocument (const juce::String& text);
}
