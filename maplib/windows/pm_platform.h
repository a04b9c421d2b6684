// maplib on Windows: the parts of maplib.h that differ by system.
#pragma once

#include <cstdio>
#include <string>

// One byte from a stream that only this program reads, without locking it.
inline int pm_getc(std::FILE* f) {
    return _getc_nolock(f);
}

// The format archetype of maplib's printf-like reports: the reports go
// through MinGW's own printf, which the C++ library chooses and which takes
// the C99 forms (%zu, %llu) that Microsoft's older runtime lacks.
#define PM_PRINTF_FORMAT __MINGW_PRINTF_FORMAT

// Windows hands wmain its arguments in UTF-16; the programs work in UTF-8
// (pm_openr turns a name back to UTF-16 to open it). The vector lives as
// long as the process.
char** pm_utf8_arguments(int argc, wchar_t** wargv);

// The program's entry: run(argc, argv), with the arguments in UTF-8.
#define PM_MAIN(run)                                                                                            \
    int wmain(int argc, wchar_t** argv) {                                                                        \
        return run(argc, pm_utf8_arguments(argc, argv));                                                         \
    }

// The errno a failed write to standard output stands for, from the C
// runtime's errno, Windows' last error and whether standard output is a
// pipe: a pipe whose reader has gone is EPIPE, as on other systems.
int pm_write_errno_from(int c_errno, unsigned long windows_error, int output_is_pipe);

// The name (UTF-8, relative or full) as a full "\\?\" path in UTF-16, which
// Windows opens as an ordinary file whatever its last component (CON,
// aux.mda, a name ending in a dot or a space) and however long it is.
// Empty when it cannot be made.
std::wstring pm_long_path(const char* name);
