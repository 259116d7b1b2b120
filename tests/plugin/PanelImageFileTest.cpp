// Image files of the panel: the sizes their headers declare, the limits that
// refuse a picture before anything is decoded, and damaged files, which are
// refused, never a crash.

#include "GifTestSupport.h"
#include "GuiTestSupport.h"
#include "PanelImageFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace PanelImageFile;

// A PNG signature and header chunk declaring a picture of the given size (no pixels).
std::string pngHeader(juce::uint32 width, juce::uint32 height)
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    for (const juce::uint32 value : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((value >> shift) & 0xff);
    bytes += std::string("\x08\x06\0\0\0", 5);
    bytes += std::string(4, '\0'); // CRC, not checked before the size
    return bytes;
}

juce::MemoryBlock pngOf(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// The bytes of a small PNG with one chunk's byte changed (its CRC left alone).
std::string damagedPng(const char* chunk, size_t offsetInChunkData)
{
    const juce::MemoryBlock png = pngOf(juce::Image(juce::Image::ARGB, 16, 16, true));
    std::string bytes(static_cast<const char*>(png.getData()), png.getSize());
    const size_t at = bytes.find(chunk);
    if (at != std::string::npos && at + 4 + offsetInChunkData < bytes.size())
        bytes[at + 4 + offsetInChunkData] = char(bytes[at + 4 + offsetInChunkData] ^ 0x5a);
    return bytes;
}
} // namespace

TEST(PanelImageFileTest, ImageFilesAreReadWithinTheirLimits)
{
    const juce::MemoryBlock png = pngOf(juce::Image(juce::Image::ARGB, 7, 3, true));
    const juce::Image image = loadImageFile(png.getData(), png.getSize());
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 7);
    EXPECT_EQ(image.getHeight(), 3);

    // Fewer than five bytes, and bytes that are no image.
    EXPECT_FALSE(loadImageFile(png.getData(), 4).isValid());
    EXPECT_FALSE(loadImageFile("GIF89", 5).isValid());
    EXPECT_FALSE(loadImageFile("hello world", 11).isValid());

    // A header that declares more pixels than a picture may have, a side of
    // 0 or one longer than the renderer can scale, is refused before
    // anything is allocated.
    for (const auto& [width, height] : { std::pair<juce::uint32, juce::uint32> { 1000000, 1000000 },
                                         { 4097, 4096 },
                                         { 1, 4096 * 4096 + 1 },
                                         { 0xffffffff, 1 },
                                         { 1, juce::uint32(kMaxImageSide) + 1 },
                                         { 0, 100 } })
    {
        const std::string header = pngHeader(width, height);
        int w = 0, h = 0;
        ASSERT_TRUE(readImageSize(header.data(), header.size(), w, h));
        EXPECT_FALSE(loadImageFile(header.data(), header.size()).isValid()) << width << " x " << height;
    }
    // The size itself is read as declared, either side as long as it is.
    for (const auto& [width, height] : { std::pair<int, int> { 640, 480 }, { 130, 16640 }, { 65536, 256 } })
    {
        const std::string header = pngHeader(juce::uint32(width), juce::uint32(height));
        int w = 0, h = 0;
        ASSERT_TRUE(readImageSize(header.data(), header.size(), w, h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }
    // Within its own limits, an image may still be beyond what a caller has left.
    EXPECT_FALSE(loadImageFile(png.getData(), png.getSize(), 20).isValid());
}

TEST(PanelImageFileTest, EitherSideMayBeLongWithinThePixelBound)
{
    // 20,000 x 2 as JPEG, 2 x 20,000 as PNG.
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream(juce::Image(juce::Image::RGB, 20000, 2, true), jpeg);
    const juce::MemoryBlock png = pngOf(juce::Image(juce::Image::RGB, 2, 20000, true));
    for (const auto& file : { png, jpeg.getMemoryBlock() })
    {
        const juce::Image image = loadImageFile(file.getData(), file.getSize());
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth() * image.getHeight(), 40000);
        EXPECT_EQ(juce::jmax(image.getWidth(), image.getHeight()), 20000);
    }
}

TEST(PanelImageFileTest, GifAndJpegSizesAreFoundWhereTheirReadersFindThem)
{
    // GIF: the first image descriptor after an extension, not the screen size.
    std::string gif("GIF89a\x10\x00\x10\x00\x00\x00\x00", 13);
    gif += std::string("!\xf9\x04\x00\x00\x00\x00\x00", 8);
    gif += std::string(",\x00\x00\x00\x00\x40\x01\x20\x03\x00", 10);
    int w = 0, h = 0;
    ASSERT_TRUE(readImageSize(gif.data(), gif.size(), w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 800);

    // JPEG: the first frame header, past other segments.
    std::string jpeg("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x0b\x08\x01\x2c\x02\x58\x01\x01\x11\x00", 21);
    ASSERT_TRUE(readImageSize(jpeg.data(), jpeg.size(), w, h));
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 300);
    const std::string scanFirst("\xff\xd8\xff\xda\x00\x02\xff\xc0\x00\x0b\x08\x01\x2c\x02\x58", 15);
    EXPECT_FALSE(readImageSize(scanFirst.data(), scanFirst.size(), w, h));
}

TEST(PanelImageFileTest, DamagedFilesAreRefused)
{
    // A corrupt header, corrupt pixel data, and a file cut short: libpng
    // reports each as an error, which ends the read.
    for (const std::string& bytes : { damagedPng("IHDR", 9), damagedPng("IDAT", 0), damagedPng("IDAT", 6) })
        EXPECT_FALSE(loadImageFile(bytes.data(), bytes.size()).isValid());
    const juce::MemoryBlock png = pngOf(juce::Image(juce::Image::ARGB, 16, 16, true));
    EXPECT_FALSE(loadImageFile(png.getData(), png.getSize() / 2).isValid());

    // A JPEG that is only its markers.
    const std::string jpeg("\xff\xd8\xff\xc0\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\xff\xd9", 27);
    EXPECT_FALSE(loadImageFile(jpeg.data(), jpeg.size()).isValid());
}

TEST(PanelImageFileTest, PicturesKeepTheirPixelsAndTransparency)
{
    juce::Image picture(juce::Image::ARGB, 3, 2, true);
    picture.setPixelAt(0, 0, juce::Colour(0xffff0000));
    picture.setPixelAt(2, 1, juce::Colour(0x800000ff));
    const juce::MemoryBlock png = pngOf(picture);
    const juce::Image read = loadImageFile(png.getData(), png.getSize());
    ASSERT_TRUE(read.isValid());
    EXPECT_TRUE(read.hasAlphaChannel());
    EXPECT_EQ(read.getPixelAt(0, 0).getARGB(), 0xffff0000u);
    EXPECT_EQ(read.getPixelAt(1, 0).getAlpha(), 0);
    EXPECT_EQ(read.getPixelAt(2, 1).getAlpha(), 0x80);

    juce::Image opaque(juce::Image::RGB, 4, 4, true);
    opaque.setPixelAt(3, 3, juce::Colour(0xff00ff00));
    const juce::MemoryBlock rgb = pngOf(opaque);
    const juce::Image readRgb = loadImageFile(rgb.getData(), rgb.getSize());
    ASSERT_TRUE(readRgb.isValid());
    EXPECT_FALSE(readRgb.hasAlphaChannel());
    EXPECT_EQ(readRgb.getPixelAt(3, 3).getARGB(), 0xff00ff00u);

    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat jpegFormat;
    jpegFormat.setQuality(1.0f);
    jpegFormat.writeImageToStream(juce::Image(juce::Image::RGB, 24, 8, true), jpeg);
    const juce::Image readJpeg = loadImageFile(jpeg.getData(), jpeg.getDataSize());
    ASSERT_TRUE(readJpeg.isValid());
    EXPECT_EQ(readJpeg.getWidth(), 24);
    EXPECT_EQ(readJpeg.getHeight(), 8);
    EXPECT_LT(readJpeg.getPixelAt(5, 5).getBrightness(), 0.05f);
}

namespace
{
// A picture of six colours whose rows all differ, with every fifth pixel on
// a diagonal cleared when `transparent`.
juce::Image gifPicture(bool transparent)
{
    const juce::uint32 colours[] = { 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff, 0xff000000, 0xff808040 };
    juce::Image picture(juce::Image::ARGB, 13, 11, true, juce::SoftwareImageType());
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (!transparent || (x + y) % 5 != 0)
                picture.setPixelAt(x, y, juce::Colour(colours[(x + 2 * y) % 6]));
    return picture;
}
} // namespace

TEST(PanelImageFileTest, GifPicturesAreReadPixelForPixelFromTheirFirstImage)
{
    const struct
    {
        const char* description;
        bool transparent;
        bool interlaced;
        bool animated;
    } cases[] = {
        { "plain", false, false, false },
        { "transparent", true, false, false },
        { "interlaced", false, true, false },
        { "animated", true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.description);
        const juce::Image picture = gifPicture(c.transparent);
        std::vector<juce::Image> frames { picture };
        if (c.animated)
        {
            // Later frames of another size and colour are not read.
            frames.push_back(guitest::filledImage(13, 11, juce::Colours::orange));
            frames.push_back(guitest::filledImage(5, 5, juce::Colours::cyan));
        }
        const juce::MemoryBlock gif = guitest::gifOf(frames, c.interlaced);
        ASSERT_GT(gif.getSize(), 0u);
        const juce::Image read = loadImageFile(gif.getData(), gif.getSize());
        ASSERT_TRUE(read.isValid());
        EXPECT_EQ(read.getWidth(), 13);
        EXPECT_EQ(read.getHeight(), 11);
        EXPECT_EQ(read.hasAlphaChannel(), c.transparent);
        EXPECT_EQ(guitest::countDifferentPixels(read.convertedToFormat(juce::Image::ARGB), picture), 0);
    }
}

TEST(PanelImageFileTest, DamagedOrOversizedGifsAreRefused)
{
    const juce::MemoryBlock gif = guitest::gifOf({ gifPicture(true) });
    ASSERT_TRUE(loadImageFile(gif.getData(), gif.getSize()).isValid());
    // Cut short in its header, its colour table, its image description and its pixels.
    for (const size_t length : { size_t(10), size_t(20), size_t(40), gif.getSize() / 2, gif.getSize() - 2 })
        EXPECT_FALSE(loadImageFile(gif.getData(), length).isValid()) << length;

    // A first image of more pixels than a picture may have, and one of no
    // pixels, declared with nothing after them.
    for (const auto& [width, height] : { std::pair<int, int> { 4097, 4096 }, { 0, 16 }, { 65535, 65535 } })
    {
        std::string header("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13);
        header += std::string(6, '\0');
        header += std::string(",\0\0\0\0", 5);
        for (const int side : { width, height })
            header += { char(side & 0xff), char(side >> 8) };
        header += std::string("\0\x02", 2);
        int w = 0, h = 0;
        ASSERT_TRUE(readImageSize(header.data(), header.size(), w, h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_FALSE(loadImageFile(header.data(), header.size()).isValid()) << width << " x " << height;
    }

    // The global colour table's flag cleared: its bytes read as blocks of
    // no known kind.
    fixtures::GifFile file;
    file.palette = { 0xff0000, 0x00ff00 };
    file.width = file.height = 2;
    file.images.push_back({ 0, 0, 2, 2, { 0, 1, 1, 0 } });
    std::vector<uint8_t> bytes = fixtures::writeGif(file);
    ASSERT_GT(bytes.size(), 13u);
    bytes[10] = 0;
    EXPECT_FALSE(loadImageFile(bytes.data(), bytes.size()).isValid());
}
