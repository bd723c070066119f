#pragma once
// The simulated library's settings come from the environment, since it is
// loaded by programs that know nothing of it.
#include <string>

namespace tavrix::sim {

// The variable's value; empty when it is unset.
std::string environmentValue(const char* name);

}  // namespace tavrix::sim
