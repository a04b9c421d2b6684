// tessly-disk's own signal handling, which no library part does (a host
// process's signals are its own): a signal that ends the program while it
// writes a temporary file removes that file first (posix/signals.cpp,
// windows/signals.cpp; the build takes one).
#pragma once

#include "disc_store.h"

// The temporary file being written now, if any: the disc image's, or a
// file's of -x and -c.
extern disc_temporary_note temporary_in_progress;

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored already), or
// on Windows Ctrl+C, Ctrl+Break and the console closed, remove the file
// that temporary_in_progress announces, and then end the program as they
// would have.
void remove_temporary_on_signals();
