#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
    // The first of "Meiryo UI", "IPAPGothic", "IPAGothic" and "Noto Sans CJK
    // JP" that the toolkit can load, then the first family it can load that
    // fontconfig says covers Japanese; empty when there is none. A name the
    // toolkit cannot load draws no text at all, Latin included, so only names
    // from installedFamilies are ever returned.
    juce::String chooseJapaneseTypefaceName (const juce::StringArray& installedFamilies,
                                             const juce::StringArray& familiesCoveringJapanese);

    // The families fontconfig says cover Japanese, whatever their file type.
    juce::StringArray findFamiliesCoveringJapanese();

    // The font collections (.ttc, .otc) fontconfig says hold a family covering
    // Japanese: Debian's Noto Sans CJK comes only as such. The toolkit skips
    // them by their extension alone, though it reads every face of a file.
    // With folders given (the toolkit's JUCE_FONT_PATH), only those within
    // one of them count.
    juce::Array<juce::File> findJapaneseFontCollections (const juce::Array<juce::File>& fontFolders);

    // Leaves in the folder exactly one link per collection, "<n>.otf", a name
    // the toolkit loads, and nothing else: the toolkit loads what any folder
    // within holds as well. Whatever else is there goes, folders with all they
    // hold, never followed; links to the right collection stay, so two hubs
    // starting together keep each other's. What stands in the folder's place
    // and is not a folder of this user closed to others (a link, a file, a
    // folder of someone else's or one others may enter) is removed the same
    // way and the folder made afresh, mode 0700. A file system mounted there,
    // or in it, is left as it is. False when any of this cannot be done: then
    // nothing in the folder is for loading.
    bool linkFontCollections (const juce::File& folder, const juce::Array<juce::File>& collections);

    // Gives the look-and-feel's sans-serif texts the face for the language:
    // for Japanese the chosen face, when there is one; otherwise the
    // toolkit's default stays. When no face before Noto Sans CJK JP is
    // loadable, the Japanese collections are first made loadable through
    // links in platform::getUserFontLinkFolder. Fonts find their typeface
    // through the default look-and-feel, so that is the one to give.
    void useTypefaceForLanguage (juce::LookAndFeel&, const juce::String& language);

    // Whether the font draws with a face chosen for the language (see
    // useTypefaceForLanguage) instead of the toolkit's default, whose metrics
    // the pages' geometry is made for.
    bool drawsWithLanguageFace (const juce::Font&);

    // The font in bold. When the face it resolves to has no bold style of its
    // own (IPAPGothic has none), the toolkit would draw the regular one: then
    // its regular outlines are drawn thickened instead.
    juce::Font boldFont (const juce::Font&);
}
