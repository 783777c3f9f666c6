#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace hub
{
    // Deepest element nesting a feed may have (an appcast needs about five).
    constexpr int maxFeedDepth = 256;

    // Most distinct element and attribute names a feed may use: the toolkit
    // keeps every name in a process-wide sorted pool, so each new one costs
    // time growing with the pool.
    constexpr int maxFeedNames = 4096;

    // Parses the update service's answer into a document, or null when the
    // text is not well-formed XML in well-formed UTF-8, declares a DTD, holds
    // a processing instruction inside an element, nests deeper than
    // maxFeedDepth or uses more than maxFeedNames names. The toolkit's parser
    // recurses once per nesting level and expands a DTD's entities without
    // limit, so outside text is checked by a flat scan before it is handed on.
    std::unique_ptr<juce::XmlElement> parseFeedDocument (const juce::String& text);
}
