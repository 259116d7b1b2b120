/*
 * Decodes PNG, JPEG and GIF bytes held in memory into JUCE software images with libpng, libjpeg
 * and giflib, and refuses oversized pictures twice. loadImageFile first reads the size each format
 * declares in its header (readImageSize) and rejects anything over kMaxImageSide on a side or over
 * maxPixels in area. The chosen decoder then checks the size again on the library's own parse
 * before it allocates pixels. Each decoder turns library errors into an empty image, through
 * setjmp/longjmp or error returns, and converts its rows into JUCE's pixel layout, premultiplying
 * alpha and setting the originalImageHadAlpha property.
 */
#include "PanelImageFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace PanelImageFile
{
namespace
{
// ---- Declared sizes -----------------------------------------------------------------

int readBigEndian16(const juce::uint8* p)
{
    // Two bytes, most significant first: the bytes 0x01 0x2c give 300.
    return (p[0] << 8) | p[1];
}

// IHDR follows the 8-byte signature and the chunk's 4-byte length, so its type sits at 12, the
// width at 16 and the height at 20, which needs at least 24 bytes.
bool readPngSize(const juce::uint8* d, size_t size, int& width, int& height)
{
    // libpng insists on the header chunk first.
    if (size < 24 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return false;
    // Beyond the limit any size will do: it is refused.
    constexpr juce::uint32 tooLarge = juce::uint32(kMaxImageSide) + 1;
    // Clamping before the int cast keeps a value such as 0xffffffff from turning negative; it
    // becomes kMaxImageSide + 1, which loadImageFile refuses.
    width = int(std::min(juce::ByteOrder::bigEndianInt(d + 16), tooLarge));
    height = int(std::min(juce::ByteOrder::bigEndianInt(d + 20), tooLarge));
    return true;
}

// The first frame header before the first scan, as libjpeg looks for it.
bool readJpegSize(const juce::uint8* d, size_t size, int& width, int& height)
{
    // Starts past the 2-byte start marker. Each turn skips to the next 0xff, skips any fill bytes,
    // and reads the marker code.
    size_t p = 2;
    for (;;)
    {
        while (p < size && d[p] != 0xff)
            ++p;
        while (p < size && d[p] == 0xff)
            ++p;
        if (p >= size)
            return false;
        const juce::uint8 marker = d[p++];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue; // no length
        if (marker == 0xd9 || marker == 0xda)
            return false; // the end, or a scan, before any frame header
        if (p + 2 > size)
            return false;
        // The segment length counts its own two bytes, so p + length lands on the next marker.
        const size_t length = size_t(readBigEndian16(d + p));
        // Markers 0xc0..0xcf are frame headers, except 0xc4, 0xc8 and 0xcc, which share that
        // range.
        const bool frameHeader = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frameHeader)
        {
            // After the length come a precision byte, then the height and the width, two bytes
            // each, so seven bytes from p must be present.
            if (p + 7 > size)
                return false;
            height = readBigEndian16(d + p + 3);
            width = readBigEndian16(d + p + 5);
            return true;
        }
        // A length below 2 would not move p past the length bytes, so the file is refused.
        if (length < 2)
            return false;
        p += length;
    }
}

// The first image's size, found by walking the blocks before it; readGif checks
// the size giflib finds again.
bool readGifSize(const juce::uint8* d, size_t size, int& width, int& height)
{
    // The 13 bytes cover the signature, the screen's width and height, and its flags, background
    // and aspect bytes.
    if (size < 13 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0))
        return false;
    if (juce::ByteOrder::littleEndianShort(d + 6) == 0 || juce::ByteOrder::littleEndianShort(d + 8) == 0)
        return false;
    size_t p = 13;
    // Bit 7 of the flags says a global colour table follows; its low three bits n give 2^(n+1)
    // entries of 3 bytes, so n = 7 gives 768 bytes.
    if ((d[10] & 0x80) != 0)
        p += size_t(3) * size_t(2 << (d[10] & 7));
    while (p < size)
    {
        const juce::uint8 block = d[p++];
        if (block == ';')
            return false;
        if (block == '!')
        {
            // The extension's type, then data blocks up to an empty one.
            if (p >= size)
                return false;
            ++p;
            // Each data sub-block is a length byte followed by that many bytes; a zero length ends
            // the extension.
            while (p < size && d[p] != 0)
                p += size_t(d[p]) + 1;
            if (p >= size)
                return false;
            ++p;
            continue;
        }
        // Any other byte is passed over one at a time.
        if (block != ',')
            continue;
        if (p + 9 > size)
            return false;
        // The image descriptor holds left and top before width and height, all little-endian.
        width = juce::ByteOrder::littleEndianShort(d + p + 4);
        height = juce::ByteOrder::littleEndianShort(d + p + 6);
        return true;
    }
    return false;
}

bool isPng(const juce::uint8* d, size_t size)
{
    return size >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G';
}

// JUCE takes a file for JPEG only from 24 bytes on.
bool isJpeg(const juce::uint8* d, size_t size)
{
    return size >= 24 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff;
}

bool isGif(const juce::uint8* d, size_t size)
{
    return size >= 4 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F';
}

// ---- PNG --------------------------------------------------------------------------

// Everything a read changes lives in the caller's frame, so that a jump out
// of libpng leaves nothing behind.
struct PngRead
{
    const juce::uint8* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    // The largest width times height accepted, checked once libpng has parsed the header.
    juce::int64 maxPixels = 0;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    // Four bytes per pixel after the transforms in decodePng.
    juce::HeapBlock<juce::uint8> pixels; // RGBA rows
    // One pointer per row into pixels, in the form png_read_image takes.
    juce::HeapBlock<png_bytep> rows;
};

void readPngData(png_structp png, png_bytep out, png_size_t count)
{
    auto& read = *static_cast<PngRead*>(png_get_io_ptr(png));
    // Written as a subtraction so it cannot overflow. A short file raises a libpng error, which
    // jumps back to the setjmp in decodePng.
    if (count > read.size - read.position)
        png_error(png, "file ends early");
    std::memcpy(out, read.data + read.position, count);
    read.position += count;
}

// Replaces libpng's default handler: the message is dropped, and control goes back to the setjmp
// in decodePng, never to the call that failed.
[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

bool decodePng(PngRead& read)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Every png_error below lands here, whether it comes from readPngData, the user limits, the
    // size check or libpng itself. The struct is freed here, and read, owned by readPng, frees its
    // blocks as usual.
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    png_set_read_fn(png, &read, readPngData);
    // png_read_info then refuses a header wider or taller than kMaxImageSide.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    // The product is taken in 64 bits, so two sides at the limit cannot overflow before the
    // compare.
    if (juce::int64(width) * juce::int64(height) > read.maxPixels)
        png_error(png, "too large");

    // The conversions JUCE's reader asks for: 8-bit RGBA rows.
    if (bitDepth == 16)
        png_set_strip_16(png);
    // Palette pictures and grey below 8 bits become 8-bit samples.
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_bytep transparentAlpha = nullptr;
    png_color_16p transparentColour = nullptr;
    int transparentCount = 0;
    // Only the count is used: a non-zero number of transparency entries marks the picture as
    // having alpha.
    png_get_tRNS(png, info, &transparentAlpha, &transparentCount, &transparentColour);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    // Pictures without alpha get 0xff filler after RGB, so every row is width * 4 bytes whatever
    // the source type.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);

    read.width = int(width);
    read.height = int(height);
    read.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentCount != 0;
    // A 100-pixel-wide image takes 400 bytes per row.
    const size_t rowBytes = size_t(width) * 4;
    read.pixels.malloc(rowBytes * height);
    read.rows.malloc(height);
    if (read.pixels == nullptr || read.rows == nullptr)
        png_error(png, "out of memory");
    for (size_t y = 0; y < height; ++y)
        read.rows[y] = read.pixels + rowBytes * y;
    png_read_image(png, read.rows);
    // Reads the chunks after the image data, so a file cut short there also fails the read.
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

juce::Image readPng(const juce::uint8* data, size_t size, juce::int64 maxPixels)
{
    PngRead read;
    read.data = data;
    read.size = size;
    read.maxPixels = maxPixels;
    if (!decodePng(read))
        return {};

    // Pictures with alpha become ARGB; the others become RGB.
    juce::Image image(read.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, read.width, read.height, read.hasAlpha,
                      juce::SoftwareImageType());
    image.getProperties()->set("originalImageHadAlpha", image.hasAlphaChannel());
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < read.height; ++y)
    {
        const juce::uint8* source = read.rows[y];
        juce::uint8* destination = pixels.getLinePointer(y);
        for (int x = 0; x < read.width; ++x, source += 4, destination += pixels.pixelStride)
        {
            if (read.hasAlpha)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*>(destination);
                pixel->setARGB(source[3], source[0], source[1], source[2]);
                // ARGB pixels are stored premultiplied: alpha 128 scales each colour channel by
                // 128/255.
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*>(destination)->setARGB(0, source[0], source[1], source[2]);
            }
        }
    }
    return image;
}

// ---- JPEG -------------------------------------------------------------------------

struct JpegErrors
{
    // The manager comes first, so libjpeg's err pointer, which points at it, can be cast back to
    // the whole struct in jpegError.
    jpeg_error_mgr manager {};
    std::jmp_buf jump {};
};

[[noreturn]] void jpegError(j_common_ptr info)
{
    // Never returns to libjpeg: it jumps to the setjmp in decodeJpeg.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Messages and warnings are dropped instead of being printed.
void jpegMessage(j_common_ptr, int) {}
void jpegOutputMessage(j_common_ptr) {}

// libjpeg's working memory for one picture (the whole-image buffers of a
// progressive file among it); more makes the read fail.
constexpr long kMaxJpegMemory = 256L * 1024 * 1024;

// Everything a read changes lives in the caller's frame (see PngRead).
struct JpegRead
{
    const juce::uint8* data = nullptr;
    size_t size = 0;
    juce::int64 maxPixels = 0;
    jpeg_decompress_struct info {};
    JpegErrors errors;
    int width = 0;
    int height = 0;
    juce::HeapBlock<juce::uint8> pixels; // RGB rows
};

bool decodeJpeg(JpegRead& read)
{
    // The standard manager is installed first and its exit and message hooks are then replaced,
    // before any libjpeg call can fail.
    read.info.err = jpeg_std_error(&read.errors.manager);
    read.errors.manager.error_exit = jpegError;
    read.errors.manager.emit_message = jpegMessage;
    read.errors.manager.output_message = jpegOutputMessage;
    jpeg_create_decompress(&read.info);
    // A libjpeg error in any later call jumps here. The decompressor is destroyed, and read's
    // pixel block is freed by its owner, readJpeg.
    if (setjmp(read.errors.jump) != 0)
    {
        jpeg_destroy_decompress(&read.info);
        return false;
    }

    read.info.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_mem_src(&read.info, read.data, static_cast<unsigned long>(read.size));
    jpeg_read_header(&read.info, TRUE);
    // Asks for RGB output; jpeg_calc_output_dimensions then gives the final size without decoding
    // pixels.
    read.info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&read.info);
    const juce::int64 width = read.info.output_width, height = read.info.output_height;
    // The size is checked on libjpeg's own parse, before any pixels are decoded.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || width * height > read.maxPixels)
    {
        jpeg_destroy_decompress(&read.info);
        return false;
    }
    jpeg_start_decompress(&read.info);
    // The copy below assumes three bytes per pixel, so any other component count is refused.
    if (read.info.output_components != 3)
    {
        jpeg_destroy_decompress(&read.info);
        return false;
    }
    read.width = int(width);
    read.height = int(height);
    read.pixels.malloc(size_t(width) * 3 * size_t(height));
    if (read.pixels == nullptr)
    {
        jpeg_destroy_decompress(&read.info);
        return false;
    }
    while (read.info.output_scanline < read.info.output_height)
    {
        // One scanline per call: row 5, for example, starts at byte 5 * width * 3.
        JSAMPROW row = read.pixels + size_t(read.info.output_scanline) * size_t(width) * 3;
        jpeg_read_scanlines(&read.info, &row, 1);
    }
    jpeg_finish_decompress(&read.info);
    jpeg_destroy_decompress(&read.info);
    return true;
}

juce::Image readJpeg(const juce::uint8* data, size_t size, juce::int64 maxPixels)
{
    JpegRead read;
    read.data = data;
    read.size = size;
    read.maxPixels = maxPixels;
    if (!decodeJpeg(read))
        return {};

    // JPEG carries no alpha, so the image is RGB and the property is false.
    juce::Image image(juce::Image::RGB, read.width, read.height, false, juce::SoftwareImageType());
    image.getProperties()->set("originalImageHadAlpha", false);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < read.height; ++y)
    {
        const juce::uint8* source = read.pixels + size_t(y) * size_t(read.width) * 3;
        juce::uint8* destination = pixels.getLinePointer(y);
        for (int x = 0; x < read.width; ++x, source += 3, destination += pixels.pixelStride)
            reinterpret_cast<juce::PixelRGB*>(destination)->setARGB(0, source[0], source[1], source[2]);
    }
    return image;
}
// ---- GIF --------------------------------------------------------------------------

struct GifSource
{
    const juce::uint8* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

int readGifData(GifFileType* gif, GifByteType* out, int count)
{
    auto& source = *static_cast<GifSource*>(gif->UserData);
    // Copies at most what is left, so at the end of the data it returns fewer bytes than asked; a
    // negative count reads nothing.
    const size_t n = std::min(size_t(std::max(count, 0)), source.size - source.position);
    std::memcpy(out, source.data + source.position, n);
    source.position += n;
    return int(n);
}

struct GifCloser
{
    // Closing through the unique_ptr frees giflib's state on every return from readGif; the error
    // code is not used.
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The first image of the file, as JUCE's reader takes it: the image's own
// size (not the screen's), its own colour table or else the global one, and
// the transparent colour of a graphic control extension before it, which
// makes the picture ARGB. Later images (the frames of an animation) are not
// read.
juce::Image readGif(const juce::uint8* data, size_t size, juce::int64 maxPixels)
{
    GifSource source { data, size, 0 };
    int error = 0;
    // DGifOpen reads the header and the screen descriptor through readGifData.
    const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readGifData, &error));
    if (gif == nullptr)
        return {};

    // -1 means no transparent colour; only a graphic control extension before the first image sets
    // it.
    int transparent = -1;
    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return {};
        // The file ended without any image.
        if (record == TERMINATE_RECORD_TYPE)
            return {};
        if (record == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                return {};
            // Packed flags, delay, transparent index; bit 0 of the flags
            // says whether the index counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                transparent = (block[1] & 0x01) != 0 ? block[4] : -1;
            // The rest of the extension's sub-blocks are read and dropped until giflib returns a
            // null block.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    return {};
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
    }

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return {};
    const GifImageDesc& description = gif->Image;
    const int width = description.Width, height = description.Height;
    // The same limits as in loadImageFile, now applied to the descriptor giflib read.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide
        || juce::int64(width) * height > maxPixels)
        return {};
    // A local table takes precedence over the global one; with neither, the indices have no
    // colours, so the read fails.
    const ColorMapObject* colours = description.ColorMap != nullptr ? description.ColorMap : gif->SColorMap;
    if (colours == nullptr || colours->Colors == nullptr)
        return {};

    // Palette entries as pixels; an index past the table is black.
    juce::PixelARGB palette[256];
    // All 256 entries are filled so that any pixel byte has one: with a 16-entry table, indices
    // 16..255 are opaque black.
    for (int i = 0; i < 256; ++i)
    {
        const GifColorType colour = i < colours->ColorCount ? colours->Colors[i] : GifColorType { 0, 0, 0 };
        // The transparent index gets alpha 0, and premultiplying then zeroes its colour as well.
        palette[i].setARGB(i == transparent ? 0 : 0xff, colour.Red, colour.Green, colour.Blue);
        palette[i].premultiply();
    }

    const bool hasAlpha = transparent >= 0;
    juce::Image image(hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, hasAlpha,
                      juce::SoftwareImageType());
    image.getProperties()->set("originalImageHadAlpha", hasAlpha);
    // One row of palette indices, reused for every row.
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    const auto readRow = [&](int y)
    {
        // A row that fails to read abandons the whole image.
        if (DGifGetLine(gif.get(), line.data(), width) == GIF_ERROR)
            return false;
        juce::uint8* destination = pixels.getLinePointer(y);
        for (int x = 0; x < width; ++x, destination += pixels.pixelStride)
        {
            const juce::PixelARGB& colour = palette[line[size_t(x)]];
            if (hasAlpha)
                *reinterpret_cast<juce::PixelARGB*>(destination) = colour;
            else
                reinterpret_cast<juce::PixelRGB*>(destination)->set(colour);
        }
        return true;
    };

    // For height 10 the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9, so
    // every row is read once.
    if (description.Interlace)
    {
        // Rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then the odd rows.
        constexpr int firstRow[] = { 0, 4, 2, 1 };
        constexpr int rowStep[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass)
            for (int y = firstRow[pass]; y < height; y += rowStep[pass])
                if (!readRow(y))
                    return {};
    }
    else
    {
        for (int y = 0; y < height; ++y)
            if (!readRow(y))
                return {};
    }
    return image;
}
} // namespace

// Chooses the format from its first bytes and reads only the declared size, decoding nothing. It
// returns false when the format is unknown or the header is cut short.
bool readImageSize(const void* data, size_t size, int& width, int& height)
{
    const auto* d = static_cast<const juce::uint8*>(data);
    if (isPng(d, size))
        return readPngSize(d, size, width, height);
    if (size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff)
        return readJpegSize(d, size, width, height);
    if (size >= 3 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F')
        return readGifSize(d, size, width, height);
    return false;
}

juce::Image loadImageFile(const void* data, size_t size, juce::int64 maxPixels)
{
    const auto* d = static_cast<const juce::uint8*>(data);
    // Null data and buffers under five bytes give an empty image.
    if (d == nullptr || size < 5)
        return {};
    int width = 0, height = 0;
    // The declared size is checked first, so a picture that claims too much is refused before any
    // decoder allocates. With maxPixels 4,000,000, for example, a 3000 by 2000 picture (6,000,000
    // pixels) is refused.
    if (!readImageSize(d, size, width, height) || width < 1 || height < 1 || width > kMaxImageSide
        || height > kMaxImageSide || juce::int64(width) * height > maxPixels)
        return {};
    // The dispatch uses the sniff functions, so a JPEG shorter than 24 bytes passes readImageSize
    // but ends in an empty image.
    if (isPng(d, size))
        return readPng(d, size, maxPixels);
    if (isJpeg(d, size))
        return readJpeg(d, size, maxPixels);
    if (isGif(d, size))
        return readGif(d, size, maxPixels);
    return {};
}
} // namespace PanelImageFile
