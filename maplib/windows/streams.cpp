// Streams over memory on Windows, which has neither fmemopen nor
// open_memstream: temporary files, deleted when closed.
#include <cstdlib>
#include <cwchar>
#include <windows.h>

#include "streams.h"

namespace {

// A temporary file, opened for reading and writing bytes and deleted when
// closed; null when it cannot be made.
std::FILE* temporary_file() {
    wchar_t dir[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"tsl", 0, path) == 0)
        return nullptr;
    std::FILE* f = _wfopen(path, L"w+bTD");
    if (f == nullptr)
        DeleteFileW(path);
    return f;
}

} // namespace

std::FILE* pm_open_input_bytes(const unsigned char* data, std::size_t size) {
    std::FILE* f = temporary_file();
    if (f != nullptr && ((size != 0 && std::fwrite(data, 1, size, f) != size) || std::fseek(f, 0, SEEK_SET) != 0)) {
        std::fclose(f);
        f = nullptr;
    }
    return f;
}

bool pm_open_output_bytes(pm_output_bytes* o) {
    o->f = temporary_file();
    return o->f != nullptr;
}

bool pm_close_output_bytes(pm_output_bytes* o, std::vector<unsigned char>* bytes) {
    std::FILE* f = o->f;
    *o = pm_output_bytes{};
    bool read = std::fflush(f) == 0 && std::fseek(f, 0, SEEK_END) == 0;
    const long size = read ? std::ftell(f) : -1;
    read = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (read) {
        bytes->resize(static_cast<std::size_t>(size));
        read = size == 0 || std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    }
    return std::fclose(f) == 0 && read;
}
