// tessly-disk's file operations on Windows. Every path goes through
// pm_long_path, so that names such as CON.MDA or AUX.MDA, which a CP/M disc
// may hold, are ordinary files, and long paths work.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <windows.h>

#include "files.h"
#include "maplib.h"

namespace {

// The reason for Windows' last error, in the words other systems use.
int failed(std::string* message) {
    const DWORD error = GetLastError();
    int e = 0;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: e = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: e = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: e = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: e = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: e = ENOMEM; break;
    default: break;
    }
    *message = e != 0 ? std::strerror(e) : "Windows error " + std::to_string(error);
    return -1;
}

int no_path(std::string* message) {
    *message = std::strerror(ENOMEM);
    return -1;
}

// A temporary name in the folder of `path`: ".NAME.PID.part".
std::string temporary_beside(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + "." + std::to_string(GetCurrentProcessId()) + ".part";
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
    return failed(message);
}

int write_new_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message) {
    return write_new_file(path, bytes.data(), bytes.size(), message);
}

int write_new_file(const std::string& path, const unsigned char* bytes, std::size_t size, std::string* message) {
    const std::wstring wide = pm_long_path(path.c_str());
    if (wide.empty())
        return no_path(message);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed(message);
    std::size_t done = 0;
    int status = 0;
    while (done < size && status == 0) {
        const DWORD chunk = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
        DWORD written = 0;
        if (!WriteFile(h, bytes + done, chunk, &written, nullptr) || written == 0)
            status = failed(message);
        done += written;
    }
    if (!CloseHandle(h) && status == 0)
        status = failed(message);
    if (status != 0)
        DeleteFileW(wide.c_str());
    return status;
}

int rename_file(const std::string& from, const std::string& to, std::string* message) {
    const std::wstring a = pm_long_path(from.c_str());
    const std::wstring b = pm_long_path(to.c_str());
    if (a.empty() || b.empty())
        return no_path(message);
    return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : failed(message);
}

int replace_whole_file(const std::string& path, const unsigned char* bytes, std::size_t size, std::string* message) {
    const std::wstring wide = pm_long_path(path.c_str());
    if (wide.empty())
        return no_path(message);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failed(message);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *message = "not a regular file";
        return -1;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        *message = std::strerror(EACCES);
        return -1;
    }
    const std::string temporary = temporary_beside(path);
    const std::wstring wide_temporary = pm_long_path(temporary.c_str());
    if (wide_temporary.empty())
        return no_path(message);
    if (write_new_file(temporary, bytes, size, message) != 0)
        return -1;
    if (!MoveFileExW(wide_temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failed(message);
        DeleteFileW(wide_temporary.c_str());
        return -1;
    }
    return 0;
}

int create_whole_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message) {
    const std::wstring wide = pm_long_path(path.c_str());
    const std::string temporary = temporary_beside(path);
    const std::wstring wide_temporary = pm_long_path(temporary.c_str());
    if (wide.empty() || wide_temporary.empty())
        return no_path(message);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    if (write_new_file(temporary, bytes, message) != 0)
        return -1;
    // Without MOVEFILE_REPLACE_EXISTING, a file made meantime is kept.
    int status = 0;
    if (!MoveFileExW(wide_temporary.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        status = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? 1 : failed(message);
        DeleteFileW(wide_temporary.c_str());
    }
    return status;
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
