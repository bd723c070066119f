#pragma once
// Every option of tavrix-update, once: the parser's declarations, the GNU
// checks before it (unknown option, missing value, given twice) and the
// grouped --help all come from this table.
#include <span>
#include <string>

namespace tavrix {

enum class OptionKind {
    Flag,           // takes no value
    Value,          // --opt VALUE or --opt=VALUE
    OptionalValue,  // --opt=VALUE, or the next argument when it is no option
};

struct OptionEntry {
    const char* name;       // "--image"
    char shortName;         // 'l' for -l; 0: none
    OptionKind kind;
    bool repeatable;        // may be given more than once
    const char* operand;    // as --help shows it after the name: " FILE", "[=SCENARIO]"
    const char* group;      // --help's heading; nullptr: not shown (the station's own)
    const char* help;       // its lines, '\n' between them
};

std::span<const OptionEntry> optionTable();
// The option of that long name ("--image"), or nullptr.
const OptionEntry* findOption(const std::string& name);
// Whether c is the short form of a flag (no short option takes a value).
bool isShortFlag(char c);
// The whole of --help.
const std::string& helpText();

}  // namespace tavrix
