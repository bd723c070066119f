#pragma once
// The program's command line as the rest of the program reads it: UTF-8,
// the program's own name first. One implementation per platform.
#include <string>
#include <vector>

namespace tavrix::platform {

// From main's own arguments. On Windows the command line is read again,
// wide: main's arguments come in the ANSI code page, which turns every
// character it lacks (a folder named in Cyrillic on a Western system)
// into '?'. There /? is --help, as Windows programs take it.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace tavrix::platform
