#pragma once
// Whether a standard stream is the user's terminal (on Windows, a console),
// as opposed to a pipe, a file or the null device. One implementation per
// platform.
#include <cstddef>
#include <cstdio>

namespace tavrix {

bool streamIsTerminal(std::FILE* stream);
// The width and height of the terminal a stream writes to, or 0 when unknown.
std::size_t terminalColumns(std::FILE* stream);
std::size_t terminalLines(std::FILE* stream);

}  // namespace tavrix
