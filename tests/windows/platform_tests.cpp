// maplib's Windows code, checked under Wine: how a failed write is named,
// and the full "\\?\" paths that open any name as an ordinary file.
// Prints one line per case and exits with 1 when any fails.
#include <cerrno>
#include <cstdio>
#include <string>
#include <windows.h>

#include "maplib.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    failures += !ok;
}

std::string narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end()); // the cases below are ASCII
}

} // namespace

int main() {
    struct {
        int c_errno;
        unsigned long windows_error;
        int pipe;
        int expected;
        const char* name;
    } writes[] = {
        {EINVAL, ERROR_NO_DATA, 1, EPIPE, "a pipe being closed"},
        {EINVAL, ERROR_BROKEN_PIPE, 1, EPIPE, "a broken pipe"},
        {EINVAL, ERROR_PIPE_NOT_CONNECTED, 0, EPIPE, "a pipe no longer connected"},
        // The C runtime may have cleared the Windows error by now.
        {EINVAL, 0, 1, EPIPE, "EINVAL from a pipe, the Windows error gone"},
        {EINVAL, 0, 0, EINVAL, "EINVAL from a file"},
        {ENOSPC, ERROR_DISK_FULL, 0, ENOSPC, "a full disk"},
        {ENOSPC, 0, 1, ENOSPC, "a full disk behind a pipe"},
    };
    for (const auto& w : writes)
        check(pm_write_errno_from(w.c_errno, w.windows_error, w.pipe) == w.expected,
              std::string("pm_write_errno_from: ") + w.name);

    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    std::wstring cwd = here;
    if (cwd.back() != L'\\')
        cwd += L'\\';
    struct {
        const char* name;
        std::wstring expected;
    } paths[] = {
        {"SCREEN.MDA", L"\\\\?\\" + cwd + L"SCREEN.MDA"},
        {"aux.mda", L"\\\\?\\" + cwd + L"aux.mda"},
        {"CON", L"\\\\?\\" + cwd + L"CON"},
        {"sub/NUL.mda", L"\\\\?\\" + cwd + L"sub\\NUL.mda"},
        {"ends in a dot.", L"\\\\?\\" + cwd + L"ends in a dot."},
        {"ends in a space ", L"\\\\?\\" + cwd + L"ends in a space "},
        {"C:\\pcw\\..\\disk\\com1.mda", L"\\\\?\\C:\\disk\\com1.mda"},
        {"C:/pcw/a b.mdp", L"\\\\?\\C:\\pcw\\a b.mdp"},
        {"\\\\server\\share\\x.mda", L"\\\\?\\UNC\\server\\share\\x.mda"},
        {"\\\\?\\C:\\as it stands.", L"\\\\?\\C:\\as it stands."},
        {"\\\\.\\C:\\pcw\\a.mda", L"\\\\.\\C:\\pcw\\a.mda"},
        {"C:\\pcw\\..", L"\\\\?\\C:\\"},
    };
    for (const auto& p : paths) {
        const std::wstring got = pm_long_path(p.name);
        check(got == p.expected, std::string("pm_long_path(\"") + p.name + "\") = \"" + narrow(got) + "\"");
    }
    return failures == 0 ? 0 : 1;
}
