// maplib on POSIX systems: the parts of maplib.h that differ by system.
#pragma once

#include <cstdio>

// One byte from a stream that only this program reads, without locking it.
inline int pm_getc(std::FILE* f) {
    return getc_unlocked(f);
}

// The format archetype of maplib's printf-like reports.
#define PM_PRINTF_FORMAT printf

// The program's entry: run(argc, argv).
#define PM_MAIN(run)                                                                                            \
    int main(int argc, char** argv) {                                                                            \
        return run(argc, argv);                                                                                  \
    }
