// The floor: what any converter pays just to be a process that reads its
// input and writes its output. Reads FILE whole and writes BYTES zero bytes
// on standard output, 64 KiB at a time.
//   floor FILE BYTES
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor FILE BYTES\n");
        return 2;
    }
    static char buffer[1 << 16];
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr)
        return 1;
    while (std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer) {
    }
    std::fclose(f);
    for (long left = std::atol(argv[2]); left > 0;) {
        const std::size_t n = left < static_cast<long>(sizeof buffer) ? static_cast<std::size_t>(left) : sizeof buffer;
        if (std::fwrite(buffer, 1, n, stdout) != n)
            return 1;
        left -= static_cast<long>(n);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
