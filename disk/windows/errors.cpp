// Windows' errors in the words other systems use.
#include "errors.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

// Turns the calling thread's last error into a message: codes with an errno counterpart go through
// strerror, the others are given by number. Call it straight after the failure, since another
// Windows call may replace that error.
int windows_failed(std::string* message) {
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
