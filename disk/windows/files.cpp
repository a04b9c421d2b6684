// tessly-disk's file operations on Windows. Every path goes through
// pm_long_path, so that names such as CON.MDA or AUX.MDA, which a CP/M disc
// may hold, are ordinary files, and long paths work.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <windows.h>

#include "errors.h"
#include "files.h"
#include "image_hold.h"
#include "maplib.h"

namespace {

int no_path(std::string* message) {
    *message = std::strerror(ENOMEM);
    return -1;
}

} // namespace

int make_folder(const std::string& path, int follow_link, std::string* message) {
    const std::wstring wide = pm_long_path(path.c_str());
    if (wide.empty())
        return no_path(message);
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const int folder = error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (folder && !follow_link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *message = "a link, not a folder";
        return -1;
    }
    if (folder)
        return 0;
    SetLastError(error);
    return windows_failed(message);
}

int write_new_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message,
                   disc_temporary_note* note) {
    return write_new_bytes(path, bytes.data(), bytes.size(), nullptr, 0, note, message);
}

int rename_file(const std::string& from, const std::string& to, std::string* message) {
    const std::wstring a = pm_long_path(from.c_str());
    const std::wstring b = pm_long_path(to.c_str());
    if (a.empty() || b.empty())
        return no_path(message);
    return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : windows_failed(message);
}

std::size_t regular_file_size(std::FILE* f) {
    struct _stat64 st;
    if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || st.st_size <= 0)
        return 0;
    // A 32-bit size_t cannot hold every size: such a file is as large as any.
    return static_cast<unsigned long long>(st.st_size) > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(st.st_size);
}

void remove_file(const std::string& path) {
    const std::wstring wide = pm_long_path(path.c_str());
    if (!wide.empty())
        DeleteFileW(wide.c_str());
}

unsigned long process_number() {
    return GetCurrentProcessId();
}
