// Times commands side by side: runs each in turn, RUNS rounds (after one
// round of warm-up), standard output to /dev/null, and prints one line per
// command: the median wall, user and system time in milliseconds and the
// largest peak resident set in KiB. Alternating the runs lets both sides
// see the same machine, whatever else it is doing. A command must end with
// status 0, or with 1 when it is preceded by -- --refuses (its standard
// error then goes to /dev/null too): a refusal is what is timed. With
// --copy FROM TO, the file FROM is copied to TO before each run of the
// command, untimed: a command that changes a file starts from the same one
// every time.
//   alternate RUNS -- [--refuses] [--copy FROM TO] COMMAND ARGS... [-- ...]...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct sample {
    double wall, user, sys;
    long rss;
};

struct command {
    std::vector<char*> argv;
    int refuses = 0; // ends with status 1
    const char* copy_from = nullptr; // copied to copy_to before each run
    const char* copy_to = nullptr;
};

void copy_file(const char* from, const char* to) {
    std::FILE* in = std::fopen(from, "rb");
    std::FILE* out = std::fopen(to, "wb");
    if (in == nullptr || out == nullptr) {
        std::fprintf(stderr, "alternate: cannot copy %s to %s\n", from, to);
        std::exit(1);
    }
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "alternate: cannot copy %s to %s\n", from, to);
        std::exit(1);
    }
}

double ms(const timeval& t) {
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

sample run(const command& c) {
    const std::vector<char*>& argv = c.argv;
    if (c.copy_from != nullptr)
        copy_file(c.copy_from, c.copy_to);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (c.refuses)
            dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != c.refuses) {
        std::fprintf(stderr, "alternate: %s ended with status %d\n", argv[0], status);
        std::exit(1);
    }
    return {(end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6, ms(usage.ru_utime),
            ms(usage.ru_stime), usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: alternate RUNS -- [--refuses] [--copy FROM TO] COMMAND ARGS... [-- ...]...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<command> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            commands.emplace_back();
        else if (std::strcmp(argv[i], "--refuses") == 0 && commands.back().argv.empty())
            commands.back().refuses = 1;
        else if (std::strcmp(argv[i], "--copy") == 0 && commands.back().argv.empty() && i + 2 < argc) {
            commands.back().copy_from = argv[++i];
            commands.back().copy_to = argv[++i];
        }
        else
            commands.back().argv.push_back(argv[i]);
    }
    for (auto& c : commands)
        c.argv.push_back(nullptr);
    std::vector<std::vector<sample>> samples(commands.size());
    for (int round = -1; round < runs; ++round)
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const sample s = run(commands[c]);
            if (round >= 0)
                samples[c].push_back(s);
        }
    for (const auto& list : samples) {
        std::vector<double> wall, user, sys;
        long rss = 0;
        for (const sample& s : list) {
            wall.push_back(s.wall);
            user.push_back(s.user);
            sys.push_back(s.sys);
            rss = std::max(rss, s.rss);
        }
        std::printf("%.3f %.3f %.3f %ld\n", median(wall), median(user), median(sys), rss);
    }
    return 0;
}
