#include "ui/JapaneseTypeface.h"

#include "platform/PosixFiles.h"
#include "platform/SystemFolders.h"
#include "ui/Utf8Text.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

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

    // The faces tried before any other family that covers Japanese.
    constexpr const char* preferredFamilies[] { "Meiryo UI", "IPAPGothic", "IPAGothic", "Noto Sans CJK JP" };

    // What fontconfig lists for the pattern "covers Japanese", with the
    // objects asked for; null when it cannot.
    FcPointer<FcFontSet, FcFontSetDestroy> listFontsCoveringJapanese (const char* object)
    {
        if (FcInit() == FcFalse)
            return {};

        const FcPointer<FcPattern, FcPatternDestroy> pattern (FcPatternCreate());
        const FcPointer<FcLangSet, FcLangSetDestroy> languages (FcLangSetCreate());
        const FcPointer<FcObjectSet, FcObjectSetDestroy> objects (FcObjectSetBuild (object, nullptr));

        if (pattern == nullptr || languages == nullptr || objects == nullptr
            || FcLangSetAdd (languages.get(), reinterpret_cast<const FcChar8*> ("ja")) == FcFalse
            || FcPatternAddLangSet (pattern.get(), FC_LANG, languages.get()) == FcFalse)
            return {};

        return FcPointer<FcFontSet, FcFontSetDestroy> (FcFontList (nullptr, pattern.get(), objects.get()));
    }

    // The path with every link resolved; the path itself when it cannot be.
    juce::File resolved (const juce::File& file)
    {
        const auto name = file.getFullPathName();
        const std::unique_ptr<char, decltype (&std::free)> path (::realpath (name.toRawUTF8(), nullptr), &std::free);
        return path != nullptr ? juce::File (ui::fromUtf8 (path.get())) : file;
    }

    bool isWithin (const juce::File& file, const juce::File& folder)
    {
        return file.isAChildOf (folder) || resolved (file).isAChildOf (resolved (folder));
    }

    // The folders the toolkit reads its fonts from when JUCE_FONT_PATH is
    // set, read as the toolkit reads them; empty when it is not.
    juce::Array<juce::File> toolkitFontFolders()
    {
        juce::StringArray paths;
        paths.addTokens (juce::String (juce::CharPointer_UTF8 (std::getenv ("JUCE_FONT_PATH"))), ";,", "");
        paths.removeEmptyStrings (true);

        juce::Array<juce::File> folders;

        for (const auto& path : paths)
            folders.add (juce::File::getCurrentWorkingDirectory().getChildFile (path));

        return folders;
    }

    std::optional<std::string> readLinkAt (int folder, const char* name)
    {
        char target[PATH_MAX + 1];
        const auto length = ::readlinkat (folder, name, target, sizeof (target));

        if (length < 0 || (size_t) length >= sizeof (target))
            return std::nullopt;

        return std::string (target, (size_t) length);
    }

    // Each scan adds what it finds to the toolkit's list again, so once per
    // process; on the message thread, as every font look-up.
    void makeJapaneseFontCollectionsLoadable()
    {
        static bool scanned = false;

        if (scanned)
            return;

        const auto collections = ui::findJapaneseFontCollections (toolkitFontFolders());

        if (collections.isEmpty())
            return;

        const auto folder = platform::getUserFontLinkFolder();

        if (! ui::linkFontCollections (folder, collections))
            return;

        juce::Typeface::scanFolderForFonts (folder);
        scanned = true;
    }
}

namespace ui
{
    juce::String chooseJapaneseTypefaceName (const juce::StringArray& installedFamilies,
                                             const juce::StringArray& familiesCoveringJapanese)
    {
        for (const auto* family : preferredFamilies)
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

        if (const auto fonts = listFontsCoveringJapanese (FC_FAMILY))
        {
            for (auto i = 0; i < fonts->nfont; ++i)
            {
                FcChar8* family = nullptr;

                // A family may carry several names (IPAPGothic and its Japanese one).
                for (auto n = 0; FcPatternGetString (fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                    families.addIfNotAlreadyThere (ui::fromUtf8 (reinterpret_cast<const char*> (family)));
            }
        }

        return families;
    }

    juce::Array<juce::File> findJapaneseFontCollections (const juce::Array<juce::File>& fontFolders)
    {
        juce::Array<juce::File> collections;

        if (const auto fonts = listFontsCoveringJapanese (FC_FILE))
        {
            for (auto i = 0; i < fonts->nfont; ++i)
            {
                FcChar8* path = nullptr;

                if (FcPatternGetString (fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch)
                    continue;

                const juce::File file (ui::fromUtf8 (reinterpret_cast<const char*> (path)));

                if (! file.hasFileExtension ("ttc;otc"))
                    continue;

                if (! fontFolders.isEmpty()
                    && std::none_of (fontFolders.begin(), fontFolders.end(),
                                     [&] (const juce::File& folder) { return isWithin (file, folder); }))
                    continue;

                collections.addIfNotAlreadyThere (file);
            }
        }

        // Fontconfig's order is its cache's; the links' names should not
        // change from one start to the next.
        std::sort (collections.begin(), collections.end());
        return collections;
    }

    bool linkFontCollections (const juce::File& folder, const juce::Array<juce::File>& collections)
    {
        if (folder == juce::File() || ! folder.getParentDirectory().createDirectory())
            return false;

        const platform::FileDescriptor directory (
            platform::openPrivateFolder (folder.getFullPathName().toStdString()));

        if (directory.fd < 0)
            return false;

        std::map<std::string, std::string> wanted;

        for (auto i = 0; i < collections.size(); ++i)
            wanted[std::to_string (i) + ".otf"] = collections.getReference (i).getFullPathName().toStdString();

        // The toolkit reads every folder within as well: nothing but the
        // links may stay. Links to the right collection stay, so two hubs
        // starting together keep each other's.
        const auto isWantedLink = [&] (const std::string& name)
        {
            const auto found = wanted.find (name);
            return found != wanted.end() && readLinkAt (directory.fd, name.c_str()) == found->second;
        };

        if (! platform::emptyFolder (directory.fd, isWantedLink))
            return false;

        for (const auto& [name, target] : wanted)
        {
            if (::symlinkat (target.c_str(), directory.fd, name.c_str()) == 0)
                continue;

            if (errno != EEXIST || readLinkAt (directory.fd, name.c_str()) != target)
                return false;
        }

        return true;
    }

    void useTypefaceForLanguage (juce::LookAndFeel& lookAndFeel, const juce::String& language)
    {
        if (! language.startsWith ("ja"))
            return;

        const auto coveringJapanese = findFamiliesCoveringJapanese();
        auto name = chooseJapaneseTypefaceName (juce::Font::findAllTypefaceNames(), coveringJapanese);

        // Noto Sans CJK JP or anything after it: the collections may hold
        // Noto, so they are looked at first.
        if (! std::any_of (std::begin (preferredFamilies), std::end (preferredFamilies) - 1,
                           [&] (const char* family) { return name == family; }))
        {
            makeJapaneseFontCollectionsLoadable();
            name = chooseJapaneseTypefaceName (juce::Font::findAllTypefaceNames(), coveringJapanese);
        }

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
