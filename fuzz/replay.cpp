// Replays fuzz inputs without libFuzzer: replay PATH... runs every file
// (directories are walked) through the fuzz target it is linked with. A file
// NAME with a NAME.expect beside it must give the outcome written there:
// "ok", or "error: " and the message.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace fs = std::filesystem;

namespace {

std::string outcome(const std::vector<std::uint8_t>& data) {
    char message[256] = "";
    if (fuzz_outcome(data.data(), data.size(), message, sizeof message) == 0)
        return "ok";
    std::string m = message;
    if (!m.empty() && m.back() == '\n')
        m.pop_back();
    return "error: " + m;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file() && e.path().extension() != ".expect" && e.path().filename() != "README")
                    files.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        } else {
            std::printf("%s: no such file or folder\n", argv[i]);
            return 1;
        }
    }
    std::sort(files.begin(), files.end());
    int passed = 0, failed = 0;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string got = outcome(data);
        fs::path expect = f;
        expect += ".expect";
        if (fs::exists(expect) && read_text(expect) != got) {
            std::printf("%s: got \"%s\", expected \"%s\"\n", f.c_str(), got.c_str(), read_text(expect).c_str());
            ++failed;
        } else {
            ++passed;
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
