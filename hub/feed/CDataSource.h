#pragma once

#include <juce_core/juce_core.h>

// The value keys of a feed item, each equal to its own name. Readers match
// them without regard to case.
inline constexpr const char* DataSourceItemKeyTitle = "DataSourceItemKeyTitle";
inline constexpr const char* DataSourceItemKeyDescription = "DataSourceItemKeyDescription";
inline constexpr const char* DataSourceItemKeyVersion = "DataSourceItemKeyVersion";
inline constexpr const char* DataSourceItemKeySize = "DataSourceItemKeySize";
inline constexpr const char* DataSourceItemKeyURL = "DataSourceItemKeyURL";
inline constexpr const char* DataSourceItemKeyDate = "DataSourceItemKeyDate";

// A list of items whose fields are read by key and visible-item index.
class CDataSource
{
public:
    CDataSource() = default;
    virtual ~CDataSource();

    virtual int getCount() const = 0;
    virtual juce::String getValue (const juce::String& key, int index) const = 0;

    // The document is only read; the caller keeps it.
    virtual void load (const juce::XmlElement* document);

private:
    JUCE_DECLARE_NON_COPYABLE (CDataSource)
};
