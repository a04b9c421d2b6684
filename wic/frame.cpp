// The decoder's one frame, IWICBitmapFrameDecode: 8W x 2H pixels of 8-bit
// grey, square at 96 dpi (viewers ignore unequal resolutions, so the PCW's
// tall pixels are given as rows shown twice), over a picture that never
// changes, so that any thread may call it.
#include "com.h"
#include "guids.h"
#include "module.h"
#include "objects.h"

namespace {

class frame final : public com_object<IWICBitmapFrameDecode, IWICBitmapSource>, live_object {
public:
    explicit frame(std::shared_ptr<const wic_picture> p) : picture(std::move(p)) {}

    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
        if (width == nullptr || height == nullptr)
            return E_INVALIDARG;
        *width = 8 * static_cast<UINT>(picture->bytes_per_row);
        *height = 2 * static_cast<UINT>(picture->rows);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
        if (format == nullptr)
            return E_INVALIDARG;
        *format = grey_format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override {
        if (x == nullptr || y == nullptr)
            return E_INVALIDARG;
        *x = 96.0;
        *y = 96.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override {
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override {
        return copy_grey(*picture, rect, stride, size, buffer);
    }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
        return none_of(reader, WINCODEC_ERR_UNSUPPORTEDOPERATION);
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* count) override {
        return no_colour_contexts(count);
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
        return none_of(thumbnail, WINCODEC_ERR_CODECNOTHUMBNAIL);
    }

private:
    const std::shared_ptr<const wic_picture> picture;
};

} // namespace

HRESULT new_frame(std::shared_ptr<const wic_picture> picture, IWICBitmapFrameDecode** out) {
    return guarded([&] {
        *out = new frame(std::move(picture));
        return S_OK;
    });
}
