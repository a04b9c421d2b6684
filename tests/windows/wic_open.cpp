// Opens pictures as any Windows program does, through the system's WIC:
// the imaging factory from CoCreateInstance, the decoder it finds for a
// file by its registered patterns, and WIC's own format converter to 8-bit
// grey. Never names the decoder's DLL. Checked under Wine by
// tests/check_wic.sh, and timed by bench/wic.
//
//   wic_open file PATH OUT      CreateDecoderFromFilename; the frame in OUT
//   wic_open stream PATH OUT    CreateDecoderFromStream over the file, and
//                               how far into it the decoder read
//   wic_open list               every decoder WIC enumerates
//   wic_open details PATH       the decoder's answers to every call, and
//                               the DLL unloaded once all is released
//   wic_open threads PATH...    each file decoded in several threads at
//                               once, every time with the same pixels
//
// file and stream print one line: "ok WIDTHxHEIGHT", or the error's name,
// then "read N" (stream) and "peak KiB" (the process's peak working set).
// OUT is a PBM (P4, a set bit black) when every grey is 0 or 255, else a
// PGM; "none" writes nothing. details and threads print a line a check,
// "ok" or "FAILED", and end with 1 when any failed.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>
#include <wincodec.h>

#include "com.h"

namespace {

// Plain int, since check is called from the main thread alone: the workers in threads count into
// an atomic of their own and are joined before the result is checked. details and threads turn a
// count above 0 into exit status 1.
int failures = 0;

// Prints the outcome and carries on, so one run shows each failing case and not just the first.
// !ok adds 1 for a failure and 0 otherwise.
void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    failures += !ok;
}

// Looks the code up in a fixed table and falls back to hexadecimal, so a result that is not listed
// still prints something exact: E_NOTIMPL comes out as "0x80004001". The names go into the printed
// lines, so renaming one changes the program's output.
std::string error_name(HRESULT hr) {
    static const struct {
        HRESULT code;
        const char* name;
    } names[] = {
        {S_OK, "S_OK"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {HRESULT_FROM_WIN32(ERROR_BAD_ENVIRONMENT), "ERROR_BAD_ENVIRONMENT"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
        {WINCODEC_ERR_BADHEADER, "WINCODEC_ERR_BADHEADER"},
        {WINCODEC_ERR_BADIMAGE, "WINCODEC_ERR_BADIMAGE"},
        {WINCODEC_ERR_CODECNOTHUMBNAIL, "WINCODEC_ERR_CODECNOTHUMBNAIL"},
        {WINCODEC_ERR_COMPONENTNOTFOUND, "WINCODEC_ERR_COMPONENTNOTFOUND"},
        {WINCODEC_ERR_FRAMEMISSING, "WINCODEC_ERR_FRAMEMISSING"},
        {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "WINCODEC_ERR_IMAGESIZEOUTOFRANGE"},
        {WINCODEC_ERR_INSUFFICIENTBUFFER, "WINCODEC_ERR_INSUFFICIENTBUFFER"},
        {WINCODEC_ERR_PALETTEUNAVAILABLE, "WINCODEC_ERR_PALETTEUNAVAILABLE"},
        {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "WINCODEC_ERR_UNKNOWNIMAGEFORMAT"},
        {WINCODEC_ERR_UNSUPPORTEDOPERATION, "WINCODEC_ERR_UNSUPPORTEDOPERATION"},
        {WINCODEC_ERR_WRONGSTATE, "WINCODEC_ERR_WRONGSTATE"},
    };
    for (const auto& n : names)
        if (n.code == hr)
            return n.name;
    // "0x", eight digits and the terminator take 11 of the 16 bytes; unsigned long has 32 bits on
    // Windows.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// The length of -1 makes the first call count the terminator too: "a.mda" gives 6, the second call
// fills 6 characters, and the resize drops the last to leave 5. When the conversion fails n is 0,
// the one placeholder character is dropped instead, and the result is empty.
std::wstring wide(const char* s) {
    const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

// Works as wide does, but writes UTF-8 while wide reads the system's ANSI code page. Going through
// both keeps ASCII text such as a GUID intact; other characters need not survive.
std::string narrow(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

std::string guid_text(const GUID& g) {
    // A GUID in text is 38 characters with its braces and hyphens, 39 with the terminator, so 40
    // is enough.
    wchar_t text[40];
    StringFromGUID2(g, text, 40);
    return narrow(text);
}

// A string that WIC hands out through a (size, buffer, actual) call.
template <typename Info, typename Get>
std::string wic_string(Info* info, Get get) {
    // The first call passes no buffer and only asks for the length, which includes the terminator.
    // Zero is turned away here, so the w.size() - 1 below cannot wrap around.
    UINT n = 0;
    if (FAILED((info->*get)(0, nullptr, &n)) || n == 0)
        return "";
    std::wstring w(n, L'\0');
    if (FAILED((info->*get)(n, w.data(), &n)))
        return "";
    w.resize(w.size() - 1);
    return narrow(w);
}

// Ends the whole process with status 2 when WIC is not there, so callers use the pointer without a
// test. The caller owns the reference and releases it.
IWICImagingFactory* new_factory() {
    IWICImagingFactory* factory = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        std::printf("no imaging factory: %s\n", error_name(hr).c_str());
        std::exit(2);
    }
    return factory;
}

// A stream over another that notes the furthest byte read.
class counting_stream final : public com_object<IStream, ISequentialStream> {
public:
    // Takes over the caller's reference: there is no AddRef here, and the destructor releases it.
    // The caller must not release the stream it passed in.
    explicit counting_stream(IStream* s) : inner(s) {}
    ~counting_stream() {
        inner->Release();
    }
    // In bytes from the start of the stream, and it never goes down. A read of 24 bytes at 0, then
    // a seek to 100 and a read of 4, leaves 104, although only 28 bytes were read.
    ULONGLONG furthest = 0;

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* got) override {
        const HRESULT hr = inner->Read(data, size, got);
        // A move of zero from the current position asks where the read ended, which is right for a
        // short read too. The caller gets the result of the read itself; a failing position query
        // only leaves furthest as it was.
        ULARGE_INTEGER at;
        LARGE_INTEGER none{};
        if (SUCCEEDED(inner->Seek(none, STREAM_SEEK_CUR, &at)) && at.QuadPart > furthest)
            furthest = at.QuadPart;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
        return inner->Write(data, size, written);
    }
    // Moving alone does not count: a decoder that seeks to the end to learn the file's size leaves
    // furthest untouched until it reads there.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
        return inner->Seek(move, origin, at);
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        return inner->SetSize(size);
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL; // would read without being counted
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
        return inner->Commit(flags);
    }
    HRESULT STDMETHODCALLTYPE Revert() override {
        return inner->Revert();
    }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER at, ULARGE_INTEGER size, DWORD type) override {
        return inner->LockRegion(at, size, type);
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER at, ULARGE_INTEGER size, DWORD type) override {
        return inner->UnlockRegion(at, size, type);
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
        return inner->Stat(stat, flags);
    }
    // A clone would have a position of its own and its reads would go past this object, so it is
    // refused as CopyTo is. The out pointer is cleared first, as COM expects of a call that fails.
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    // The wrapped stream, with the one reference this object owns. Its position is the only one
    // there is; nothing is buffered here.
    IStream* inner;
};

// A decoded frame: its size and its greys, row after row.
struct grey_picture {
    UINT width = 0;
    UINT height = 0;
    // width * height bytes without padding, so pixel (x, y) is at y * width + x. 0 is black and
    // 255 white.
    std::vector<BYTE> grey;
};

// The first frame of a decoder, through WIC's format converter to 8-bit grey.
HRESULT grey_frame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, grey_picture* out) {
    // Each step below runs only if the one before it succeeded, so hr ends as the first failure,
    // and the releases at the end are reached on either path once there is a frame. On failure out
    // may already hold a size or a buffer, so callers look at it only on success.
    IWICBitmapFrameDecode* frame = nullptr;
    HRESULT hr = decoder->GetFrame(0, &frame);
    if (FAILED(hr))
        return hr;
    IWICFormatConverter* converter = nullptr;
    hr = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame, GUID_WICPixelFormat8bppGray, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(hr))
        hr = converter->GetSize(&out->width, &out->height);
    if (SUCCEEDED(hr)) {
        // One operand is widened before multiplying, so the product is not cut to 32 bits on a
        // 64-bit build. The stride passed below equals the width, which is what keeps the rows
        // free of padding.
        out->grey.resize(static_cast<std::size_t>(out->width) * out->height);
        hr = converter->CopyPixels(nullptr, out->width, static_cast<UINT>(out->grey.size()), out->grey.data());
    }
    // Still null when CreateFormatConverter failed; the frame always exists by this point.
    if (converter != nullptr)
        converter->Release();
    frame->Release();
    return hr;
}

// Chooses the format from the pixels, not from the file: a single grey between 0 and 255 makes the
// whole picture a PGM. The result is false when the file cannot be opened or closed properly.
bool write_picture(const grey_picture& p, const char* name) {
    if (std::strcmp(name, "none") == 0)
        return true;
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr)
        return false;
    bool bilevel = true;
    for (BYTE g : p.grey)
        bilevel = bilevel && (g == 0 || g == 255);
    if (bilevel) {
        std::fprintf(f, "P4\n%u %u\n", p.width, p.height);
        // PBM rows start on a byte boundary: 13 pixels take (13 + 7) / 8 = 2 bytes, and the last 3
        // bits stay 0.
        std::vector<unsigned char> row((p.width + 7) / 8);
        for (UINT y = 0; y < p.height; ++y) {
            // Bits are only ever set below, so without this clearing the black pixels of one row
            // would show in the rows under it.
            std::fill(row.begin(), row.end(), 0);
            // The leftmost pixel is the highest bit: x = 10 goes into byte 1 with 0x80 >> 2 =
            // 0x20. White needs no step, being the 0 the row starts with.
            for (UINT x = 0; x < p.width; ++x)
                if (p.grey[static_cast<std::size_t>(y) * p.width + x] == 0)
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            std::fwrite(row.data(), 1, row.size(), f);
        }
    } else {
        std::fprintf(f, "P5\n%u %u\n255\n", p.width, p.height);
        std::fwrite(p.grey.data(), 1, p.grey.size(), f);
    }
    // Closing writes out what is still buffered, so a disk that fills up at that moment is
    // reported here.
    return std::fclose(f) == 0;
}

// The highest figure since the process started, so it includes what COM and WIC themselves needed,
// not just the picture. 0 means the query failed.
std::size_t peak_kib() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize / 1024 : 0;
}

// file and stream: one picture decoded, written, and the line about it.
int open_one(bool by_stream, const char* path, const char* out) {
    // A picture that cannot be opened or decoded is a result here, not a failure of the program:
    // its error's name is printed and the status is still 0. Status 2 is for an OUT that cannot be
    // written.
    IWICImagingFactory* factory = new_factory();
    IWICBitmapDecoder* decoder = nullptr;
    counting_stream* counted = nullptr;
    // Carried from step to step, each one skipped after a failure, so the line printed at the end
    // names the first thing that went wrong.
    HRESULT hr;
    if (by_stream) {
        IStream* file = nullptr;
        // Others may read the file meanwhile but not write to it, so the bytes cannot change
        // halfway through a decode.
        hr = SHCreateStreamOnFileEx(wide(path).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                    nullptr, &file);
        if (SUCCEEDED(hr)) {
            // The wrapper now owns the reference in file, which is why file is not released in
            // this function.
            counted = new counting_stream(file);
            hr = factory->CreateDecoderFromStream(counted, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
        }
    } else {
        hr = factory->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, &decoder);
    }
    grey_picture picture;
    if (SUCCEEDED(hr))
        hr = grey_frame(factory, decoder, &picture);
    if (SUCCEEDED(hr) && !write_picture(picture, out)) {
        std::printf("cannot write %s\n", out);
        return 2;
    }
    std::string line = SUCCEEDED(hr) ? "ok " + std::to_string(picture.width) + "x" + std::to_string(picture.height)
                                     : error_name(hr);
    // Null when the file itself could not be opened, so such a line has no "read" part. The count
    // is taken after the frame was converted, so it covers the pixel data as well as the header,
    // and before the release below, which may destroy the object.
    if (counted != nullptr)
        line += " read " + std::to_string(counted->furthest);
    std::printf("%s peak %zu\n", line.c_str(), peak_kib());
    if (decoder != nullptr)
        decoder->Release();
    if (counted != nullptr)
        counted->Release();
    factory->Release();
    return 0;
}

// list: each decoder as "name|extensions|MIME types|container".
int list() {
    IWICImagingFactory* factory = new_factory();
    IEnumUnknown* all = nullptr;
    // WICDecoder leaves out encoders, format converters and the other kinds of component.
    HRESULT hr = factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, &all);
    if (FAILED(hr)) {
        std::printf("no enumeration: %s\n", error_name(hr).c_str());
        return 2;
    }
    IUnknown* item = nullptr;
    ULONG got = 0;
    // Asks for one item at a time; at the end Next returns S_FALSE, which ends the loop. Each item
    // comes with a reference that the loop must release.
    while (all->Next(1, &item, &got) == S_OK && got == 1) {
        IWICBitmapDecoderInfo* info = nullptr;
        // The enumerator hands out plain IUnknown pointers. An item that does not offer the
        // decoder interface is passed over without a line.
        if (SUCCEEDED(item->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(&info)))) {
            GUID container{};
            info->GetContainerFormat(&container);
            // The fields are split by "|" because the extensions and MIME types are themselves
            // lists separated by commas.
            std::printf("%s|%s|%s|%s\n", wic_string(info, &IWICBitmapDecoderInfo::GetFriendlyName).c_str(),
                        wic_string(info, &IWICBitmapDecoderInfo::GetFileExtensions).c_str(),
                        wic_string(info, &IWICBitmapDecoderInfo::GetMimeTypes).c_str(), guid_text(container).c_str());
            info->Release();
        }
        item->Release();
    }
    all->Release();
    factory->Release();
    return 0;
}

// The module that holds the class of `clsid`, as the registry names it,
// if it is loaded.
HMODULE loaded_server(const GUID& clsid) {
    // guid_text already brings the braces that the registry key has. The key's default value is
    // the path of the DLL.
    const std::wstring key = L"CLSID\\" + wide(guid_text(clsid).c_str()) + L"\\InprocServer32";
    wchar_t path[MAX_PATH];
    // RegQueryValueW counts in bytes, not characters, so this is sizeof and not MAX_PATH.
    LONG size = sizeof path;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), path, &size) != ERROR_SUCCESS)
        return nullptr;
    // GetModuleHandleW adds no reference to the module. Looking must not keep the DLL loaded, or
    // the unloading check at the end of details could not pass.
    return GetModuleHandleW(path);
}

// details: what the decoder answers to each call, made through the
// objects WIC hands out.
int details(const char* path) {
    // Most checks go on after a failure; only a file that does not open or a missing frame 0 ends
    // the function early, since the rest needs them. The order matters near the end, where objects
    // are released one after another to see when the DLL goes.
    IWICImagingFactory* factory = new_factory();
    IWICBitmapDecoder* decoder = nullptr;
    HRESULT hr = factory->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, &decoder);
    if (FAILED(hr)) {
        std::printf("FAILED: %s not opened: %s\n", path, error_name(hr).c_str());
        return 1;
    }
    GUID container{};
    decoder->GetContainerFormat(&container);
    // Compared as text, so the expected value needs the braces and upper-case digits that
    // StringFromGUID2 writes.
    check(guid_text(container) == "{393E6D93-FB37-4277-A21C-0CC620F6AE3B}", "GetContainerFormat: " + guid_text(container));
    IWICBitmapDecoderInfo* info = nullptr;
    hr = decoder->GetDecoderInfo(&info);
    // Kept beyond this block: the three checks on whether the DLL is loaded all look it up by this
    // class.
    CLSID clsid{};
    if (SUCCEEDED(hr)) {
        info->GetCLSID(&clsid);
        GUID info_container{};
        info->GetContainerFormat(&info_container);
        check(IsEqualGUID(info_container, container) &&
                  wic_string(info, &IWICBitmapDecoderInfo::GetFriendlyName) == "tessly MDA and MDP decoder",
              "GetDecoderInfo: " + wic_string(info, &IWICBitmapDecoderInfo::GetFriendlyName) + ", class " +
                  guid_text(clsid) + ", version " + wic_string(info, &IWICBitmapDecoderInfo::GetVersion) +
                  ", author " + wic_string(info, &IWICBitmapDecoderInfo::GetAuthor));
        info->Release();
    } else {
        check(false, "GetDecoderInfo: " + error_name(hr));
    }
    HMODULE server = loaded_server(clsid);
    check(server != nullptr, "the decoder's DLL, as the registry names it, is loaded");

    UINT count = 0;
    hr = decoder->GetFrameCount(&count);
    check(hr == S_OK && count == 1, "GetFrameCount: " + std::to_string(count));
    // Index 1 is one past the only frame. The pointer must still be null afterwards, so that a
    // caller who ignores the error holds nothing.
    IWICBitmapFrameDecode* none = nullptr;
    hr = decoder->GetFrame(1, &none);
    check(hr == WINCODEC_ERR_FRAMEMISSING && none == nullptr, "GetFrame(1): " + error_name(hr));
    IWICBitmapSource* source = nullptr;
    // A value the decoder would not give by itself: the check wants 0, which shows that the call
    // really wrote the count even though it fails.
    UINT contexts = 7;
    // Calls in a braced list run from left to right, so index 0 is the thumbnail and index 4 the
    // palette, as the check below takes them.
    const HRESULT not_supported[] = {decoder->GetThumbnail(&source), decoder->GetPreview(&source),
                                     decoder->GetMetadataQueryReader(nullptr),
                                     decoder->GetColorContexts(0, nullptr, &contexts), decoder->CopyPalette(nullptr)};
    check(not_supported[0] == WINCODEC_ERR_CODECNOTHUMBNAIL && not_supported[1] == WINCODEC_ERR_UNSUPPORTEDOPERATION &&
              not_supported[2] == WINCODEC_ERR_UNSUPPORTEDOPERATION &&
              not_supported[3] == WINCODEC_ERR_UNSUPPORTEDOPERATION && not_supported[4] == WINCODEC_ERR_PALETTEUNAVAILABLE &&
              contexts == 0,
          "the decoder's thumbnail, preview, metadata, colour contexts and palette: " + error_name(not_supported[0]) +
              ", " + error_name(not_supported[1]) + ", " + error_name(not_supported[2]) + ", " +
              error_name(not_supported[3]) + ", " + error_name(not_supported[4]));

    IWICBitmapFrameDecode* frame = nullptr;
    hr = decoder->GetFrame(0, &frame);
    if (FAILED(hr)) {
        check(false, "GetFrame(0): " + error_name(hr));
        return 1;
    }
    UINT width = 0, height = 0;
    frame->GetSize(&width, &height);
    WICPixelFormatGUID format{};
    frame->GetPixelFormat(&format);
    // No particular resolution is demanded, only a positive one that is the same in both
    // directions, in other words square pixels.
    double dpi_x = 0, dpi_y = 0;
    frame->GetResolution(&dpi_x, &dpi_y);
    check(IsEqualGUID(format, GUID_WICPixelFormat8bppGray) && dpi_x == dpi_y && dpi_x > 0,
          "the frame: " + std::to_string(width) + "x" + std::to_string(height) + ", 8-bit grey " +
              std::to_string(IsEqualGUID(format, GUID_WICPixelFormat8bppGray)) + ", " + std::to_string(dpi_x) + " x " +
              std::to_string(dpi_y) + " dpi");
    // Set back to 7, because the 0 left by the decoder's own call would let this check pass
    // without the frame writing anything.
    contexts = 7;
    const HRESULT frame_not_supported[] = {frame->GetThumbnail(&source), frame->GetMetadataQueryReader(nullptr),
                                           frame->GetColorContexts(0, nullptr, &contexts), frame->CopyPalette(nullptr)};
    check(frame_not_supported[0] == WINCODEC_ERR_CODECNOTHUMBNAIL &&
              frame_not_supported[1] == WINCODEC_ERR_UNSUPPORTEDOPERATION &&
              frame_not_supported[2] == WINCODEC_ERR_UNSUPPORTEDOPERATION &&
              frame_not_supported[3] == WINCODEC_ERR_PALETTEUNAVAILABLE && contexts == 0,
          "the frame's thumbnail, metadata, colour contexts and palette: " + error_name(frame_not_supported[0]) + ", " +
              error_name(frame_not_supported[1]) + ", " + error_name(frame_not_supported[2]) + ", " +
              error_name(frame_not_supported[3]));

    // The whole frame, then rectangles of it at odd places and strides,
    // each compared with the whole.
    std::vector<BYTE> whole(static_cast<std::size_t>(width) * height);
    // This copy is the reference for the rectangles below and for the last read after the decoder
    // is gone.
    hr = frame->CopyPixels(nullptr, width, static_cast<UINT>(whole.size()), whole.data());
    check(hr == S_OK, "CopyPixels of the whole frame: " + error_name(hr));
    // The fixed rectangles reach to column 24 and row 11, so PATH must be a picture of at least 24
    // x 11 pixels. The third one ends exactly in the bottom right corner: in a 720 x 512 frame it
    // starts at 711,509.
    const WICRect rects[] = {{0, 0, static_cast<INT>(width), static_cast<INT>(height)},
                             {3, 1, 13, 5},
                             {static_cast<INT>(width) - 9, static_cast<INT>(height) - 3, 9, 3},
                             {8, 2, 16, 1},
                             {5, 7, 1, 4}};
    for (const WICRect& r : rects) {
        // Five bytes more than a row needs, to show that the decoder steps by the stride and not
        // by the width. For the 13 x 5 rectangle the stride is 18 and the buffer 90 bytes, filled
        // with 0x55 so that a write into a gap is noticed.
        const UINT stride = static_cast<UINT>(r.Width) + 5;
        std::vector<BYTE> part(stride * static_cast<std::size_t>(r.Height), 0x55);
        hr = frame->CopyPixels(&r, stride, static_cast<UINT>(part.size()), part.data());
        bool same = hr == S_OK;
        // Row y of the rectangle at 3,1 starts at y * 18 in part and at (1 + y) * width + 3 in
        // whole. The gap is checked between rows, not after the last one.
        for (INT y = 0; same && y < r.Height; ++y) {
            same = std::memcmp(part.data() + static_cast<std::size_t>(y) * stride,
                               whole.data() + static_cast<std::size_t>(r.Y + y) * width + r.X,
                               static_cast<std::size_t>(r.Width)) == 0;
            // The bytes past each row's pixels are left alone.
            for (UINT x = static_cast<UINT>(r.Width); same && x < stride && y + 1 < r.Height; ++x)
                same = part[static_cast<std::size_t>(y) * stride + x] == 0x55;
        }
        check(same, "CopyPixels of " + std::to_string(r.Width) + "x" + std::to_string(r.Height) + " at " +
                        std::to_string(r.X) + "," + std::to_string(r.Y) + ", stride " + std::to_string(stride) +
                        ": " + error_name(hr));
    }
    // One starts left of the frame, one ends a single column past the right edge (width - 3 + 4 =
    // width + 1), and one starts on the row just below the last.
    const WICRect outside[] = {{-1, 0, 4, 4}, {static_cast<INT>(width) - 3, 0, 4, 1}, {0, static_cast<INT>(height), 1, 1}};
    for (const WICRect& r : outside) {
        // The largest of the three needs 4 rows of stride 8, 32 bytes, so the buffer is never the
        // reason for the refusal.
        BYTE buffer[64];
        hr = frame->CopyPixels(&r, 8, sizeof buffer, buffer);
        check(hr == E_INVALIDARG, "CopyPixels of a rectangle past the frame at " + std::to_string(r.X) + "," +
                                      std::to_string(r.Y) + ": " + error_name(hr));
    }
    // 4 rows at stride 16 need 64 bytes, one more than the buffer below has.
    const WICRect four = {0, 0, 16, 4};
    BYTE small[63];
    hr = frame->CopyPixels(&four, 16, sizeof small, small);
    check(hr == WINCODEC_ERR_INSUFFICIENTBUFFER, "CopyPixels into 63 bytes for 64: " + error_name(hr));
    // Here 63 bytes would do, as 3 * 15 + 16 = 61; what is wrong is the stride, one byte short of
    // 16 pixels, and the error must say so.
    hr = frame->CopyPixels(&four, 15, sizeof small, small);
    check(hr == E_INVALIDARG, "CopyPixels with a stride shorter than a row: " + error_name(hr));

    // A decoder the factory makes for the container: QueryCapability
    // leaves the stream where it was, and a second Initialize is refused.
    IWICBitmapDecoder* fresh = nullptr;
    hr = factory->CreateDecoder(container, nullptr, &fresh);
    if (SUCCEEDED(hr)) {
        IStream* file = nullptr;
        SHCreateStreamOnFileEx(wide(path).c_str(), STGM_READ, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &file);
        // Any position other than 0 would serve: a decoder that rewinds the stream and leaves it
        // there would be seen at 0 instead of 7.
        LARGE_INTEGER seven{};
        seven.QuadPart = 7;
        file->Seek(seven, STREAM_SEEK_SET, nullptr);
        DWORD capability = 0;
        const HRESULT query = fresh->QueryCapability(file, &capability);
        ULARGE_INTEGER at{};
        LARGE_INTEGER zero{};
        file->Seek(zero, STREAM_SEEK_CUR, &at);
        check(query == S_OK && (capability & WICBitmapDecoderCapabilityCanDecodeAllImages) && at.QuadPart == 7,
              "QueryCapability: " + error_name(query) + ", capability " + std::to_string(capability) +
                  ", the stream left at " + std::to_string(at.QuadPart));
        // Initialize reads from the start, wherever the stream stands.
        hr = fresh->Initialize(file, WICDecodeMetadataCacheOnDemand);
        // The same arguments as the call that succeeded, so only the decoder's state can be the
        // cause of the error.
        const HRESULT again = fresh->Initialize(file, WICDecodeMetadataCacheOnDemand);
        check(hr == S_OK && again == WINCODEC_ERR_WRONGSTATE,
              "Initialize from position 7: " + error_name(hr) + ", again: " + error_name(again));
        // Both must be given up here, since an object still held would keep the DLL loaded at the
        // end.
        file->Release();
        fresh->Release();
    } else {
        check(false, "CreateDecoder for the container: " + error_name(hr));
    }

    // Reference counts: the frame alone keeps the DLL; once all is
    // released, COM may unload it.
    decoder->Release();
    // The first 0 is the delay before unloading. Without it COM may keep a DLL used from the
    // multithreaded apartment for minutes, and neither of the two checks on the DLL would mean
    // much.
    CoFreeUnusedLibrariesEx(0, 0);
    check(loaded_server(clsid) != nullptr, "the DLL stays while a frame is held");
    BYTE first[8];
    const WICRect corner = {0, 0, 8, 1};
    hr = frame->CopyPixels(&corner, 8, sizeof first, first);
    check(hr == S_OK && std::memcmp(first, whole.data(), 8) == 0, "the frame works after its decoder is released");
    frame->Release();
    // The factory goes as well, so that this function holds no WIC object when COM is asked again.
    factory->Release();
    CoFreeUnusedLibrariesEx(0, 0);
    // Null could also mean that the registry has no such entry, but the earlier check found the
    // DLL through the same entry, so here it means unloaded.
    check(loaded_server(clsid) == nullptr, "the DLL is unloaded once everything is released");
    return failures == 0 ? 0 : 1;
}

// threads: the files decoded again and again in four threads at once,
// each decoder its own, every result compared with the first.
int threads(int count, char** paths) {
    // One factory serves all the threads. That works without marshalling because main and each
    // worker join the multithreaded apartment.
    IWICImagingFactory* factory = new_factory();
    // Filled by this thread before any worker starts and only read afterwards, so it needs no
    // lock. A file that fails already here ends the run, since there would be nothing to compare
    // with.
    std::vector<grey_picture> first(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        IWICBitmapDecoder* decoder = nullptr;
        HRESULT hr = factory->CreateDecoderFromFilename(wide(paths[i]).c_str(), nullptr, GENERIC_READ,
                                                        WICDecodeMetadataCacheOnDemand, &decoder);
        if (SUCCEEDED(hr)) {
            hr = grey_frame(factory, decoder, &first[static_cast<std::size_t>(i)]);
            decoder->Release();
        }
        if (FAILED(hr)) {
            std::printf("FAILED: %s: %s\n", paths[i], error_name(hr).c_str());
            return 1;
        }
    }
    constexpr int thread_count = 4, rounds = 12;
    std::atomic<int> differ{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < thread_count; ++t)
        workers.emplace_back([&, t] {
            // COM is set up per thread, so each worker enters the apartment itself and leaves it
            // after its last decoder is released.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int round = 0; round < rounds; ++round) {
                // Each thread starts at another file: with 3 files thread 0 takes 0, 1, 2, 0 and
                // thread 1 takes 1, 2, 0, 1. With one file all of them decode the same one at
                // once. main lets no count below 1 through, so the division is sound.
                const int i = (t + round) % count;
                IWICBitmapDecoder* decoder = nullptr;
                grey_picture p;
                HRESULT hr = factory->CreateDecoderFromFilename(wide(paths[i]).c_str(), nullptr, GENERIC_READ,
                                                                WICDecodeMetadataCacheOnDemand, &decoder);
                if (SUCCEEDED(hr)) {
                    hr = grey_frame(factory, decoder, &p);
                    decoder->Release();
                }
                const grey_picture& f = first[static_cast<std::size_t>(i)];
                // A decode that fails counts as different too, so an error that appears only under
                // load is not lost.
                if (FAILED(hr) || p.width != f.width || p.height != f.height || p.grey != f.grey)
                    ++differ;
            }
            CoUninitialize();
        });
    // The workers use first, differ and factory by reference, so all must have ended before the
    // count is read and the factory released.
    for (std::thread& w : workers)
        w.join();
    check(differ == 0, std::to_string(thread_count * rounds) + " decodes of " + std::to_string(count) +
                           " files in " + std::to_string(thread_count) + " threads at once, " +
                           std::to_string(differ.load()) + " different from the first");
    factory->Release();
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::string mode = argc > 1 ? argv[1] : "";
    // 2 stays for a wrong command line, and is also used for a missing factory, a failed
    // enumeration or an unwritable OUT; 1 is left to failed checks, so a script can tell the two
    // apart.
    int status = 2;
    if ((mode == "file" || mode == "stream") && argc == 4)
        status = open_one(mode == "stream", argv[2], argv[3]);
    else if (mode == "list" && argc == 2)
        status = list();
    else if (mode == "details" && argc == 3)
        status = details(argv[2]);
    else if (mode == "threads" && argc > 2)
        status = threads(argc - 2, argv + 2);
    else
        std::fprintf(stderr, "usage: wic_open file|stream PATH OUT | list | details PATH | threads PATH...\n");
    CoUninitialize();
    return status;
}
