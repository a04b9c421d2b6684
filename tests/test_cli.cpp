// The command line and the program's behaviour as a process: exit status,
// standard output and standard error, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "options.h"

namespace {

struct scan_case {
    std::vector<std::string> args;
    int a, d, i;
    int request;        // run_convert, run_usage or run_version
    const char* infile; // null when none is chosen
};

constexpr int C = run_convert, U = run_usage, V = run_version;

TEST(Arguments, OptionTable) {
    const scan_case cases[] = {
        {{}, 0, 0, 0, C, nullptr},
        {{"-a"}, 1, 0, 0, C, nullptr},
        {{"-A", "-D", "-I"}, 1, 1, 1, C, nullptr},
        {{"-i", "pic.mda", "-d"}, 0, 1, 1, C, "pic.mda"},
        {{"-ad"}, 1, 0, 0, C, nullptr},
        {{"-da"}, 0, 1, 0, C, nullptr},
        {{"-invert"}, 0, 0, 1, C, nullptr},
        {{"-h"}, 0, 0, 0, U, nullptr},
        {{"-help"}, 0, 0, 0, U, nullptr},
        {{"--HELP"}, 0, 0, 0, U, nullptr},
        {{"--h"}, 0, 0, 0, U, nullptr},
        {{"missing.mda", "-h"}, 0, 0, 0, U, "missing.mda"},
        {{"-x", "--x", "-"}, 0, 0, 0, C, nullptr},
        {{"--", "-"}, 0, 0, 0, C, "-"},
        {{"--", "-i"}, 0, 0, 0, C, "-i"},
        {{"--", "--help"}, 0, 0, 0, C, "--help"},
        {{"--", "--"}, 0, 0, 0, C, "--"},
        {{"--", "pic.mda", "-i"}, 0, 0, 0, C, "pic.mda"},
        {{"pic.mda", "--", "-i"}, 0, 0, 1, C, "pic.mda"},
        {{"pic.mda", "--", "-h"}, 0, 0, 0, U, "pic.mda"},
        {{"", "pic.mda"}, 0, 0, 0, C, "pic.mda"},
        {{"--", ""}, 0, 0, 0, C, nullptr},
        {{"first.mda", "second.mda"}, 0, 0, 0, C, "first.mda"},
        // --version follows the same rule as every other option, and beats
        // the usage text wherever it stands.
        {{"--version"}, 0, 0, 0, V, nullptr},
        {{"pic.mda", "--version"}, 0, 0, 0, V, "pic.mda"},
        {{"pic.mda", "--", "--version"}, 0, 0, 0, V, "pic.mda"},
        {{"-h", "--version"}, 0, 0, 0, V, nullptr},
        {{"--", "--version"}, 0, 0, 0, C, "--version"},
        {{"-a", "--", "--version"}, 1, 0, 0, C, "--version"},
        {{"--versions"}, 0, 0, 0, C, nullptr},
    };
    for (const scan_case& c : cases) {
        std::vector<char*> argv = argument_vector("tessly", c.args);
        SCOPED_TRACE("arguments:" + shown(c.args));
        convert_flags f{9, 9, 9};
        const char* infile = nullptr;
        EXPECT_EQ(scan_arguments(static_cast<int>(argv.size()), argv.data(), &f, &infile), c.request);
        EXPECT_EQ(f.ascii_output, c.a);
        EXPECT_EQ(f.double_height, c.d);
        EXPECT_EQ(f.invert_colours, c.i);
        EXPECT_EQ(infile == nullptr ? std::string("(none)") : infile, c.infile == nullptr ? "(none)" : c.infile);
    }
}

const std::string banner = "tessly v" TESSLY_VERSION ", Copyright (c) 2026 the tessly authors\n";

std::string usage_text() {
    return banner +
           "This is free software under the MIT License: you may redistribute it\n"
           "and change it under its terms. It comes without any warranty.\n"
           "\n"
           "Usage: " TESSLY_BIN " [ -a ] [ -d ] [ -i ] [ -- ] [ infile ]\n"
           "\n"
           "-a: Output an ASCII pbm file\n"
           "-d: Double height (to compensate for the PCW aspect ratio)\n"
           "-i: Invert colours\n"
           "--: No more options (use if filename begins with a dash)\n";
}

TEST(Process, UsageTextEndsWithStatusZero) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"--help"}, {"/no/such/file.mda", "-H"}}) {
        const process_result r = run_tessly(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, usage_text());
        EXPECT_EQ(r.err, "");
    }
}

TEST(Process, VersionUnlessAfterAnAcceptedDoubleDash) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                                  {"pic.mda", "--", "--version"},
                                                  {"-a", "--version", "-h"}}) {
        const process_result r = run_tessly(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "");
    }
    const process_result r = run_tessly({"--", "--version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessly: --version: No such file or directory\n");
}

// A small file of each encoding, with its source bitmap.
struct sample {
    bitmap bm;
    bytes file;
};

// Byte runs in an area (.MDA), row packets in a page (.MDP).
sample sample_file(unsigned char revision) {
    std::mt19937 rng(7);
    sample s;
    s.bm = random_bitmap(rng, 5, 20);
    s.file = mda_header(5, 20, revision, revision == '0' ? ".MDA" : ".MDP");
    const bytes body = revision == '0' ? encode_byte_runs(s.bm, &rng) : encode_row_packets(s.bm, &rng);
    s.file.insert(s.file.end(), body.begin(), body.end());
    return s;
}

TEST(Process, ConvertsStandardInputAndNamedFilesUnderEveryFlag) {
    for (unsigned char revision : {'0', '1'}) {
        const sample s = sample_file(revision);
        const std::string path = temp_file(as_string(s.file));
        for (int combo = 0; combo < 8; ++combo) {
            const convert_flags f{combo & 1, (combo >> 1) & 1, (combo >> 2) & 1};
            std::vector<std::string> args;
            if (f.invert_colours)
                args.push_back("-i");
            if (f.ascii_output)
                args.push_back("-a");
            if (f.double_height)
                args.push_back("-d");
            process_options from_stdin;
            from_stdin.input = as_string(s.file);
            const process_result piped = run_tessly(args, from_stdin);
            EXPECT_EQ(piped.status, 0);
            EXPECT_EQ(piped.err, "");
            EXPECT_EQ(piped.out, reference_pbm(s.bm, f));
            args.push_back(path);
            const process_result named = run_tessly(args);
            EXPECT_EQ(named.status, 0);
            EXPECT_EQ(named.out, piped.out);
        }
        std::remove(path.c_str());
    }
}

TEST(Process, ExtremeButValidDimensions) {
    bytes runs_of_256; // 128 runs of 256 white bytes: one past the last row
    for (int i = 0; i < 128; ++i)
        runs_of_256.insert(runs_of_256.end(), {0xFF, 0x00});
    struct {
        const char* name;
        bytes file;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"no rows", mda_file(0, 2, '0', {}), {"-d"}, "P4\n16 0\n"},
        {"no rows, widest", mda_file(0, 32767, '1', {}), {}, "P4\n262136 0\n"},
        {"one row, widest", mda_file(1, 32767, '1', {0x00, 0x0F}), {"-i"},
         "P4\n262136 1\n" + std::string(32767, '\x0F')},
        {"tallest, one byte wide", mda_file(32767, 1, '0', runs_of_256), {"-i", "-d"},
         "P4\n8 65534\n" + std::string(65534, '\xFF')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        process_options opt;
        opt.input = as_string(c.file);
        const process_result r = run_tessly(c.args, opt);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == c.out) << "output of " << r.out.size() << " bytes differs";
    }
}

struct failure_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string message; // standard error, whole
};

std::string with_header(int h, int w, const bytes& body = {}) {
    return as_string(mda_file(h, w, '0', body));
}

TEST(Process, FailuresPrintOneMessageAndNothingElse) {
    const std::string valid = with_header(1, 1, {0x12});
    std::string lower = valid;
    lower[1] = 'm';
    const failure_case cases[] = {
        {"empty input", {}, "", "tessly: Not a .MDA file\n"},
        {"127-byte header", {}, valid.substr(0, 127), "tessly: Not a .MDA file\n"},
        {"lower-case magic", {}, lower, "tessly: Not a .MDA file\n"},
        {"ends inside the dimensions", {}, valid.substr(0, 131), "tessly: Unexpected end of MDA file\n"},
        {"ends inside the body", {}, with_header(2, 1, {0x12}), "tessly: Unexpected end of MDA file\n"},
        {"ends after a run code", {}, with_header(1, 1, {0xFF}), "tessly: Unexpected end of MDA file\n"},
        {"ends inside a packet", {}, as_string(mda_file(2, 3, '1', {0x01, 0x02, 0x11, 0x22})),
         "tessly: Unexpected end of MDA file\n"},
        {"tallest, no body", {}, with_header(32767, 1), "tessly: Unexpected end of MDA file\n"},
        {"negative height", {}, with_header(-1, 1),
         "tessly: Invalid image dimensions in MDA file (-1 rows of 1 bytes)\n"},
        {"zero width", {}, with_header(1, 0), "tessly: Invalid image dimensions in MDA file (1 rows of 0 bytes)\n"},
        {"negative width", {"-d"}, with_header(0, -32768),
         "tessly: Invalid image dimensions in MDA file (0 rows of -32768 bytes)\n"},
        {"missing file", {"/no/such/dir/pic.mda"}, "", "tessly: /no/such/dir/pic.mda: No such file or directory\n"},
        {"a lone dash after -- is a file name", {"--", "-"}, valid, "tessly: -: No such file or directory\n"},
        {"a directory", {"/"}, "", "tessly: /: Is a directory\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        process_options opt;
        opt.input = c.input;
        const process_result r = run_tessly(c.args, opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
    }
}

// TESSLY_MAX_PIXELS bounds the pixels of the image written (after -d), for
// tessly and tessly-png alike: unset, empty or 0 there is no limit, and a
// malformed value is refused before the input is read. A refusal comes
// before the plane is allocated, whatever the header claims.
TEST(Process, TheEnvironmentSetsAPixelLimit) {
    const std::string picture = with_header(3, 2, {0xF0, 0x00, 0x03, 0x0F, 0xFF, 0x00}); // 16 x 3 pixels
    const std::string largest = with_header(32767, 32767);
    const std::string too_large = "Picture too large: 16 x 6 pixels, more than the limit of 95 pixels\n";
    const struct {
        const char* setting;
        std::vector<std::string> args;
        std::string input;
        std::string err; // after "<program>: "; empty for a conversion
    } cases[] = {
        {"TESSLY_MAX_PIXELS=48", {}, picture, ""},
        {"TESSLY_MAX_PIXELS=47", {}, picture, "Picture too large: 16 x 3 pixels, more than the limit of 47 pixels\n"},
        {"TESSLY_MAX_PIXELS=96", {"-d"}, picture, ""},
        {"TESSLY_MAX_PIXELS=95", {"-d", "-i"}, picture, too_large},
        {"TESSLY_MAX_PIXELS=0", {"-d"}, picture, ""},
        {"TESSLY_MAX_PIXELS=", {"-d"}, picture, ""},
        {"TESSLY_MAX_PIXELS=00000000000000000000095", {"-d"}, picture, too_large},
        {"TESSLY_MAX_PIXELS=1000000", {"-d"}, largest,
         "Picture too large: 262136 x 65534 pixels, more than the limit of 1000000 pixels\n"},
        {"TESSLY_MAX_PIXELS=18446744073709551615", {"-d"}, picture, ""},
        {"TESSLY_MAX_PIXELS=18446744073709551616", {}, picture,
         "TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \"18446744073709551616\"\n"},
        {"TESSLY_MAX_PIXELS=-1", {}, picture,
         "TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \"-1\"\n"},
        {"TESSLY_MAX_PIXELS= 5", {"/no/such.mda"}, "",
         "TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \" 5\"\n"},
    };
    for (const char* program : {TESSLY_BIN, PNG_BIN}) {
        const std::string name = program == std::string(TESSLY_BIN) ? "tessly" : "tessly-png";
        for (const auto& c : cases) {
            SCOPED_TRACE(name + " with " + c.setting + shown(c.args));
            process_options opt;
            opt.input = c.input;
            opt.environment = {c.setting};
            const process_result r = run_program(program, c.args, opt);
            EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
            EXPECT_EQ(r.err, c.err.empty() ? "" : name + ": " + c.err);
            // With a limit it passes, the output is the one without a limit.
            opt.environment.clear();
            EXPECT_EQ(r.out, c.err.empty() ? run_program(program, c.args, opt).out : "");
#ifndef TESSLY_SANITIZED // the sanitizers' own memory dwarfs the figure
            EXPECT_LT(r.peak_kib, 12 * 1024);
#endif
        }
        // Asking for help or the version reads no limit.
        process_options opt;
        opt.environment = {"TESSLY_MAX_PIXELS=x"};
        EXPECT_EQ(run_program(program, {"--version"}, opt).status, 0);
    }
}

TEST(Process, WriteFailuresAreReported) {
    process_options full;
    full.input = with_header(1, 1, {0x12});
    full.stdout_path = "/dev/full";
    process_result r = run_tessly({}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly: Cannot write to standard output: No space left on device\n");
    r = run_tessly({"-h"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly: Cannot write to standard output: No space left on device\n");

    process_options closed;
    closed.input = full.input;
    closed.stdout_closed_pipe = true;
    r = run_tessly({"-a"}, closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly: Cannot write to standard output: Broken pipe\n");
}

TEST(Process, AHeaderThatClaimsMoreThanItsBodyCostsLittle) {
    // 132 bytes that claim 2048 rows of 32767 bytes (a plane of 512 MiB,
    // 1 GiB with -d) or the largest picture (17 GB with -d): refused at the
    // first body byte, having touched a step of the plane at most. Under
    // the sanitizers the plane comes from their malloc, which writes the
    // shadow of the whole block (2 GB for the largest, a minute a run), so
    // there the largest picture is left to the plain build.
#ifdef TESSLY_SANITIZED
    for (int h : {2048}) {
#else
    for (int h : {2048, 32767}) {
#endif
        for (const char* d : {"", "-d"}) {
            SCOPED_TRACE(std::to_string(h) + " rows " + d);
            process_options opt;
            opt.input = with_header(h, 32767);
            std::vector<std::string> args;
            if (*d != '\0')
                args.push_back(d);
            const process_result r = run_tessly(args, opt);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "tessly: Unexpected end of MDA file\n");
#ifndef TESSLY_SANITIZED // the sanitizers' own memory dwarfs the figure
            EXPECT_LT(r.peak_kib, 12 * 1024) << "peak resident memory of a refusal";
#endif
        }
    }
}

TEST(Process, TheLargestHeaderRunsOutOfMemoryCleanly) {
    // 32767 rows of 32767 bytes, doubled: a plane of about 17 GB, under a
    // 1 GiB address-space limit.
    process_options opt;
    opt.input = with_header(32767, 32767, {0x00, 0x00});
    opt.address_space_limit = 1L << 30;
    const process_result r = run_tessly({"-d"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessly: Not enough memory for conversion.\n");
}

} // namespace
