#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The one reader of XML that comes from outside: the update feed, the token
// file and the value store. The toolkit's parser is lenient and that stays:
// what it accepts is read exactly as it reads it. Refused are only the texts
// on which the parser itself is unsafe:
// - malformed UTF-8 (its character pointer skips a cut-off sequence by its
//   declared length and so walks past the end of the text);
// - a DOCTYPE with an internal subset or markup declarations (entities
//   expand without limit);
// - nesting deeper than maxDepth (one recursion per level, in the parser and
//   in every later walk of the tree);
// - more than maxNames distinct tag and attribute names (every name goes into
//   a process-wide sorted pool, each new one costing time that grows with it);
// - a processing instruction inside an element before text (the parser steps
//   back to it forever), and "&#x" at the very end of a text (it steps past
//   the end);
// - texts on which the parser's own searches would take far more than linear
//   time (an ampersand without a later ';' rescans the rest of the text).
namespace platform::guardedXml
{
    constexpr int maxDepth = 256;
    constexpr int maxNames = 4096;
    constexpr juce::int64 defaultMaxFileBytes = 4 * 1024 * 1024;

    // The document the toolkit's parser makes of the text, or null when it
    // makes none or the text is refused.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // The same for a file: null when it is missing, not a regular file, larger
    // than maxBytes or refused, so that callers treat it as absent. UTF-8 with
    // or without a byte-order mark; UTF-16 with one.
    std::unique_ptr<juce::XmlElement> load (const juce::File& file, juce::int64 maxBytes = defaultMaxFileBytes);
}
