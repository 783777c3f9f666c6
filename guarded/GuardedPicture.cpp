/*
 * Decodes PNG and JPEG pictures from memory, with the size checked before and after decoding.
 * readHeader finds the declared size by matching the PNG signature and IHDR, or by walking JPEG
 * markers to the first frame header. decode refuses input over maxBytes or a declared size outside
 * 1..maxSide, then runs the matching libpng or libjpeg decoder. Each decoder turns library errors
 * into a longjmp back into its decode, and the result is kept only when it has exactly the
 * declared size. load first reads the file through the bounded reader.
 */
#include "guarded/GuardedPicture.h"
#include "guarded/BoundedRead.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace platform::guardedPicture
{
    namespace
    {
        // Reads as a memory stream does: past the end, fewer bytes than asked.
        class Bytes final
        {
        public:
            Bytes (const void* data, size_t numBytes)
                : bytes (static_cast<const juce::uint8*> (data)),
                  size (numBytes)
            {
            }

            // position never passes size, since read advances by at most remaining(), so this
            // cannot wrap.
            size_t remaining() const noexcept { return size - position; }

            bool read (juce::uint8* destination, size_t count) noexcept
            {
                // A short read copies what is left, moves to the end and reports false; a null
                // destination only skips bytes, which the JPEG walk uses to pass over segments.
                const auto available = std::min (count, remaining());

                if (destination != nullptr)
                    std::memcpy (destination, bytes + position, available);

                position += available;
                return available == count;
            }

            std::optional<juce::uint8> next() noexcept
            {
                juce::uint8 byte = 0;
                return read (&byte, 1) ? std::optional<juce::uint8> (byte) : std::nullopt;
            }

            std::optional<int> nextBigEndian16() noexcept
            {
                juce::uint8 pair[2] {};
                return read (pair, 2) ? std::optional<int> ((pair[0] << 8) | pair[1]) : std::nullopt;
            }

        private:
            const juce::uint8* bytes;
            size_t size;
            size_t position = 0;
        };

        // The decoder reads the size from IHDR, which must come first.
        std::optional<Header> readPngHeader (const juce::uint8* data, size_t size)
        {
            // The first chunk must be IHDR with length 13; its width and height are big-endian
            // words at offsets 16 and 20, so 24 bytes is the least that holds them.
            static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
            static const juce::uint8 headerChunk[] = { 0, 0, 0, 13, 'I', 'H', 'D', 'R' };

            if (size < 24 || std::memcmp (data, signature, 8) != 0 || std::memcmp (data + 8, headerChunk, 8) != 0)
                return std::nullopt;

            const auto width = juce::ByteOrder::bigEndianInt (data + 16);
            const auto height = juce::ByteOrder::bigEndianInt (data + 20);

            // The format allows 2^31 - 1 on each side.
            if (width > 0x7fffffffu || height > 0x7fffffffu)
                return std::nullopt;

            return Header { Format::png, (int) width, (int) height };
        }

        // The decoder takes the size from the first frame header (SOFn) it meets,
        // walking the markers as below: bytes before a marker are skipped, and an
        // image start, image end or scan before any frame header is an error.
        std::optional<Header> readJpegHeader (const juce::uint8* data, size_t size)
        {
            // The image-start marker 0xff 0xd8 must be followed by the 0xff of another marker; the
            // walk begins just after the image start.
            if (size < 24 || data[0] != 0xff || data[1] != 0xd8 || data[2] != 0xff)
                return std::nullopt;

            Bytes in (data + 2, size - 2);

            for (;;)
            {
                std::optional<juce::uint8> marker;

                // A marker is found by skipping to a 0xff, then past any run of fill 0xff bytes;
                // the byte after them is the marker code.
                for (;;)
                {
                    auto c = in.next();

                    while (c.has_value() && *c != 0xff)
                        c = in.next();

                    do
                        c = in.next();
                    while (c.has_value() && *c == 0xff);

                    if (! c.has_value())
                        return std::nullopt;

                    // 0xff 0x00 is a stuffed byte of data, not a marker.
                    if (*c != 0)
                    {
                        marker = c;
                        break;
                    }
                }

                const auto code = *marker;

                // SOF0 to SOF15 carry the size; 0xc4, 0xc8 and 0xcc lie in that range but are not
                // frame headers.
                if (code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc)
                {
                    // The frame header holds length and sample precision, then height before
                    // width, each size two bytes big-endian.
                    const auto length = in.nextBigEndian16();
                    const auto precision = in.next();
                    const auto height = in.nextBigEndian16();
                    const auto width = in.nextBigEndian16();

                    if (! length || ! precision || ! height || ! width)
                        return std::nullopt;

                    return Header { Format::jpeg, *width, *height };
                }

                // Markers without parameters: restarts and TEM.
                if ((code >= 0xd0 && code <= 0xd7) || code == 0x01)
                    continue;

                // Tables, restart interval, application data and comments carry
                // their length; anything else is an error to the decoder.
                const bool hasLength = code == 0xc4 || code == 0xcc || code == 0xdb || code == 0xdd
                                       || (code >= 0xe0 && code <= 0xef) || code == 0xfe;
                // An image end, a scan or a second image start reaching this point leaves length
                // empty, so the walk gives no header.
                const auto length = hasLength ? in.nextBigEndian16() : std::nullopt;

                // The length counts its own two bytes, so the body is length - 2; a length under 2
                // or a body running past the end ends the walk.
                if (! length || *length < 2 || ! in.read (nullptr, (size_t) *length - 2))
                    return std::nullopt;
            }
        }

        bool isWithinBounds (int width, int height) noexcept
        {
            // A zero side is refused as well as one over maxSide.
            return width > 0 && height > 0 && width <= maxSide && height <= maxSide;
        }

        // The picture in rows of red, green, blue and alpha, turned into the
        // toolkit's premultiplied pixels.
        juce::Image makeImage (int width, int height, bool hasAlpha, const std::vector<juce::uint8>& rgba)
        {
            // Only a picture with alpha becomes ARGB; clearing is skipped because every pixel is
            // written below.
            juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
            {
                // Each source row is width * 4 bytes, so rgba must hold width * height * 4.
                const auto* source = rgba.data() + (size_t) y * (size_t) width * 4;

                for (int x = 0; x < width; ++x, source += 4)
                {
                    if (hasAlpha)
                    {
                        auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                        pixel->setARGB (source[3], source[0], source[1], source[2]);
                        // The toolkit keeps ARGB premultiplied, so white at alpha 128 ends with
                        // colour channels near 128.
                        pixel->premultiply();
                    }
                    else
                    {
                        reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))
                            ->setARGB (0xff, source[0], source[1], source[2]);
                    }
                }
            }

            return image;
        }

        // libpng directly, with its errors ending in a jump back here. The
        // toolkit's own PNG reader, built against the system's libpng, returns
        // from its error handler, and libpng then jumps into a frame that is gone.
        class PngDecoder final
        {
        public:
            PngDecoder (const juce::uint8* pictureData, size_t pictureSize)
                : data (pictureData),
                  size (pictureSize)
            {
                png = png_create_read_struct (PNG_LIBPNG_VER_STRING, this, onError, onWarning);

                if (png != nullptr)
                    info = png_create_info_struct (png);
            }

            ~PngDecoder() { png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr); }

            juce::Image decode()
            {
                if (png == nullptr || info == nullptr)
                    return {};

                // Every libpng error in the calls below longjmps back here and yields an empty
                // image; the decoder's state is kept in members rather than in locals changed
                // after setjmp.
                if (setjmp (png_jmpbuf (png)) != 0)
                    return {};

                // All reads go through onRead over the held bytes.
                png_set_read_fn (png, this, onRead);
                // libpng refuses an IHDR over maxSide itself; each ancillary chunk is held to 8
                // MiB and the number stored to 128.
                png_set_user_limits (png, (png_uint_32) maxSide, (png_uint_32) maxSide);
                png_set_chunk_malloc_max (png, 8 * 1024 * 1024);
                png_set_chunk_cache_max (png, 128);
                png_read_info (png, info);

                const auto colourType = png_get_color_type (png, info);
                // A tRNS chunk gives transparency even without an alpha channel, as with a palette
                // that has transparent entries.
                hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (png, info, PNG_INFO_tRNS) != 0;

                // Together these steps turn every colour type and depth into 8-bit RGBA. Palettes
                // and low grey depths are expanded and 16-bit samples are cut to 8. Grey is copied
                // into RGB and an opaque alpha byte is added.
                png_set_expand (png);
                png_set_strip_16 (png);
                png_set_gray_to_rgb (png);
                png_set_filler (png, 0xff, PNG_FILLER_AFTER);
                png_set_interlace_handling (png);
                png_read_update_info (png, info);

                width = (int) png_get_image_width (png, info);
                height = (int) png_get_image_height (png, info);

                // The rows below are sized for four bytes per pixel, so any other row width from
                // libpng is refused.
                if (png_get_rowbytes (png, info) != (size_t) width * 4)
                    return {};

                pixels.resize ((size_t) width * (size_t) height * 4);
                rows.resize ((size_t) height);

                for (size_t y = 0; y < rows.size(); ++y)
                    rows[y] = pixels.data() + y * (size_t) width * 4;

                png_read_image (png, rows.data());
                return makeImage (width, height, hasAlpha, pixels);
            }

        private:
            // png_longjmp does not return, so libpng does not go on after an error.
            static void onError (png_structp readStruct, png_const_charp) { png_longjmp (readStruct, 1); }
            static void onWarning (png_structp, png_const_charp) {}

            static void onRead (png_structp readStruct, png_bytep destination, size_t count)
            {
                auto& decoder = *static_cast<PngDecoder*> (png_get_io_ptr (readStruct));

                // A request beyond the remaining bytes raises a libpng error, which jumps back to
                // decode instead of copying past the end.
                if (count > decoder.size - decoder.position)
                    png_error (readStruct, "truncated");

                std::memcpy (destination, decoder.data + decoder.position, count);
                decoder.position += count;
            }

            const juce::uint8* data;
            size_t size;
            size_t position = 0;
            png_structp png = nullptr;
            png_infop info = nullptr;
            int width = 0, height = 0;
            bool hasAlpha = false;
            std::vector<juce::uint8> pixels;
            std::vector<png_bytep> rows;
        };

        // A progressive picture is decoded once for every scan it holds.
        constexpr int maxJpegScans = 100;

        // libjpeg directly, for the same reason: its error handler must not return,
        // and the toolkit's does.
        class JpegDecoder final
        {
        public:
            JpegDecoder (const juce::uint8* pictureData, size_t pictureSize)
                : data (pictureData),
                  size (pictureSize)
            {
                // The standard error manager is filled in, then its exit and message handlers are
                // replaced so that errors jump and messages are dropped.
                info.err = jpeg_std_error (&errors.manager);
                errors.manager.error_exit = onError;
                errors.manager.output_message = onMessage;
                progress.progress_monitor = onProgress;
            }

            ~JpegDecoder()
            {
                if (created)
                    jpeg_destroy_decompress (&info);
            }

            juce::Image decode()
            {
                // Any libjpeg error, or a scan count over maxJpegScans, longjmps back here and
                // gives an empty image; the destructor still destroys the decompressor once
                // created is set.
                if (setjmp (errors.jump) != 0)
                    return {};

                jpeg_create_decompress (&info);
                created = true;
                // Set after jpeg_create_decompress, which resets the rest of info while keeping
                // info.err.
                info.progress = &progress;
                info.mem->max_memory_to_use = 256L * 1024 * 1024;
                jpeg_mem_src (&info, data, (unsigned long) size);
                // The header gives the declared size before any pixel memory is taken, and it is
                // bounded right away.
                jpeg_read_header (&info, TRUE);

                if (! isWithinBounds ((int) info.image_width, (int) info.image_height))
                    return {};

                info.out_color_space = JCS_RGB;
                jpeg_start_decompress (&info);

                width = (int) info.output_width;
                height = (int) info.output_height;

                // Size and component count are checked again after starting, before any buffer is
                // sized from them.
                if (info.output_components != 3 || ! isWithinBounds (width, height))
                    return {};

                // Filling with 0xff leaves every fourth byte, untouched by the copy below, as
                // opaque alpha.
                pixels.resize ((size_t) width * (size_t) height * 4, 0xff);
                row.resize ((size_t) width * 3);

                while (info.output_scanline < info.output_height)
                {
                    const auto y = (size_t) info.output_scanline;
                    JSAMPROW rowPointer = row.data();

                    // A call that returns no row is a failure; otherwise output_scanline would not
                    // advance and the loop would not end.
                    if (jpeg_read_scanlines (&info, &rowPointer, 1) != 1)
                        return {};

                    for (size_t x = 0; x < (size_t) width; ++x)
                        std::memcpy (pixels.data() + (y * (size_t) width + x) * 4, row.data() + x * 3, 3);
                }

                return makeImage (width, height, false, pixels);
            }

        private:
            struct Errors
            {
                jpeg_error_mgr manager;
                std::jmp_buf jump;
            };

            static void onError (j_common_ptr common)
            {
                // err points at errors.manager, the first member of Errors, so the cast reaches
                // the jump buffer stored beside it.
                std::longjmp (reinterpret_cast<Errors*> (common->err)->jump, 1);
            }

            static void onMessage (j_common_ptr) {}

            // A progressive picture with more than maxJpegScans scans is stopped through the same
            // error jump.
            static void onProgress (j_common_ptr common)
            {
                if (common->is_decompressor
                    && reinterpret_cast<j_decompress_ptr> (common)->input_scan_number > maxJpegScans)
                    onError (common);
            }

            const juce::uint8* data;
            size_t size;
            jpeg_decompress_struct info {};
            Errors errors {};
            jpeg_progress_mgr progress {};
            bool created = false;
            int width = 0, height = 0;
            std::vector<juce::uint8> pixels;
            std::vector<juce::uint8> row;
        };

    }

    std::optional<Header> readHeader (const void* data, size_t size)
    {
        if (data == nullptr)
            return std::nullopt;

        const auto* bytes = static_cast<const juce::uint8*> (data);

        // PNG is tried first; anything without the PNG signature and IHDR is read as JPEG.
        if (auto png = readPngHeader (bytes, size))
            return png;

        return readJpegHeader (bytes, size);
    }

    juce::Image decode (const void* data, size_t size)
    {
        if (size > maxBytes)
            return {};

        const auto header = readHeader (data, size);

        // The declared size is checked before any decoder is made, so no pixel memory is sized
        // from an out-of-bounds header.
        if (! header.has_value() || ! isWithinBounds (header->width, header->height))
            return {};

        const auto* bytes = static_cast<const juce::uint8*> (data);
        // Each decoder lives only for this call, and its destructor releases the library state
        // whether decode returned normally or after a jump.
        const auto image =
            header->format == Format::png ? PngDecoder (bytes, size).decode() : JpegDecoder (bytes, size).decode();

        // An empty image from a failure, or a JPEG whose decoded size differs from its first frame
        // header, does not match and is refused.
        if (image.getWidth() != header->width || image.getHeight() != header->height)
            return {};

        return image;
    }

    juce::Image decode (const juce::MemoryBlock& data)
    {
        return decode (data.getData(), data.getSize());
    }

    juce::Image load (const juce::File& file)
    {
        // Only a regular file of at most maxBytes is read, the same limit decode applies.
        const auto data = readRegularFile (file, (juce::int64) maxBytes);
        return data.has_value() ? decode (*data) : juce::Image();
    }
}
