// The decoder, IWICBitmapDecoder: one frame, the picture read at
// Initialize. Its state is the picture alone, set once under its own lock;
// the frames it hands out share the picture, which never changes after.
#include <mutex>

#include "com.h"
#include "guids.h"
#include "module.h"
#include "objects.h"

namespace {

// The factory of the system's WIC, for the decoder's own description.
constexpr CLSID imaging_factory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

// An object starts with no picture: Initialize must succeed once before GetFrameCount or GetFrame
// will answer, while QueryCapability is refused from then on. The container format, the
// description and the refusals of palette, preview, thumbnail and metadata do not depend on that
// state. The live_object base counts the decoder, so DllCanUnloadNow keeps the DLL loaded while it
// exists.
class decoder final : public com_object<IWICBitmapDecoder>, live_object {
public:
    // Every MDA and MDP file it is given, by its magic.
    HRESULT STDMETHODCALLTYPE QueryCapability(IStream* stream, DWORD* capability) override {
        if (stream == nullptr || capability == nullptr)
            return E_INVALIDARG;
        *capability = 0;
        if (the_picture() != nullptr)
            return WINCODEC_ERR_WRONGSTATE;
        return guarded([&] {
            bool magic = false;
            // A stream that is read but lacks the magic is no error: the call succeeds with the
            // capability left at 0.
            const HRESULT hr = stream_has_magic(stream, &magic);
            if (SUCCEEDED(hr) && magic)
                *capability = WICBitmapDecoderCapabilityCanDecodeAllImages | WICBitmapDecoderCapabilityCanDecodeSomeImages;
            return hr;
        });
    }
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, WICDecodeOptions) override {
        if (stream == nullptr)
            return E_INVALIDARG;
        return guarded([&] {
            // Held for the whole read, so a second Initialize on another thread waits, then finds
            // the picture set and is refused. If the read throws, unwinding releases the lock
            // before guarded turns the exception into an HRESULT.
            const std::lock_guard<std::mutex> hold(lock);
            if (picture != nullptr)
                return WINCODEC_ERR_WRONGSTATE;
            // Read into a local object and published only on success: a failed read leaves the
            // member null, so Initialize may be tried again.
            auto read = std::make_shared<wic_picture>();
            const HRESULT hr = read_picture(stream, read.get());
            if (SUCCEEDED(hr))
                picture = std::move(read);
            return hr;
        });
    }
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override {
        if (format == nullptr)
            return E_INVALIDARG;
        *format = container_format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** info) override {
        if (info == nullptr)
            return E_INVALIDARG;
        *info = nullptr;
        IWICImagingFactory* factory = nullptr;
        HRESULT hr = CoCreateInstance(imaging_factory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                      reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        IWICComponentInfo* component = nullptr;
        hr = factory->CreateComponentInfo(decoder_class, &component);
        // The factory is released before the result is tested, so neither outcome leaks it.
        factory->Release();
        if (FAILED(hr))
            return hr;
        // On success the caller gets a reference of its own, which outlives the release of
        // `component` below.
        hr = component->QueryInterface(__uuidof(IWICBitmapDecoderInfo), reinterpret_cast<void**>(info));
        component->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override {
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
        return none_of(reader, WINCODEC_ERR_UNSUPPORTEDOPERATION);
    }
    HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** preview) override {
        return none_of(preview, WINCODEC_ERR_UNSUPPORTEDOPERATION);
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* count) override {
        return no_colour_contexts(count);
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
        return none_of(thumbnail, WINCODEC_ERR_CODECNOTHUMBNAIL);
    }
    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override {
        if (count == nullptr)
            return E_INVALIDARG;
        *count = 0;
        if (the_picture() == nullptr)
            return WINCODEC_ERR_NOTINITIALIZED;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
        if (frame == nullptr)
            return E_INVALIDARG;
        *frame = nullptr;
        // This copy passes to the frame, which keeps the picture alive even after the decoder is
        // gone.
        std::shared_ptr<const wic_picture> p = the_picture();
        if (p == nullptr)
            return WINCODEC_ERR_NOTINITIALIZED;
        if (index != 0)
            return WINCODEC_ERR_FRAMEMISSING;
        return new_frame(std::move(p), frame);
    }

private:
    // Copies the pointer under the lock, since Initialize may be assigning it on another thread.
    // The mutex is not recursive, so code that already holds it must not call this.
    std::shared_ptr<const wic_picture> the_picture() {
        const std::lock_guard<std::mutex> hold(lock);
        return picture;
    }

    std::mutex lock;
    std::shared_ptr<const wic_picture> picture; // null until Initialize has read one
};

} // namespace

// The new object starts with one reference and QueryInterface adds the caller's, so Release takes
// the count from 2 to 1. For an interface it does not have, the count goes from 1 to 0 and the
// decoder is deleted here.
HRESULT new_decoder(REFIID iid, void** out) {
    return guarded([&] {
        decoder* d = new decoder;
        const HRESULT hr = d->QueryInterface(iid, out);
        d->Release();
        return hr;
    });
}
