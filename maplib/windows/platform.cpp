// maplib's start-up, file and memory-stream code on Windows.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "maplib.h"

namespace {

// UTF-8 and UTF-16 strings, allocated; null when memory runs out.
char* to_utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    char* s = n > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(n))) : nullptr;
    if (s != nullptr)
        WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, nullptr, nullptr);
    return s;
}

wchar_t* to_utf16(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    wchar_t* w = n > 0 ? static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(n))) : nullptr;
    if (w != nullptr)
        MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
    return w;
}

// GetFullPathNameW's answer for `path`; empty when it fails.
std::wstring full_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::wstring();
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n)
        return std::wstring();
    full.resize(written);
    return full;
}

} // namespace

void pbm_init(int* argcP, char* argv[]) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    if (*argcP < 1 || argv[0] == nullptr)
        return;
    const char* name = argv[0];
    for (const char* p = argv[0]; *p != '\0'; ++p)
        if ((*p == '/' || *p == '\\') && p[1] != '\0')
            name = p + 1;
    if (*name == '\0')
        return;
    // "tessly.exe" reports as "tessly", as on other systems.
    static char bare[256];
    const std::size_t n = std::strlen(name);
    if (n > 4 && n - 4 < sizeof bare && _stricmp(name + n - 4, ".exe") == 0) {
        std::memcpy(bare, name, n - 4);
        bare[n - 4] = '\0';
        name = bare;
    }
    pm_set_program_name(name);
}

char** pm_utf8_arguments(int argc, wchar_t** wargv) {
    char** argv = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    for (int i = 0; argv != nullptr && i < argc; ++i)
        if ((argv[i] = to_utf8(wargv[i])) == nullptr)
            argv = nullptr;
    if (argv == nullptr)
        pm_error("Not enough memory for the arguments\n");
    return argv;
}

int pm_write_errno_from(int c_errno, unsigned long windows_error, int output_is_pipe) {
    if (windows_error == ERROR_NO_DATA || windows_error == ERROR_BROKEN_PIPE ||
        windows_error == ERROR_PIPE_NOT_CONNECTED)
        return EPIPE;
    // The C runtime reports those errors as EINVAL, and may have cleared
    // the Windows error by now; a write into a pipe fails with EINVAL for
    // no other reason.
    if (c_errno == EINVAL && output_is_pipe)
        return EPIPE;
    return c_errno;
}

int pm_write_errno() {
    const int c_errno = errno;
    const DWORD error = GetLastError();
    return pm_write_errno_from(c_errno, error, GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE);
}

std::wstring pm_long_path(const char* name) {
    wchar_t* converted = to_utf16(name);
    if (converted == nullptr)
        return std::wstring();
    std::wstring wide = converted;
    std::free(converted);
    // "\\?\" paths, and "\\.\" device paths, which name a device on
    // purpose, stand as they are.
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0)
        return wide;
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    // GetFullPathNameW would take a device name (CON, aux.mda) for the
    // device and drop a last dot or space, so it resolves the folder alone
    // and the last component is kept as it stands.
    std::size_t leaf = 0;
    for (std::size_t i = 0; i < wide.size(); ++i)
        if (wide[i] == L'\\' || (i == 1 && wide[i] == L':'))
            leaf = i + 1;
    const std::wstring last = wide.substr(leaf);
    const bool plain_last = !last.empty() && last != L"." && last != L"..";
    // ".\\" after the folder part makes "" and "C:" name a folder too.
    const std::wstring folder = full_path(plain_last ? wide.substr(0, leaf) + L".\\" : wide);
    if (folder.empty())
        return std::wstring();
    std::wstring path = folder.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC" + folder.substr(1) : L"\\\\?\\" + folder;
    if (plain_last) {
        if (path.back() != L'\\')
            path += L'\\';
        path += last;
    }
    return path;
}

std::FILE* pm_openr(const char* name) {
    // The name is UTF-8 (pm_utf8_arguments); Windows opens UTF-16 names.
    const std::wstring path = pm_long_path(name);
    std::FILE* f = !path.empty() ? _wfopen(path.c_str(), L"rb") : nullptr;
    const int error = !path.empty() ? errno : ENOMEM;
    // Windows will not open a directory; say so as other systems do.
    const DWORD attributes = !path.empty() ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    const int directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (f == nullptr)
        pm_error("%s: %s\n", name, std::strerror(directory ? EISDIR : error));
    return f;
}

void pm_close(std::FILE* f) {
    std::fclose(f);
}
