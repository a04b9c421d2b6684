// Reports: pm_message on standard error; pm_error too, and then it ends
// the program, or, inside pm_run_caught, the run it is in.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "maplib.h"

namespace {

const char* program_name = "";

// Set while pm_run_caught runs its function: pm_error throws pm_fatal. One
// for each thread, so that runs in several threads (a host's own threads,
// each changing a disc) keep apart.
thread_local int pm_error_throws = 0;

struct pm_fatal {
    char message[256];
};

// "<program>: <message>" on standard error.
void report(const char* format, std::va_list args) {
    if (*program_name != '\0')
        std::fprintf(stderr, "%s: ", program_name);
    std::vfprintf(stderr, format, args);
}

} // namespace

void pm_set_program_name(const char* name) {
    program_name = name;
}

void pm_error(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (pm_error_throws) {
        pm_fatal fatal;
        std::vsnprintf(fatal.message, sizeof fatal.message, format, args);
        va_end(args);
        throw fatal;
    }
    report(format, args);
    va_end(args);
    std::exit(1);
}

void pm_message(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    report(format, args);
    va_end(args);
}

void pm_check_pixels(std::uint64_t cols, std::uint64_t rows, std::uint64_t max_pixels) {
    // cols x rows > max_pixels, tested by division: the product can wrap.
    if (max_pixels != 0 && rows != 0 && cols > max_pixels / rows)
        pm_error("Picture too large: %llu x %llu pixels, more than the limit of %llu pixels\n",
                 static_cast<unsigned long long>(cols), static_cast<unsigned long long>(rows),
                 static_cast<unsigned long long>(max_pixels));
}

int pm_run_caught(void (*run)(void* context), void* context, char* message, std::size_t message_size) {
    // Restored on every way out, so that a run inside a run, or one ended
    // by another exception (std::bad_alloc), leaves pm_error as it found it.
    const int was_throwing = pm_error_throws;
    int result = 0;
    pm_error_throws = 1;
    try {
        run(context);
    } catch (const pm_fatal& fatal) {
        std::snprintf(message, message_size, "%s", fatal.message);
        result = -1;
    } catch (...) {
        pm_error_throws = was_throwing;
        throw;
    }
    pm_error_throws = was_throwing;
    return result;
}

std::string pm_message_line(const std::string& message) {
    return !message.empty() && message.back() == '\n' ? message.substr(0, message.size() - 1) : message;
}

void pm_flush_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("Cannot write to standard output: %s\n", std::strerror(pm_write_errno()));
}
