/*
 * Gives the data source base its out-of-line destructor and a load that does nothing.
 */
#include "hub/feed/CDataSource.h"

CDataSource::~CDataSource() = default;

void CDataSource::load (const juce::XmlElement*)
{
}
