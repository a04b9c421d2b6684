// Signals on POSIX systems: the handler removes the temporary file, then
// raises the signal again with its default action.
#include <csignal>
#include <unistd.h>

#include "signals.h"

disc_temporary_note temporary_in_progress;

namespace {

// Async-signal-safe: an atomic load, unlink, and the signal again.
void remove_and_end(int signal) {
    if (temporary_in_progress.armed.load(std::memory_order_acquire))
        unlink(temporary_in_progress.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void remove_temporary_on_signals() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now = {}, before = {};
        if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        now.sa_handler = remove_and_end;
        sigemptyset(&now.sa_mask);
        sigaction(s, &now, nullptr);
    }
}
