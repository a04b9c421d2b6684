// The picture entries: the header, the conversion and the encoding.
#include "runs.h"

#include <new>

#include "conversion_limits.h"
#include "maplib.h"
#include "pack.h"

// Each entry below that runs a conversion, an encoding or the option scanner takes this lock,
// packs its arguments into a request where a callback needs them, and works over bytes in memory.
// The run_ callbacks leave their results in the shared conv or in the caller's structure, and
// run_caught turns an exception into a refusal and then releases conv. Since conv is shared, an
// entry also reads what it needs from it before the lock goes.
std::mutex conversion_lock;

namespace {

constexpr char no_memory[] = "Not enough memory for conversion.";

struct size_request {
    convert_flags flags;
    std::uint64_t max_pixels;
};

void run_header(void* context, std::FILE* in, std::FILE*) {
    const size_request* r = static_cast<const size_request*>(context);
    check_mda_header(in, r->flags, r->max_pixels);
}

struct decode_request {
    convert_flags flags;
    std::uint64_t max_pixels;
    decoded_picture* picture;
};

// The plane decoded, then packed into rows as a raw PBM holds them.
void run_decode(void* context, std::FILE* in, std::FILE*) {
    // The context must be the decode_request that mda_decode passes, as the cast is unchecked.
    // With 2 bytes per row and 3 rows, the output is 6 bytes for a picture 16 pixels wide: each
    // packed byte takes 8 plane bytes, starting at 8 * x.
    decode_request* r = static_cast<decode_request*>(context);
    decode_mda(in, r->flags, r->max_pixels);
    const std::size_t w = static_cast<std::size_t>(conv.bytes_per_row);
    const std::size_t rows = static_cast<std::size_t>(conv.out_rows);
    std::vector<unsigned char>& out = r->picture->rows;
    out.resize(w * rows); // an eighth of the plane, which fitted
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* px = conv.plane[y];
        unsigned char* packed = out.data() + y * w;
        for (std::size_t x = 0; x < w; ++x)
            packed[x] = static_cast<unsigned char>(pack8(px + 8 * x));
    }
    r->picture->width = static_cast<int>(8 * w);
    r->picture->height = static_cast<int>(rows);
}

struct pixels_request {
    std::uint64_t max_pixels;
    picture_pixels* pixels;
};

// The plane decoded and kept: taken out of the conversion's state before
// the conversion is released, its pixels made Pillow's.
void run_pixels(void* context, std::FILE* in, std::FILE*) {
    const pixels_request* r = static_cast<const pixels_request*>(context);
    picture_pixels* p = r->pixels;
    decode_mda(in, convert_flags{}, r->max_pixels);
    p->plane = conv.plane;
    p->rows = static_cast<std::size_t>(conv.out_rows);
    // Ownership moves here: with conv.plane null, the release in run_caught no longer reaches the
    // plane that the caller now holds.
    conv.plane = nullptr;
    p->width = 8 * conv.bytes_per_row;
    p->height = conv.out_rows;
    // With no rows there is no plane[0] to read.
    if (p->rows == 0)
        return;
    unsigned char* px = p->plane[0];
    // The rows lie one after another in a single block, so one loop from plane[0] covers them all.
    const std::size_t n = static_cast<std::size_t>(p->width) * p->rows;
    // 0 (white) becomes 255, 1 (black) 0.
    for (std::size_t i = 0; i < n; ++i)
        px[i] = static_cast<unsigned char>(px[i] - 1);
}

// Runs `run` over the bytes, the conversion's state released after it,
// whatever happens; std::bad_alloc from inside it is a refusal too.
int run_caught(void (*run)(void*, std::FILE*, std::FILE*), void* context, const unsigned char* data,
               std::size_t size, std::string* message) {
    pm_bytes_result result;
    // Stays -1 when the run throws, so an exception is reported as a refusal. The caller must
    // already hold conversion_lock.
    int status = -1;
    try {
        status = pm_run_on_bytes(run, context, data, size, &result);
    } catch (...) {
        // std::bad_alloc inside the run.
        result.message = no_memory;
    }
    release_conversion();
    conv.input = nullptr;
    if (status != 0)
        *message = pm_message_line(result.message);
    return status;
}

} // namespace

int default_max_pixels(std::uint64_t* max_pixels, std::string* message) {
    *max_pixels = batch_max_pixels;
    // The reader's 1 (variable set) and 0 (default kept) both count as success here.
    return max_pixels_from_environment(max_pixels, message) < 0 ? -1 : 0;
}

int mda_size(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels, int* width,
             int* height, std::string* message) {
    const std::lock_guard<std::mutex> hold(conversion_lock);
    size_request r{flags, max_pixels};
    // The dimensions are read from conv after run_caught has released the conversion, but still
    // under the lock, before another entry can change them.
    const int status = run_caught(run_header, &r, data, size, message);
    *width = 8 * conv.bytes_per_row;
    *height = conv.out_rows;
    return status;
}

int mda_decode(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels,
               decoded_picture* picture, std::string* message) {
    const std::lock_guard<std::mutex> hold(conversion_lock);
    decode_request r{flags, max_pixels, picture};
    const int status = run_caught(run_decode, &r, data, size, message);
    // A refusal may come after the rows were partly filled, so the caller gets an empty picture
    // instead.
    if (status != 0)
        *picture = decoded_picture{};
    return status;
}

int mda_convert(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels,
                std::vector<unsigned char>* pbm, std::string* message) {
    const std::lock_guard<std::mutex> hold(conversion_lock);
    pm_bytes_result result;
    int status = -1;
    try {
        status = convert_mda_bytes(data, size, flags, max_pixels, &result);
    } catch (...) {
        release_conversion();
        result.message = no_memory;
    }
    // The output is swapped in without a copy, and only on success: a refusal leaves *pbm as it
    // was.
    if (status != 0)
        *message = pm_message_line(result.message);
    else
        pbm->swap(result.output);
    return status;
}

int mda_pixels(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, picture_pixels* pixels,
               std::string* message) {
    const std::lock_guard<std::mutex> hold(conversion_lock);
    *pixels = picture_pixels{};
    pixels_request r{max_pixels, pixels};
    const int status = run_caught(run_pixels, &r, data, size, message);
    // Frees a plane already taken from conv, if there is one, and leaves *pixels empty.
    if (status != 0)
        release_pixels(pixels);
    return status;
}

void release_pixels(picture_pixels* pixels) {
    // The count must be the one the plane was taken with. Resetting the structure afterwards keeps
    // the freed pointer from being used again.
    pm_freearray(pixels->plane, pixels->rows);
    *pixels = picture_pixels{};
}

int encode_options(const std::vector<std::string>& options, encode_flags* flags, std::string* message) {
    // The scanner takes a command line: the program's name, then the
    // options.
    std::vector<std::string> words{"tessly-encode"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not grow or change from here on.
    for (std::string& w : words)
        argv.push_back(w.data());
    // The closing null is not counted in the argument count, which comes from words.
    argv.push_back(nullptr);
    const char* infile = nullptr;
    char text[256] = "";
    const std::lock_guard<std::mutex> hold(conversion_lock);
    const int request =
        scan_encode_arguments(static_cast<int>(words.size()), argv.data(), flags, &infile, text, sizeof text);
    // Only a plain request to encode with no file name passes. Any other request, or a word taken
    // as an input file, is refused.
    if (request == encode_run && infile == nullptr)
        return 0;
    *message = request == encode_usage_error ? text : "not an option of tessly-encode";
    return -1;
}

int mda_encode(const unsigned char* data, std::size_t size, const encode_flags& flags, std::uint64_t max_pixels,
               std::vector<unsigned char>* mda, std::string* message) {
    const std::lock_guard<std::mutex> hold(conversion_lock);
    // The limit is shared state, so it is set under the lock and put back to 0 (none) after the
    // run, whether that returned or threw.
    pm_set_max_map_pixels(max_pixels);
    pm_bytes_result result;
    int status = -1;
    try {
        status = encode_pbm_bytes(data, size, flags, &result);
    } catch (...) {
        // std::bad_alloc past the encoder's own catch.
        result.message = "Not enough memory for encoding.";
    }
    pm_set_max_map_pixels(0);
    if (status != 0)
        *message = pm_message_line(result.message);
    else
        mda->swap(result.output);
    return status;
}
