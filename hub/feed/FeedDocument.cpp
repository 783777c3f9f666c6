/*
 * Turns the update service's answer text into an XML tree through the guarded reader.
 */
#include "hub/feed/FeedDocument.h"

#include "guarded/GuardedXml.h"

namespace hub
{
    std::unique_ptr<juce::XmlElement> parseFeedDocument (const juce::String& text)
    {
        return platform::guardedXml::parse (text);
    }
}
