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

struct disc_temporary_note;

// Creates the file `path`, which must not exist (nothing is overwritten,
// nor followed through a link), and writes `bytes` into it. On failure no
// file of that name is left. A temporary file is announced to `note`, when
// given, from its creation on (disc_store.h), and stays announced.
int write_new_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message,
                   disc_temporary_note* note = nullptr);

// Renames `from` to `to`, replacing a file `to` that is there already.
int rename_file(const std::string& from, const std::string& to, std::string* message);

// The size of the regular file open as `f`, known without reading it; 0
// for any other file (a pipe, a terminal) or when it cannot be known.
std::size_t regular_file_size(std::FILE* f);

// Removes the file `path`, if it can.
void remove_file(const std::string& path);

// This process's number, which keeps its temporary names apart from
// another's.
unsigned long process_number();
