#pragma once
// GIF files written with giflib's encoder, for the panel's tests and the
// layout fuzzer's seeds: images of palette indices on a logical screen, with
// a global colour table, optional transparency and interlacing, and several
// images for an animation. Header only: its users link giflib themselves.
//
//   fixtures::GifFile gif;
//   gif.width = gif.height = 2;
//   gif.palette = { 0xff0000, 0x0000ff };
//   gif.images.push_back({ 0, 0, 2, 2, { 0, 1, 1, 0 } });
//   std::vector<uint8_t> bytes = fixtures::writeGif(gif);

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace fixtures
{
struct GifImage
{
    int left = 0, top = 0, width = 0, height = 0;
    // width * height palette indices, row by row from the top.
    std::vector<uint8_t> indices;
    // Written in a graphic control extension before the image; -1: none.
    int transparentIndex = -1;
    bool interlaced = false;
};

struct GifFile
{
    int width = 0, height = 0;
    // The global colour table, 0xRRGGBB each, at most 256 (padded with black
    // to a power of two).
    std::vector<uint32_t> palette;
    std::vector<GifImage> images;
};

namespace gifdetail
{
inline int append(GifFileType* gif, const GifByteType* data, int length)
{
    auto& out = *static_cast<std::vector<uint8_t>*>(gif->UserData);
    out.insert(out.end(), data, data + length);
    return length;
}

inline bool putImage(GifFileType* gif, const GifImage& image, bool animated)
{
    if (image.transparentIndex >= 0 || animated)
    {
        // Flags (bit 0: the index counts), a delay of 10 hundredths, the index.
        GifByteType control[4] = { GifByteType(image.transparentIndex >= 0 ? 1 : 0), GifByteType(animated ? 10 : 0),
                                   0, GifByteType(image.transparentIndex >= 0 ? image.transparentIndex : 0) };
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR)
            return false;
    }
    if (EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlaced, nullptr)
        == GIF_ERROR)
        return false;
    std::vector<int> rows;
    if (image.interlaced)
    {
        const int firstRow[] = { 0, 4, 2, 1 };
        const int rowStep[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass)
            for (int y = firstRow[pass]; y < image.height; y += rowStep[pass])
                rows.push_back(y);
    }
    else
    {
        for (int y = 0; y < image.height; ++y)
            rows.push_back(y);
    }
    std::vector<GifPixelType> line(size_t(image.width));
    for (const int y : rows)
    {
        for (int x = 0; x < image.width; ++x)
            line[size_t(x)] = image.indices[size_t(y) * size_t(image.width) + size_t(x)];
        if (EGifPutLine(gif, line.data(), image.width) == GIF_ERROR)
            return false;
    }
    return true;
}
} // namespace gifdetail

// The file's bytes; empty when giflib refuses the description.
inline std::vector<uint8_t> writeGif(const GifFile& file)
{
    std::vector<uint8_t> out;
    int size = 2;
    while (size < int(file.palette.size()) && size < 256)
        size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (map == nullptr)
        return {};
    for (int i = 0; i < size; ++i)
    {
        const uint32_t rgb = i < int(file.palette.size()) ? file.palette[size_t(i)] : 0;
        map->Colors[i] = { GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb) };
    }

    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifdetail::append, &error);
    if (gif == nullptr)
    {
        GifFreeMapObject(map);
        return {};
    }
    EGifSetGifVersion(gif, true);
    const bool animated = file.images.size() > 1;
    bool written = EGifPutScreenDesc(gif, file.width, file.height, 8, 0, map) != GIF_ERROR;
    GifFreeMapObject(map);
    if (written && animated)
    {
        // Loop for ever, as animations usually say.
        GifByteType loop[3] = { 1, 0, 0 };
        written = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR
                  && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_ERROR
                  && EGifPutExtensionBlock(gif, 3, loop) != GIF_ERROR && EGifPutExtensionTrailer(gif) != GIF_ERROR;
    }
    for (const GifImage& image : file.images)
        written = written && gifdetail::putImage(gif, image, animated);
    if (EGifCloseFile(gif, &error) == GIF_ERROR || !written)
        return {};
    return out;
}
} // namespace fixtures
