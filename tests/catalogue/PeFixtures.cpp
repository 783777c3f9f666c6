/*
 * Builds the shared PE fixtures once, on the first call of PeFixtures::get, in a temporary folder
 * that lasts as long as the program. make drives one PeFixtureBuilder through the six files in
 * turn, and any tool failure propagates out of get as std::runtime_error. Both objects are
 * function-local statics, so the folder is created before the fixtures and outlives them. A make
 * that throws leaves the fixtures uninitialized, so the next call of get tries again.
 */
#include "tests/catalogue/PeFixtures.h"

#include "tests/catalogue/PeFixtureBuilder.h"
#include "tests/support/TestSupport.h"

namespace testing_support
{
    namespace
    {
        // VS_VERSIONINFO with its key and no value: wLength, wValueLength 0,
        // wType 0, L"VS_VERSION_INFO", padding to 32 bits.
        juce::MemoryBlock versionInfoWithoutFixedInfo()
        {
            juce::MemoryOutputStream out;
            // The block is 40 bytes in all: six bytes of header, 15 UTF-16 characters of key (30
            // bytes), then a two-byte terminator and two bytes of padding written below.
            // writeShort stores each value little-endian.
            out.writeShort (40);
            out.writeShort (0);
            out.writeShort (0);

            for (auto c : juce::String ("VS_VERSION_INFO"))
                out.writeShort ((short) c);

            // The first zero ends the key string; the second is the padding.
            out.writeShort (0);
            out.writeShort (0);
            return out.getMemoryBlock();
        }

        PeFixtures make (const juce::File& folder)
        {
            PeFixtureBuilder builder (folder);
            PeFixtures fixtures;
            fixtures.versioned = builder.withVersion ("versioned.exe", "1,2,3,4", "5,6,7,8");
            fixtures.versionedDll = builder.withVersion ("versioned.dll", "9,8,7,6", "65535,0,1,65534",
                                                         PeFixtureBuilder::Machine::x64, true);
            fixtures.versioned32 =
                builder.withVersion ("versioned32.exe", "3,1,4,1", "5,9,2,6", PeFixtureBuilder::Machine::x86);
            fixtures.noResources = builder.withoutResources ("plain.exe");
            fixtures.otherResource = builder.withOtherResource ("rcdata.exe");
            fixtures.noFixedInfo = builder.withRawVersionResource ("nofixed.exe", versionInfoWithoutFixedInfo());
            return fixtures;
        }
    }

    const PeFixtures& PeFixtures::get()
    {
        static const testing_support::TemporaryFolder folder;
        // A function-local static is initialized once, even when several threads call get at the
        // same time.
        static const PeFixtures fixtures = make (folder.get());
        return fixtures;
    }
}
