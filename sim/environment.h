#pragma once
// The simulated library's settings come from the environment, since it is
// loaded by programs that know nothing of it.
#include <string>

namespace tavrix::sim {

// The variable's value; empty when it is unset.
std::string environmentValue(const char* name);
// Sets it for this process and the processes it starts; false when it cannot.
bool setEnvironmentValue(const char* name, const std::string& value);
// This process's id, as text: a name of its own for what it shares.
std::string processIdText();

}  // namespace tavrix::sim
