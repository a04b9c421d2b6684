// The decoder's picture: an MDA or MDP file read from a stream with the
// converter's own header reader and decoders, kept one bit a pixel, and
// shown as WIC frames show it: 8W x 2H pixels of 8-bit grey (0 black, 255
// white), every row twice, as the PCW showed the picture's rows (and as
// `tessly -d` and the gdk-pixbuf loader show them). Plain functions; the
// COM objects (decoder.cpp, frame.cpp) call them and own the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <windows.h>
#include <wincodec.h>

struct wic_picture {
    int rows;                        // H, source rows; the frame has 2H
    int bytes_per_row;               // W; the frame is 8W pixels wide
    std::vector<unsigned char> bits; // H rows of W bytes, a set bit black, the first pixel in the high bit
};

// Whether the stream starts with an MDA or MDP magic. Leaves the stream
// where it found it.
HRESULT stream_has_magic(IStream* stream, bool* magic);

// Reads the picture from the start of the stream (WIC leaves a stream
// moved after matching its pattern), no further than the conversion
// reads. Refusals, each an HRESULT:
//   WINCODEC_ERR_UNKNOWNIMAGEFORMAT  no MDA or MDP magic
//   WINCODEC_ERR_BADHEADER           a header the conversion refuses (cut
//                                    short, impossible dimensions)
//   WINCODEC_ERR_IMAGESIZEOUTOFRANGE no rows, or more pixels as shown
//                                    (8W x 2H) than the limit, before the
//                                    body is read
//   WINCODEC_ERR_BADIMAGE            a body cut short or that the
//                                    conversion refuses
//   HRESULT_FROM_WIN32(ERROR_BAD_ENVIRONMENT)  TESSLY_MAX_PIXELS is no number
//   E_OUTOFMEMORY, or the stream's own error
// The limit is TESSLY_MAX_PIXELS, read as the programs read it, else the
// batch limit of 2^26 pixels. Safe from any thread: conversions take
// turns.
HRESULT read_picture(IStream* stream, wic_picture* picture);

// CopyPixels for a frame of the picture: the rectangle `rect` (the whole
// frame when null) as 8-bit grey rows `stride` bytes apart in `buffer` of
// `size` bytes. E_INVALIDARG for a rectangle outside the frame or a stride
// shorter than its rows, WINCODEC_ERR_INSUFFICIENTBUFFER for a buffer too
// small.
HRESULT copy_grey(const wic_picture& picture, const WICRect* rect, UINT stride, UINT size, BYTE* buffer);
