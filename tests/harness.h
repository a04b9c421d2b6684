// Test helpers: the conversion run in-process, the built program run as a
// child process, and a plain reference rendering of the expected PBM.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "encoder.h"
#include "mda_writer.h"
#include "pbm_writer.h"
#include "tessly.h"

// Outcome of an in-process conversion or encoding.
struct conversion {
    bool ok = false;
    std::string out;   // the output, when ok
    std::string error; // pm_error's message, when not ok
    long consumed = 0; // input bytes the conversion took
};

// Converts `file` in-process through the converter's one entry.
conversion convert_bytes(const bytes& file, convert_flags f = {});

// Encodes the PBM `file` in-process through the encoder's one entry; the
// result's `out` is the MDA file.
conversion encode_bytes(const bytes& file, encode_flags f = {});

// The PBM that a bitmap must convert to, built pixel by pixel.
std::string reference_pbm(const bitmap& bm, convert_flags f);

// Outcome of running a built program.
struct process_result {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    long peak_kib = 0; // the child's peak resident memory
};

struct process_options {
    std::string input;        // bytes on standard input
    std::string stdout_path;  // when set, standard output goes to this file
    bool stdout_closed_pipe = false; // a pipe with no reader, SIGPIPE ignored
    long address_space_limit = 0;    // RLIMIT_AS in bytes, when non-zero
    // NAME=VALUE settings of the child's environment; TESSLY_MAX_PIXELS is
    // unset unless set here, whatever the tests' own environment holds.
    std::vector<std::string> environment;
};

// Runs a built program with the arguments after its name.
process_result run_program(const char* path, const std::vector<std::string>& args, const process_options& opt = {});

inline process_result run_tessly(const std::vector<std::string>& args, const process_options& opt = {}) {
    return run_program(TESSLY_BIN, args, opt);
}

inline process_result run_encoder(const std::vector<std::string>& args, const process_options& opt = {}) {
    return run_program(ENCODER_BIN, args, opt);
}

std::string as_string(const bytes& b);

// An argument vector: the program name, then `args` (which must outlive it).
std::vector<char*> argument_vector(const char* program, const std::vector<std::string>& args);

// The arguments as a trace line: " 'a' 'b'".
std::string shown(const std::vector<std::string>& args);

// A fresh temporary file holding `content`; returns its path.
std::string temp_file(const std::string& content);

// The bytes of the file at `path`; "" when it cannot be read.
std::string read_file(const std::string& path);

// A file named `name` holding `content`, alone in a fresh temporary folder
// (so that it has exactly that name, an extension or none); returns its
// path. remove_temp_named removes the file and its folder.
std::string temp_named(const std::string& name, const bytes& content);
void remove_temp_named(const std::string& path);

// Runs job(thread, round) for each round < `rounds` in each of `threads`
// threads at once; returns how many of each thread's calls gave true.
std::vector<int> successes_in_threads(int threads, int rounds, const std::function<bool(int, int)>& job);

// The pixels of a raw PBM image (tessly's output), a byte each, row after
// row: 1 black, 0 white. False when `pbm` is no such image.
bool pbm_pixels(const std::string& pbm, int* width, int* height, std::string* pixels);
