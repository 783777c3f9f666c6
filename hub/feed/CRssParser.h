#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Per-item accessors over a private copy of an RSS document. Items are the
// children tagged "item" of the root's first "channel"; an item's raw index
// counts items only. Tags match without regard to case, attributes with case;
// anything missing reads as an empty text.
class CRssParser
{
public:
    // Copies the document; a null document gives the empty skeleton.
    explicit CRssParser (const juce::XmlElement* document);
    // Takes the document over instead; null gives the empty skeleton.
    explicit CRssParser (std::unique_ptr<juce::XmlElement> document);
    virtual ~CRssParser();

    virtual juce::String getTitle (int index) const;
    virtual juce::String getEnclosureURL (int index) const;
    virtual juce::String getEnclosureVersion (int index) const;
    virtual juce::String getEnclosureLength (int index) const;
    virtual juce::String getDescription (int index) const;
    virtual juce::String getCategory (int index) const;
    virtual juce::String getPubDate (int index) const;

    // <rss version="2.0"><channel/></rss>
    static std::unique_ptr<juce::XmlElement> createDefaultDocument();

    // The first child element whose tag matches without regard to case.
    static const juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef tag);
    static bool hasTag (const juce::XmlElement& element, juce::StringRef tag);

    // equalsIgnoreCase, with the exact match tried first: it is far cheaper
    // and what well-written feeds give.
    static bool equalsWithoutCase (const juce::String& text, juce::StringRef other);

    // Every text node inside the element, nested ones included, in document
    // order (what XmlElement::getAllSubText gives, without its recursion and
    // its copy at every level, so deep or wide markup costs one linear pass).
    static juce::String getAllText (const juce::XmlElement& element);

    // For each raw index, the text of the item's first child element tagged
    // so, as getTitle or getCategory read it (empty for an index without an
    // item). The items are walked together, one step of every walk after the
    // other, so that the memory behind many items is fetched at once rather
    // than one pointer after another.
    std::vector<juce::String> getChildTexts (const std::vector<int>& indices, juce::StringRef tag) const;

protected:
    int getNumItems() const noexcept { return (int) items.size(); }
    juce::XmlElement* itemAt (int index) const noexcept;

private:
    void findItems();
    juce::String getChildText (int index, juce::StringRef tag) const;
    juce::String getEnclosureAttribute (int index, juce::StringRef name) const;

    std::unique_ptr<juce::XmlElement> document;

    // Found once: after the copy only attributes change, never the tree, and
    // looking items up by walking the channel would make a full read quadratic.
    std::vector<juce::XmlElement*> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CRssParser)
};
