// Ctrl+C, Ctrl+Break and the console closed, on Windows: the handler,
// which Windows runs in a thread of its own, removes the temporary file
// (opened for sharing its deletion, so that it goes when its handle
// closes), and lets the default handler end the process.
#include <windows.h>

#include "maplib.h"
#include "signals.h"

disc_temporary_note temporary_in_progress;

namespace {

BOOL WINAPI remove_and_end(DWORD) {
    if (temporary_in_progress.armed.load(std::memory_order_acquire)) {
        const std::wstring wide = pm_long_path(temporary_in_progress.path);
        if (!wide.empty())
            DeleteFileW(wide.c_str());
    }
    return FALSE;
}

} // namespace

void remove_temporary_on_signals() {
    SetConsoleCtrlHandler(remove_and_end, TRUE);
}
