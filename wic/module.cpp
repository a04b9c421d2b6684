// The COM server's entries: DllMain, the class factory that DllGetClassObject
// hands out, and DllCanUnloadNow, which lets Windows unload the DLL once no
// object of it is alive and no client holds a lock on it.
#include "module.h"

#include <atomic>

#include <objbase.h>

#include "guids.h"
#include "objects.h"

namespace {

HMODULE module_handle = nullptr;
std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

// The one class factory, a static object: its references count as live
// objects, so that the DLL stays while a client holds it.
class factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IClassFactory))) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        object_created();
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        object_destroyed();
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        return new_decoder(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            ++server_locks;
        else
            --server_locks;
        return S_OK;
    }
};

factory the_factory;

} // namespace

void object_created() {
    ++live_objects;
}

void object_destroyed() {
    --live_objects;
}

HMODULE this_module() {
    return module_handle;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module_handle = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, decoder_class))
        return CLASS_E_CLASSNOTAVAILABLE;
    return the_factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() {
    return live_objects == 0 && server_locks == 0 ? S_OK : S_FALSE;
}
