// The file operations that tessly-disk needs from the system, which each
// system does its own way (posix/files.cpp, windows/files.cpp; the build
// takes one). Paths are UTF-8, with '/' between folders. Each returns 0, or
// -1 with the system's reason in *message.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Makes the folder `path` unless a folder of that name is there already.
// With follow_link 0, a link (or Windows reparse point) of that name is
// refused even when it leads to a folder.
int make_folder(const std::string& path, int follow_link, std::string* message);

// Creates the file `path`, which must not exist (nothing is overwritten,
// nor followed through a link), and writes `bytes` into it. On failure no
// file of that name is left.
int write_new_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message);
int write_new_file(const std::string& path, const unsigned char* bytes, std::size_t size, std::string* message);

// Renames `from` to `to`, replacing a file `to` that is there already.
int rename_file(const std::string& from, const std::string& to, std::string* message);

// Replaces the bytes of the file `path` with the `size` bytes at `bytes`,
// so that the old bytes stay whole until the new ones are complete: the
// new file is written under a temporary name beside it, beginning with a
// dot, and renamed over it. A link is followed: the file it leads to is
// replaced. The old file's permissions are kept; one that is not a regular
// file, or that cannot be written, is refused. On failure no temporary
// file is left.
int replace_whole_file(const std::string& path, const unsigned char* bytes, std::size_t size, std::string* message);

// Creates the file `path` with `bytes` in it, written under a temporary
// name and given its own name when complete, never in place of another
// file. Returns 0; 1 when there is a file (or anything else) of that name,
// which is left alone; or -1 with the reason.
int create_whole_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message);

// The size of the regular file open as `f`, known without reading it; 0
// for any other file (a pipe, a terminal) or when it cannot be known.
std::size_t regular_file_size(std::FILE* f);

// Removes the file `path`, if it can.
void remove_file(const std::string& path);

// This process's number, which keeps its temporary names apart from
// another's.
unsigned long process_number();
