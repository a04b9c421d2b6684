// DllRegisterServer and DllUnregisterServer, so that regsvr32 (and the
// installer) register the decoder machine-wide, as WIC and the shell look
// for it:
//   CLSID\{decoder}              the class, its description for WIC, the
//                                DLL (ThreadingModel Both), the pixel
//                                format and the two magics at offset 0
//   CLSID\{WIC decoders}\Instance\{decoder}   the decoder in WIC's category
//   .mda, .mdp                   Content Type, PerceivedType image, and
//                                the shell's thumbnail handler set to
//                                Windows' own thumbnail provider for WIC
//                                pictures
// all under HKEY_LOCAL_MACHINE\Software\Classes. The values under .mda and
// .mdp are written only where absent, since another program may own the
// extension, and removed only while they still hold ours; the keys that
// hold them go only once empty.
#include <cwchar>
#include <string>
#include <vector>

#include <shlobj.h>

#include "guids.h"
#include "module.h"

namespace {

const std::wstring classes = L"Software\\Classes\\";
const std::wstring class_key = classes + L"CLSID\\" + decoder_class_text;
// WIC's category of decoders, CATID_WICBitmapDecoders.
const std::wstring instance_key =
    classes + L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\" + decoder_class_text;
// The shell's thumbnail handler (IThumbnailProvider) under an extension,
// and Windows' thumbnail provider for pictures that WIC decodes.
constexpr wchar_t thumbnail_handler[] = L"\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
constexpr wchar_t wic_thumbnail_provider[] = L"{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}";

constexpr wchar_t friendly_name[] = L"tessly MDA and MDP decoder";

// The version, TESSLY_WIC_VERSION (1.0.0, unquoted), from the build.
#define WIDE_TEXT_OF(x) L## #x
#define WIDE_TEXT_OF_VALUE(x) WIDE_TEXT_OF(x)
constexpr wchar_t version[] = WIDE_TEXT_OF_VALUE(TESSLY_WIC_VERSION);

struct extension {
    const wchar_t* name;
    const wchar_t* content_type;
};
constexpr extension extensions[] = {{L".mda", L"image/x-mda"}, {L".mdp", L"image/x-mdp"}};

// The two patterns: each magic's four bytes at offset 0, all compared.
constexpr const char* magics[] = {".MDA", ".MDP"};

LONG open_created(const std::wstring& key, HKEY* k) {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, k,
                           nullptr);
}

LONG set_value(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY k;
    LONG e = open_created(key, &k);
    if (e != ERROR_SUCCESS)
        return e;
    e = RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
    return e;
}

DWORD text_size(const wchar_t* text) {
    return static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
}

LONG set_text(const std::wstring& key, const wchar_t* name, const wchar_t* text) {
    return set_value(key, name, REG_SZ, text, text_size(text));
}

LONG set_number(const std::wstring& key, const wchar_t* name, DWORD n) {
    return set_value(key, name, REG_DWORD, &n, sizeof n);
}

// The value, unless the key already has one of that name.
LONG set_text_if_absent(const std::wstring& key, const wchar_t* name, const wchar_t* text) {
    HKEY k;
    LONG e = open_created(key, &k);
    if (e != ERROR_SUCCESS)
        return e;
    e = RegQueryValueExW(k, name, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_FILE_NOT_FOUND)
        e = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), text_size(text));
    else if (e == ERROR_MORE_DATA)
        e = ERROR_SUCCESS;
    RegCloseKey(k);
    return e;
}

// Removes the value when it is still exactly `text`.
LONG delete_text_if_ours(const std::wstring& key, const wchar_t* name, const wchar_t* text) {
    HKEY k;
    LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &k);
    if (e == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (e != ERROR_SUCCESS)
        return e;
    const DWORD size = text_size(text);
    std::vector<wchar_t> held(size / sizeof(wchar_t) + 1);
    DWORD type = 0;
    DWORD held_size = size;
    e = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(held.data()), &held_size);
    if (e == ERROR_SUCCESS && type == REG_SZ && held_size == size && std::wmemcmp(held.data(), text, size / 2) == 0)
        e = RegDeleteValueW(k, name);
    else if (e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND || e == ERROR_MORE_DATA)
        e = ERROR_SUCCESS;
    RegCloseKey(k);
    return e;
}

// Removes the key when it holds no value and no key.
LONG delete_key_if_empty(const std::wstring& key) {
    HKEY k;
    LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k);
    if (e == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (e != ERROR_SUCCESS)
        return e;
    DWORD keys = 0, values = 0;
    e = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
    RegCloseKey(k);
    if (e == ERROR_SUCCESS && keys == 0 && values == 0)
        e = RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    return e;
}

LONG delete_tree(const std::wstring& key) {
    const LONG e = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
}

// The DLL's full path.
std::wstring module_path() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(this_module(), path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::wstring();
        if (n < path.size())
            return std::wstring(path.data(), n);
        if (path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
}

// Each step in turn until one fails: its error.
template <typename... Steps>
LONG all_of(Steps... steps) {
    LONG e = ERROR_SUCCESS;
    ((e == ERROR_SUCCESS ? (e = steps()) : e), ...);
    return e;
}

LONG register_class(const std::wstring& dll) {
    LONG e = all_of(
        [&] { return set_text(class_key, nullptr, friendly_name); },
        [&] { return set_text(class_key, L"FriendlyName", friendly_name); },
        [&] { return set_text(class_key, L"Author", L"the tessly authors"); },
        [&] { return set_text(class_key, L"Vendor", vendor_text); },
        [&] { return set_text(class_key, L"Version", version); },
        [&] { return set_text(class_key, L"ContainerFormat", container_format_text); },
        [&] { return set_text(class_key, L"FileExtensions", L".mda,.mdp"); },
        [&] { return set_text(class_key, L"MimeTypes", L"image/x-mda,image/x-mdp"); },
        [&] { return set_number(class_key, L"SupportAnimation", 0); },
        [&] { return set_number(class_key, L"SupportChromakey", 0); },
        [&] { return set_number(class_key, L"SupportLossless", 1); },
        [&] { return set_number(class_key, L"SupportMultiframe", 0); },
        [&] { return set_text(class_key + L"\\InprocServer32", nullptr, dll.c_str()); },
        [&] { return set_text(class_key + L"\\InprocServer32", L"ThreadingModel", L"Both"); },
        [&] {
            HKEY k;
            const LONG f = open_created(class_key + L"\\Formats\\" + grey_format_text, &k);
            if (f == ERROR_SUCCESS)
                RegCloseKey(k);
            return f;
        },
        [&] { return set_text(instance_key, L"CLSID", decoder_class_text); },
        [&] { return set_text(instance_key, L"FriendlyName", friendly_name); });
    for (std::size_t i = 0; e == ERROR_SUCCESS && i < 2; ++i) {
        const std::wstring key = class_key + L"\\Patterns\\" + std::to_wstring(i);
        const BYTE mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        e = all_of([&] { return set_number(key, L"Position", 0); }, [&] { return set_number(key, L"Length", 4); },
                   [&] { return set_value(key, L"Pattern", REG_BINARY, magics[i], 4); },
                   [&] { return set_value(key, L"Mask", REG_BINARY, mask, sizeof mask); },
                   [&] { return set_number(key, L"EndOfStream", 0); });
    }
    for (const extension& x : extensions) {
        const std::wstring key = classes + x.name;
        if (e == ERROR_SUCCESS)
            e = all_of([&] { return set_text_if_absent(key, L"Content Type", x.content_type); },
                       [&] { return set_text_if_absent(key, L"PerceivedType", L"image"); },
                       [&] { return set_text_if_absent(key + thumbnail_handler, nullptr, wic_thumbnail_provider); });
    }
    return e;
}

LONG unregister_class() {
    LONG e = all_of([&] { return delete_tree(class_key); }, [&] { return delete_tree(instance_key); });
    for (const extension& x : extensions) {
        const std::wstring key = classes + x.name;
        if (e == ERROR_SUCCESS)
            e = all_of([&] { return delete_text_if_ours(key, L"Content Type", x.content_type); },
                       [&] { return delete_text_if_ours(key, L"PerceivedType", L"image"); },
                       [&] { return delete_text_if_ours(key + thumbnail_handler, nullptr, wic_thumbnail_provider); },
                       [&] { return delete_key_if_empty(key + thumbnail_handler); },
                       [&] { return delete_key_if_empty(key + L"\\ShellEx"); },
                       [&] { return delete_key_if_empty(key); });
    }
    return e;
}

} // namespace

STDAPI DllRegisterServer() {
    return guarded([] {
        const std::wstring dll = module_path();
        if (dll.empty())
            return HRESULT_FROM_WIN32(GetLastError());
        const LONG e = register_class(dll);
        if (e != ERROR_SUCCESS) {
            // Nothing half made is left behind.
            unregister_class();
            return HRESULT_FROM_WIN32(e);
        }
        // Explorer takes in the new types and thumbnails.
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        return S_OK;
    });
}

STDAPI DllUnregisterServer() {
    return guarded([] {
        const LONG e = unregister_class();
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        return e == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(e);
    });
}
