// What the DLL's COM objects share: the count of live objects and server
// locks that DllCanUnloadNow reads, the DLL's own handle, and the guard
// that keeps every C++ exception inside the DLL.
#pragma once

#include <new>

#include <windows.h>

// Each COM object counts itself while it lives.
void object_created();
void object_destroyed();

// A base that does it for an object made with new.
struct live_object {
    live_object() {
        object_created();
    }
    ~live_object() {
        object_destroyed();
    }
    live_object(const live_object&) = delete;
    live_object& operator=(const live_object&) = delete;
};

// The DLL's module handle, for its own path.
HMODULE this_module();

// Runs `body`, an HRESULT-returning call, so that no exception crosses a
// COM call: memory that runs out is E_OUTOFMEMORY, anything else
// E_UNEXPECTED.
template <typename Body>
HRESULT guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
