#pragma once
// Image files of the player panel (an instrument's background picture, a
// layout's images and the built-in pictures): PNG, JPEG or GIF, read into
// juce::Image the way JUCE's own readers would read them.
//
// PNG and JPEG files are read here with libpng and libjpeg, whose errors end
// a read by jumping back to it. JUCE 7.0.5's readers, built against the
// system's libraries, return from those error handlers, which the libraries
// do not allow for: a damaged file then takes the host down. GIF files are
// read with giflib: JUCE's own GIF reader reads before its buffer on every
// file. Before anything is decoded, the size the file declares is checked, so
// that a damaged header never makes a huge picture.
//
// Message thread only (the libraries' state is per read, but the images are
// the message thread's).

#include <juce_graphics/juce_graphics.h>

namespace PanelImageFile
{
// What a picture may cost is bound by its pixels: a picture of more pixels is
// not decoded. Within that, either side may be as long as the file format
// allows (a knob's film strip of 128 frames of 130 x 130 is 130 x 16,640),
// up to kMaxImageSide: JUCE's renderer holds the positions it scales a picture
// by in 32 bits with 8 bits of fraction, so a longer side would overflow
// them. Only a picture one or two pixels wide can come near it.
constexpr juce::int64 kMaxImagePixels = juce::int64(4096) * 4096;
constexpr int kMaxImageSide = (1 << 23) - 1;

// The width and height the file declares for the picture it holds; false when
// it is no PNG, JPEG or GIF file or declares none. Sizes beyond kMaxImageSide
// may come back as kMaxImageSide + 1.
bool readImageSize(const void* data, size_t size, int& width, int& height);

// The picture: ARGB (premultiplied) when the file has transparency, RGB
// otherwise. A null image for fewer than five bytes, a damaged or unknown
// file, a side of 0 or beyond kMaxImageSide, or more pixels than maxPixels;
// the size the file declares is checked before anything is decoded.
juce::Image loadImageFile(const void* data, size_t size, juce::int64 maxPixels = kMaxImagePixels);
} // namespace PanelImageFile
