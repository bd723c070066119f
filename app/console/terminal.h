#pragma once
// Whether a standard stream is the user's terminal (on Windows, a console),
// as opposed to a pipe, a file or the null device. One implementation per
// platform.
#include <cstdio>

namespace tavrix {

bool streamIsTerminal(std::FILE* stream);

}  // namespace tavrix
