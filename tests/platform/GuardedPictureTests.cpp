/*
 * Tests platform::guardedPicture, which reads a picture's format and size from its header, decodes
 * PNG and JPEG only within maxSide and maxBytes, and loads only regular files. Helpers build
 * pictures with JUCE's own encoders, then cut them short, damage them past a given byte, or forge
 * a header that declares any size. Accepted pictures must match JUCE's decoder pixel for pixel,
 * and refused ones must give an invalid image. A last test replays the saved fuzz corpus through
 * the fuzzer's entry point.
 */
#include "guarded/GuardedPicture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// The fuzz entry point, declared with C linkage as libFuzzer expects; the corpus test calls it
// directly.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace picture = platform::guardedPicture;

namespace
{
    juce::MemoryBlock encode (juce::ImageFileFormat&& format, int width, int height, bool withAlpha = false)
    {
        // The image is cleared (the true argument) and one pixel set at 0,0, so the comparison
        // sees more than one colour; without alpha that pixel is opaque.
        juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
        image.setPixelAt (0, 0, juce::Colour (0x80, 0x20, 0xc0).withAlpha ((juce::uint8) (withAlpha ? 0x80 : 0xff)));

        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock png (int width, int height, bool withAlpha = false)
    {
        return encode (juce::PNGImageFormat(), width, height, withAlpha);
    }

    juce::MemoryBlock jpeg (int width, int height)
    {
        return encode (juce::JPEGImageFormat(), width, height);
    }

    juce::MemoryBlock bytes (const std::string& text)
    {
        return juce::MemoryBlock (text.data(), text.size());
    }

    // The start of a PNG that declares its size: what a header-only check sees.
    juce::MemoryBlock declaredPng (juce::uint32 width, juce::uint32 height)
    {
        // A 16-byte prefix, width and height as big-endian 32-bit values, 9 more bytes, then 1024
        // filler bytes: 1057 bytes declaring a size no pixel data backs.
        juce::MemoryOutputStream out;
        out.write ("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        out.writeIntBigEndian ((int) width);
        out.writeIntBigEndian ((int) height);
        out.write ("\x08\x02\0\0\0\0\0\0\0", 9);
        out.writeRepeatedByte (0x78, 1024);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock firstBytes (const juce::MemoryBlock& data, size_t count)
    {
        // min keeps the copy inside the data when count is larger than its size.
        return juce::MemoryBlock (data.getData(), std::min (count, data.getSize()));
    }

    juce::MemoryBlock withGarbageAfter (juce::MemoryBlock data, size_t from)
    {
        // Bytes before from are left alone so the header still reads; each later byte becomes i *
        // 37 truncated to a char, so at i = 40 it is 1480 mod 256 = 200. The pattern is fixed, so
        // a failure repeats.
        for (auto i = from; i < data.getSize(); ++i)
            data[i] = (char) (i * 37);

        return data;
    }
}

TEST (PlatformPicture, ReadsTheSizeTheDecoderMakesAndDecodesWithinTheBounds)
{
    // The maxSide case shows the side bound is inclusive: a side equal to maxSide still decodes.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
        picture::Format format;
        int width, height;
    } cases[] = {
        { "PNG", png (7, 5), picture::Format::png, 7, 5 },
        { "PNG with alpha", png (3, 9, true), picture::Format::png, 3, 9 },
        { "PNG at the bound", png (picture::maxSide, 1), picture::Format::png, picture::maxSide, 1 },
        { "JPEG", jpeg (11, 6), picture::Format::jpeg, 11, 6 },
    };

    for (const auto& c : cases)
    {
        // readHeader and decode must both agree with the format and size the encoder wrote.
        const auto header = picture::readHeader (c.data.getData(), c.data.getSize());
        ASSERT_TRUE (header.has_value()) << c.name;
        EXPECT_EQ (header->format, c.format) << c.name;
        EXPECT_EQ (header->width, c.width) << c.name;
        EXPECT_EQ (header->height, c.height) << c.name;

        const auto image = picture::decode (c.data);
        ASSERT_EQ (image.getWidth(), c.width) << c.name;
        ASSERT_EQ (image.getHeight(), c.height) << c.name;

        // Pixel for pixel what the toolkit's own decoder makes of a sound picture.
        const auto expected = juce::ImageFileFormat::loadFrom (c.data.getData(), c.data.getSize());
        // The format is compared too, so PNGs with and without alpha keep JUCE's image format.
        EXPECT_EQ (image.getFormat(), expected.getFormat()) << c.name;

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), expected.getPixelAt (x, y)) << c.name << " " << x << "," << y;
    }
}

TEST (PlatformPicture, RefusesWhatIsOverTheBoundsOrCannotBeDecoded)
{
    auto padded = png (4, 4);
    // setSize with true zero-fills the new bytes, making the 4x4 PNG exactly maxBytes + 1 bytes
    // long.
    padded.setSize (picture::maxBytes + 1, true);

    // The length 35 is passed because the text holds zero bytes that would otherwise end it early.
    const auto gif = bytes (
        std::string ("GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 35));

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        // Each of these would decode.
        { "one pixel too wide", png (picture::maxSide + 1, 1) },
        { "one pixel too high", png (1, picture::maxSide + 1) },
        { "JPEG too wide", jpeg (picture::maxSide + 1, 2) },
        { "more than the bytes allowed", padded },
        // The size the avatar that held the lock for 26 s declared.
        { "declared 20000 x 20000", declaredPng (20000, 20000) },
        { "declared zero", declaredPng (0, 10) },
        // The toolkit's decoders fail unsafely on these.
        { "GIF", gif },
        { "PNG with damaged data", withGarbageAfter (png (16, 16), 40) },
        { "JPEG with damaged tables", withGarbageAfter (jpeg (16, 16), 30) },
        { "PNG cut short", firstBytes (png (16, 16), 60) },
        { "JPEG cut short", firstBytes (jpeg (16, 16), 24) },
        { "PNG only by three bytes", bytes ("xPNG and then nothing a decoder could use") },
        { "nothing", juce::MemoryBlock() },
    };

    // Every case must come back as an invalid image.
    for (const auto& [name, data] : cases)
        EXPECT_FALSE (picture::decode (data).isValid()) << name;

    // The header still reads the declared 20000 x 20000, so refusing it is decode's doing, not
    // readHeader's.
    const auto declared = declaredPng (20000, 20000);
    const auto header = picture::readHeader (declared.getData(), declared.getSize());
    ASSERT_TRUE (header.has_value());
    EXPECT_EQ (header->width, 20000);
    EXPECT_EQ (header->height, 20000);
}

TEST (PlatformPicture, LoadsARegularFileOnly)
{
    testing_support::TemporaryFolder folder;
    const auto file = folder / "avatar.png";
    const auto data = png (5, 4);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    EXPECT_EQ (picture::load (file).getWidth(), 5);
    EXPECT_FALSE (picture::load (folder / "missing.png").isValid());

    // A pipe in the file's place: reading it would wait for a writer forever.
    const auto pipe = folder / "pipe.png";
    // mkfifo must succeed with mode 0600, or the check below tests nothing.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (picture::load (pipe).isValid());
}

// Replays every saved fuzz input through the fuzzer's own entry point, so a
// fault once found stays found.
TEST (PlatformPictureCorpus, EveryInputRunsThroughTheReader)
{
    // QUILLON_PICTURE_CORPUS is a path given to the build; only files directly in it are read, not
    // subfolders.
    const auto inputs = juce::File (QUILLON_PICTURE_CORPUS).findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (inputs.isEmpty()) << QUILLON_PICTURE_CORPUS;

    for (const auto& input : inputs)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (input.loadFileAsData (data));

        // An exact-size heap copy, so that AddressSanitizer sees any overread.
        std::vector<uint8_t> copy (static_cast<const uint8_t*> (data.getData()),
                                   static_cast<const uint8_t*> (data.getData()) + data.getSize());
        // The entry point must return 0 for every input; the file name shows which input did not.
        EXPECT_EQ (LLVMFuzzerTestOneInput (copy.data(), copy.size()), 0) << input.getFileName();
    }
}
