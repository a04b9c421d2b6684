// Windows' errors in the words other systems use.
#pragma once

#include <string>

// The reason for Windows' last error, in *message ("No such file or
// directory", "Permission denied", ... as strerror says them, else
// "Windows error N"). Returns -1.
int windows_failed(std::string* message);
