// The picture read with the converter: the header first, refused before
// the body is read when it is hostile or past the limit, then the whole
// conversion, each inside maplib's caught run so that no failure ends the
// host's process. The converter keeps its state in one place, so one
// conversion runs at a time, under a lock.
#include "picture.h"

#include <mutex>
#include <new>
#include <string>

#include "conversion_limits.h"
#include "mda_format.h"
#include "tessly.h"

namespace {

std::mutex converter_lock;

// Bytes asked of the stream at a time, so that memory follows what the
// file holds rather than what its header claims.
constexpr ULONG read_piece = 1 << 16;

// Reads on from the stream's position until `bytes` holds `wanted` bytes
// or the stream ends.
HRESULT read_until(IStream* stream, std::vector<unsigned char>* bytes, std::uint64_t wanted) {
    while (bytes->size() < wanted) {
        const std::uint64_t left = wanted - bytes->size();
        const ULONG piece = left < read_piece ? static_cast<ULONG>(left) : read_piece;
        const std::size_t at = bytes->size();
        bytes->resize(at + piece);
        ULONG got = 0;
        const HRESULT hr = stream->Read(bytes->data() + at, piece, &got);
        bytes->resize(at + (got <= piece ? got : 0));
        if (FAILED(hr))
            return hr;
        if (got == 0 || got > piece)
            break;
    }
    return S_OK;
}

HRESULT seek_to(IStream* stream, std::uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

struct header_request {
    int rows;
    int bytes_per_row;
};

void run_header(void* context, std::FILE* in, std::FILE*) {
    // No limit here: the limit is the caller's, and refused with its own code.
    check_mda_header_shown_double(in, 0);
    header_request* r = static_cast<header_request*>(context);
    r->rows = conv.rows;
    r->bytes_per_row = conv.bytes_per_row;
}

// Eight plane pixels (bytes of 0 or 1, the first leftmost) as one byte, the
// first pixel in the high bit. Loaded as a little-endian word, pixel i is
// bit 8i; the product moves it to bit 63 - i, with no two terms meeting.
inline unsigned char packed(const unsigned char* pixels) {
    std::uint64_t v;
    std::memcpy(&v, pixels, sizeof v);
    return static_cast<unsigned char>((v * 0x8040201008040201u) >> 56);
}

void run_decode(void* context, std::FILE* in, std::FILE*) {
    wic_picture* p = static_cast<wic_picture*>(context);
    decode_mda_shown_double(in, 0);
    // Taken once the body has come, so that memory follows what the file
    // holds, not what its header claims.
    const std::size_t w = static_cast<std::size_t>(p->bytes_per_row);
    try {
        p->bits.resize(static_cast<std::size_t>(p->rows) * w);
    } catch (const std::bad_alloc&) {
        release_conversion();
        pm_error("Not enough memory for conversion.\n");
    }
    for (int y = 0; y < p->rows; ++y) {
        unsigned char* out = p->bits.data() + static_cast<std::size_t>(y) * w;
        for (std::size_t k = 0; k < w; ++k)
            out[k] = packed(conv.plane[y] + 8 * k);
    }
    release_conversion();
}

// A run of the converter over `bytes`, under the lock; returns its status
// and message.
int run_converter(void (*run)(void*, std::FILE*, std::FILE*), void* context, const std::vector<unsigned char>& bytes,
                  std::string* message) {
    const std::lock_guard<std::mutex> hold(converter_lock);
    pm_bytes_result result;
    const int status = pm_run_on_bytes(run, context, bytes.data(), bytes.size(), &result);
    release_conversion();
    conv.input = nullptr;
    *message = result.message;
    return status;
}

bool out_of_memory(const std::string& message) {
    return message.rfind("Not enough memory", 0) == 0 || message.rfind("Out of memory", 0) == 0;
}

} // namespace

HRESULT stream_has_magic(IStream* stream, bool* magic) {
    *magic = false;
    ULARGE_INTEGER at;
    LARGE_INTEGER none;
    none.QuadPart = 0;
    HRESULT hr = stream->Seek(none, STREAM_SEEK_CUR, &at);
    if (FAILED(hr))
        return hr;
    std::vector<unsigned char> start;
    hr = seek_to(stream, 0);
    if (SUCCEEDED(hr))
        hr = read_until(stream, &start, mda_magic_size);
    const HRESULT back = seek_to(stream, at.QuadPart);
    *magic = SUCCEEDED(hr) && start.size() == mda_magic_size && mda_has_magic(start.data());
    return FAILED(hr) ? hr : back;
}

HRESULT read_picture(IStream* stream, wic_picture* picture) {
    std::uint64_t max_pixels = batch_max_pixels;
    std::string message;
    if (max_pixels_from_environment(&max_pixels, &message) < 0)
        return HRESULT_FROM_WIN32(ERROR_BAD_ENVIRONMENT);

    std::vector<unsigned char> bytes;
    HRESULT hr = seek_to(stream, 0);
    if (SUCCEEDED(hr))
        hr = read_until(stream, &bytes, mda_body_offset);
    if (FAILED(hr))
        return hr;
    if (bytes.size() < mda_magic_size || !mda_has_magic(bytes.data()))
        return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    header_request header{0, 0};
    if (run_converter(run_header, &header, bytes, &message) != 0)
        return out_of_memory(message) ? E_OUTOFMEMORY : WINCODEC_ERR_BADHEADER;
    // The frame's pixels: 8W x 2H, at most 262,136 x 65,534.
    const std::uint64_t shown = 8 * static_cast<std::uint64_t>(header.bytes_per_row) * 2 *
                                static_cast<std::uint64_t>(header.rows);
    if (header.rows == 0 || (max_pixels != 0 && shown > max_pixels))
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;

    hr = read_until(stream, &bytes, mda_most_bytes_read(header.rows, header.bytes_per_row));
    if (FAILED(hr))
        return hr;
    picture->rows = header.rows;
    picture->bytes_per_row = header.bytes_per_row;
    if (run_converter(run_decode, picture, bytes, &message) != 0)
        return out_of_memory(message) ? E_OUTOFMEMORY : WINCODEC_ERR_BADIMAGE;
    return S_OK;
}
