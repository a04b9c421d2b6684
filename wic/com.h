// The IUnknown of a COM object made with new: a reference count, which
// deletes the object when it drops to zero, and QueryInterface answering
// for IUnknown, the interface the object implements and the interfaces
// that one derives from (Bases), each as that interface. Safe from any
// thread.
#pragma once

#include <atomic>

#include <windows.h>

template <typename Interface, typename... Bases>
class com_object : public Interface {
public:
    com_object() = default;
    virtual ~com_object() = default;
    com_object(const com_object&) = delete;
    com_object& operator=(const com_object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface)) ||
            (IsEqualIID(iid, __uuidof(Bases)) || ...)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return ++references;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> references{1};
};
