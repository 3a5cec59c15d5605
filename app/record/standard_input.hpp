// The recorder's --stdin: the program's standard input taken from a host file, as `< FILE` gives
// it on DOS, or from the NUL device for /dev/null.
#pragma once

#include <filesystem>
#include <string>

class Dos;

// Reads FILE (a regular file or a pipe) whole and makes it the program's standard input; /dev/null
// makes it NUL. False, with the reason in `error`, for anything else or when it cannot be read.
bool redirect_standard_input(Dos& dos, const std::filesystem::path& file, std::string& error);
