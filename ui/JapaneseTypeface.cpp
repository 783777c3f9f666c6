#include "ui/JapaneseTypeface.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace
{
    // The regular outlines with a copy beside them, a few hundredths of the
    // font's height to the right: a bold that keeps the regular advances, so
    // texts keep their widths.
    class SyntheticBoldTypeface final : public juce::Typeface
    {
    public:
        explicit SyntheticBoldTypeface (juce::Typeface::Ptr regularToUse)
            : juce::Typeface (regularToUse->getName(), "Bold"), regular (std::move (regularToUse))
        {
        }

        float getAscent() const override { return regular->getAscent(); }
        float getDescent() const override { return regular->getDescent(); }
        float getHeightToPointsFactor() const override { return regular->getHeightToPointsFactor(); }
        float getStringWidth (const juce::String& text) override { return regular->getStringWidth (text); }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
        {
            regular->getGlyphPositions (text, glyphs, xOffsets);
        }

        bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
        {
            juce::Path outline;

            if (! regular->getOutlineForGlyph (glyphNumber, outline))
                return false;

            // Both copies wind alike, so where they overlap stays filled.
            path = outline;
            path.setUsingNonZeroWinding (true);
            path.addPath (outline, juce::AffineTransform::translation (thickening, 0.0f));
            return true;
        }

        juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float) override
        {
            juce::Path path;

            if (! getOutlineForGlyph (glyphNumber, path) || path.isEmpty())
                return nullptr;

            return new juce::EdgeTable (
                path.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), path, transform);
        }

    private:
        // In units of the font's height: about one pixel at 20 to 28 pixels.
        static constexpr float thickening = 0.045f;

        juce::Typeface::Ptr regular;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyntheticBoldTypeface)
    };

    bool lacksBoldStyle (const juce::String& family)
    {
        const auto styles = juce::Font::findAllTypefaceStyles (family);

        for (const auto& style : styles)
            if (style.containsIgnoreCase ("Bold"))
                return false;

        return ! styles.isEmpty();
    }

    template <typename Type, void (*destroy) (Type*)>
    struct FcDeleter
    {
        void operator() (Type* object) const { destroy (object); }
    };

    template <typename Type, void (*destroy) (Type*)>
    using FcPointer = std::unique_ptr<Type, FcDeleter<Type, destroy>>;
}

namespace ui
{
    juce::String chooseJapaneseTypefaceName (const juce::StringArray& installedFamilies,
                                             const juce::StringArray& familiesCoveringJapanese)
    {
        for (const auto* family : { "Meiryo UI", "IPAPGothic", "IPAGothic", "Noto Sans CJK JP" })
            if (installedFamilies.contains (family))
                return family;

        for (const auto& family : installedFamilies)
            if (familiesCoveringJapanese.contains (family))
                return family;

        return {};
    }

    juce::StringArray findFamiliesCoveringJapanese()
    {
        juce::StringArray families;

        if (FcInit() == FcFalse)
            return families;

        const FcPointer<FcPattern, FcPatternDestroy> pattern (FcPatternCreate());
        const FcPointer<FcLangSet, FcLangSetDestroy> languages (FcLangSetCreate());
        const FcPointer<FcObjectSet, FcObjectSetDestroy> objects (FcObjectSetBuild (FC_FAMILY, nullptr));

        if (pattern == nullptr || languages == nullptr || objects == nullptr
            || FcLangSetAdd (languages.get(), reinterpret_cast<const FcChar8*> ("ja")) == FcFalse
            || FcPatternAddLangSet (pattern.get(), FC_LANG, languages.get()) == FcFalse)
            return families;

        const FcPointer<FcFontSet, FcFontSetDestroy> fonts (FcFontList (nullptr, pattern.get(), objects.get()));

        if (fonts == nullptr)
            return families;

        for (auto i = 0; i < fonts->nfont; ++i)
        {
            FcChar8* family = nullptr;

            // A family may carry several names (IPAPGothic and its Japanese one).
            for (auto n = 0; FcPatternGetString (fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                families.addIfNotAlreadyThere (juce::String::fromUTF8 (reinterpret_cast<const char*> (family)));
        }

        return families;
    }

    void useTypefaceForLanguage (juce::LookAndFeel& lookAndFeel, const juce::String& language)
    {
        if (! language.startsWith ("ja"))
            return;

        const auto name = chooseJapaneseTypefaceName (juce::Font::findAllTypefaceNames(), findFamiliesCoveringJapanese());

        if (name.isNotEmpty())
            lookAndFeel.setDefaultSansSerifTypefaceName (name);
    }

    bool drawsWithLanguageFace (const juce::Font& font)
    {
        const auto chosen = font.getTypefacePtr();
        const auto toolkitDefault = juce::Font::getDefaultTypefaceForFont (font);
        return chosen != nullptr && toolkitDefault != nullptr && chosen->getName() != toolkitDefault->getName();
    }

    juce::Font boldFont (const juce::Font& font)
    {
        const auto bold = font.boldened();
        const auto typeface = bold.getTypefacePtr();

        // The typeface carries the family it was made for, the default's real
        // name included. A family the toolkit does not know has no styles.
        if (typeface == nullptr || ! lacksBoldStyle (typeface->getName()))
            return bold;

        auto regular = font.withStyle (font.getStyleFlags() & ~juce::Font::bold).getTypefacePtr();

        if (regular == nullptr)
            return bold;

        return juce::Font (new SyntheticBoldTypeface (regular)).withHeight (font.getHeight());
    }
}
