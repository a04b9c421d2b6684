// The COM objects: the decoder (decoder.cpp) and its frame (frame.cpp).
#pragma once

#include <memory>

#include <windows.h>
#include <wincodec.h>

#include "picture.h"

// A new decoder, asked for by interface (the class factory's CreateInstance).
HRESULT new_decoder(REFIID iid, void** out);

// A new frame over a picture the decoder read.
HRESULT new_frame(std::shared_ptr<const wic_picture> picture, IWICBitmapFrameDecode** out);

// What the decoder and its frame answer for what an MDA file does not
// hold: metadata, colour contexts, a thumbnail of its own (WIC then makes
// one from the frame), a palette; each with the code WIC documents.
template <typename Object>
HRESULT none_of(Object** out, HRESULT code) {
    if (out != nullptr)
        *out = nullptr;
    return code;
}
inline HRESULT no_colour_contexts(UINT* count) {
    if (count != nullptr)
        *count = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}
