/*
 * Supports tests that call the converters in memory or run a program as a child process. The
 * in-memory calls are reduced to one conversion record, and reference_pbm computes the expected
 * image separately from the bitmap. run_program passes the standard streams through temporary
 * files, applies limits and environment between fork and exec, then collects status, output and
 * peak memory. Failures to set up temporary files or pipes abort the test process instead of being
 * returned.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::string s;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

namespace {

// In the child before exec: the address-space limit, if any, and in
// sanitized builds the sanitizers' options.
void limit_child(long address_space_limit) {
#ifdef TESSLY_SANITIZED
    // A sanitizer report must not pass for one of the program's own
    // failures, so it gets an exit status of its own. AddressSanitizer
    // reserves terabytes of shadow memory at start-up, so an address-space
    // limit would stop it before main; its own allocation cap stands in.
    std::string asan = "exitcode=99";
    // The shift turns bytes into MiB: 268435456 becomes 256.
    if (address_space_limit != 0)
        asan += ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(address_space_limit >> 20);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    setenv("UBSAN_OPTIONS", "exitcode=99:print_stacktrace=1", 1);
#else
    if (address_space_limit != 0) {
        struct rlimit limit;
        // Lowering the hard limit too stops an unprivileged program from raising the soft one
        // again.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space_limit);
        setrlimit(RLIMIT_AS, &limit);
    }
#endif
}

} // namespace

std::string as_string(const bytes& b) {
    return std::string(b.begin(), b.end());
}

// The pointers borrow from program and args, so both must outlive the result. No null pointer is
// appended; code that needs a terminator must add it.
std::vector<char*> argument_vector(const char* program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    return argv;
}

// Quotes inside an argument are not escaped, so the text is for messages, not for a shell.
std::string shown(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args)
        s += " '" + a + "'";
    return s;
}

// A fresh folder for each call lets the file carry exactly the given name without clashing with
// another test. Release it with remove_temp_named.
std::string temp_named(const std::string& name, const bytes& content) {
    char folder[] = "/tmp/tessly-test-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        std::abort();
    const std::string path = std::string(folder) + "/" + name;
    if (!write_file(path, content))
        std::abort();
    return path;
}

void remove_temp_named(const std::string& path) {
    // The file has to go first, as rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

// Each thread adds to its own slot, and the vector is not resized while they run, so the counts
// need no lock. The job itself is shared and must allow concurrent calls. Joining before the
// return keeps the captured references valid.
std::vector<int> successes_in_threads(int threads, int rounds, const std::function<bool(int, int)>& job) {
    std::vector<int> good(static_cast<std::size_t>(threads), 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i)
                good[static_cast<std::size_t>(t)] += job(t, i);
        });
    for (std::thread& t : running)
        t.join();
    return good;
}

bool pbm_pixels(const std::string& pbm, int* width, int* height, std::string* pixels) {
    int w = 0, h = 0, header = 0;
    // The %n conversion is not counted in the result, hence 2. For "P4 720 256" it stores 10.
    // Requiring more bytes than that guarantees the whitespace byte exists and keeps the later
    // size subtraction from wrapping.
    if (std::sscanf(pbm.c_str(), "P4 %d %d%n", &w, &h, &header) != 2 || w < 0 || h < 0 ||
        static_cast<std::size_t>(header) >= pbm.size())
        return false;
    // One whitespace byte ends the header.
    const std::size_t at = static_cast<std::size_t>(header) + 1;
    const std::size_t row_bytes = (static_cast<std::size_t>(w) + 7) / 8;
    // Short data is refused before the outputs are touched; extra bytes after the last row are
    // accepted.
    if (pbm.size() - at < row_bytes * static_cast<std::size_t>(h))
        return false;
    pixels->clear();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char byte = static_cast<unsigned char>(
                pbm[at + static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)]);
            // Stores the values 0 and 1, not digit characters. Pixel 10 is bit 5 of the row's
            // second byte.
            pixels->push_back(static_cast<char>((byte >> (7 - x % 8)) & 1));
        }
    *width = w;
    *height = h;
    return true;
}

// The file stays on disk until the caller unlinks the returned path.
std::string temp_file(const std::string& content) {
    char path[] = "/tmp/tessly-test-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    // write may accept only part of the data, so the loop goes on from where it stopped.
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return path;
}

namespace {

// Output and message are copied on failure as well, so a test can inspect what was produced before
// the error.
conversion outcome(int status, const pm_bytes_result& r) {
    conversion c;
    c.ok = status == 0;
    c.out.assign(r.output.begin(), r.output.end());
    c.error = r.message;
    c.consumed = static_cast<long>(r.consumed);
    return c;
}

} // namespace

conversion convert_bytes(const bytes& file, convert_flags f) {
    pm_bytes_result r;
    const int status = convert_mda_bytes(file.data(), file.size(), f, 0, &r);
    return outcome(status, r);
}

conversion encode_bytes(const bytes& file, encode_flags f) {
    pm_bytes_result r;
    const int status = encode_pbm_bytes(file.data(), file.size(), f, &r);
    return outcome(status, r);
}

std::string reference_pbm(const bitmap& bm, convert_flags f) {
    const int width = 8 * bm.w;
    const int height = f.double_height ? 2 * bm.h : bm.h;
    std::string s = (f.ascii_output ? "P1\n" : "P4\n") + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (int y = 0; y < height; ++y) {
        // With double height, output rows 0 and 1 both come from source row 0.
        const int src = f.double_height ? y / 2 : y;
        std::string digits;
        for (int x = 0; x < bm.w; ++x) {
            const unsigned char b = bm.at(src, x);
            // A set bit is white unless inverted; PBM black is 1.
            const unsigned char pbm_byte = f.invert_colours ? b : static_cast<unsigned char>(~b);
            if (!f.ascii_output) {
                s.push_back(static_cast<char>(pbm_byte));
            } else {
                for (int k = 7; k >= 0; --k)
                    digits.push_back((pbm_byte >> k) & 1 ? '1' : '0');
            }
        }
        // Each picture row starts a new line: 720 digits give ten lines of 70 and one of 20. In
        // raw form digits is empty and nothing is added.
        for (std::size_t i = 0; i < digits.size(); i += 70)
            s += digits.substr(i, 70) + "\n";
    }
    return s;
}

process_result run_program(const char* path, const std::vector<std::string>& args, const process_options& opt) {
    // With files in place of pipes the child cannot block on a full buffer while the parent waits
    // for it.
    const std::string in_path = temp_file(opt.input);
    const std::string out_path = temp_file("");
    const std::string err_path = temp_file("");
    int dead_pipe[2] = {-1, -1};
    if (opt.stdout_closed_pipe) {
        if (pipe(dead_pipe) != 0)
            std::abort();
        close(dead_pipe[0]); // no reader from the start: every write fails
    }

    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = opt.stdout_closed_pipe ? dead_pipe[1]
                  : open(opt.stdout_path.empty() ? out_path.c_str() : opt.stdout_path.c_str(), O_WRONLY);
        int err = open(err_path.c_str(), O_WRONLY);
        // _exit skips the parent's exit handlers and the stdio buffers copied by fork, which would
        // otherwise be flushed twice.
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        // When ignored, the signal no longer kills the writer and the write returns an error, so
        // the program's own handling is exercised.
        if (opt.stdout_closed_pipe)
            signal(SIGPIPE, SIG_IGN); // stays ignored across exec
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        limit_child(opt.address_space_limit);
        // An inherited value would change the result from one machine to another. The caller's
        // settings come afterwards, so they can set it again or replace the sanitizer options.
        unsetenv("TESSLY_MAX_PIXELS");
        // putenv keeps the pointer and does not copy; the strings live in the child's memory until
        // exec.
        for (const std::string& setting : opt.environment)
            putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv returns only when it fails, so 127 marks a program that could not be started.
        execv(path, argv.data());
        _exit(127);
    }
    // The child has its own copy of the write end; keeping this one open would leak a descriptor
    // on every such run.
    if (opt.stdout_closed_pipe)
        close(dead_pipe[1]);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child alone, so earlier runs do not affect the peak.
    wait4(pid, &status, 0, &usage);
    process_result r;
    r.peak_kib = usage.ru_maxrss;
    // Death by a signal is reported as in a shell: signal 11 becomes 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // This is empty when stdout went to stdout_path or to the closed pipe, since nothing wrote to
    // the temporary file.
    r.out = read_file(out_path);
    r.err = read_file(err_path);
#ifdef TESSLY_SANITIZED
    // The allocator's note on a refused request is not the program's output.
    const std::string note = "WARNING: AddressSanitizer failed to allocate";
    // Only the first line is removed. If there is no newline, npos + 1 wraps to 0 and nothing is
    // erased.
    if (r.err.rfind("==", 0) == 0 && r.err.find(note) != std::string::npos)
        r.err.erase(0, r.err.find('\n') + 1);
#endif
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}
