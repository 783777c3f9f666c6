#pragma once

#include "tests/support/ActionRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <vector>

namespace testing_support
{
    // The first child of the given type; pages keep their controls private.
    template <typename ChildType>
    ChildType* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* typed = dynamic_cast<ChildType*> (child))
                return typed;

        return nullptr;
    }

    // Returns once everything posted to the message thread before the call
    // has been delivered.
    void flushMessageThread();

    // Installs the translation table for a language and puts the empty one
    // back at the end of its scope, as every other test expects.
    class ScopedTranslations final
    {
    public:
        explicit ScopedTranslations (const juce::String& language);
        ~ScopedTranslations();

        JUCE_DECLARE_NON_COPYABLE (ScopedTranslations)
    };

    // A transparent ARGB image of the size, painted by paint.
    juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint);

    // Pixels of the image that are not fully transparent.
    int countInkedPixels (const juce::Image& image, juce::Rectangle<int> area);

    bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2);
}
