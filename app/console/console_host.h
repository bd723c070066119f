#pragma once
// The console front-end: the same run, for scripts, production lines and
// terminals. Standard output keeps only the run's diagnostic lines;
// warnings, questions, status lines, progress and the outcome line go to
// standard error.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/record/run_recorder.h"

#include "app/host/exit_statuses.h"

namespace tavrix {

// How the console speaks; set before installConsoleInterface.
struct ConsoleOptions {
    // No progress, no status lines, no diagnostic lines; warnings, questions
    // and the outcome line still show.
    bool quiet = false;
    bool answerYes = false;  // every question is answered Yes without reading input
    // Names the image in the line before a question.
    std::string imageName = "this image";
    bool verbose = false;  // also notes what the run goes without
    RecordChoice record;
};
void setConsoleOptions(const ConsoleOptions& options);

// One line on the message stream, kept whole beside the run's lines.
void printConsoleLine(const std::string& line);
// A status line that --quiet drops.
void printConsoleStatus(const std::string& line);

// Installs the console's user interface: answers are read from input, one
// line per question, terminal or not; showProgress draws only when
// progressOnTerminal. Diagnostic lines go to diagnostics, each ended
// before anything else is written, so that no two lines run together.
void installConsoleInterface(std::FILE* input, std::FILE* messages, bool progressOnTerminal,
                             std::FILE* diagnostics = stdout);

// Runs one update on its own thread, waits for it, prints the outcome line
// and maps the outcome to an exit status. Lists the bus once before: with
// noteTheUnitTaken, a line names the unit taken when several are attached.
// The device library must already be installed.
int runConsoleUpdate(bool noteTheUnitTaken = false);

// For a stop by a signal, on the signal's thread, once the device is shut
// off for good: the outcome line that says where the device is left, after
// the warning. Returns the status to exit with when an outcome line was
// already written (the outcome stands), else -1: end by the signal. Nothing
// else is written from then on.
int lastWordOnStop(int signalNumber, const char* signalName, bool deviceClosed);
// A warning a signal brought: on a terminal it starts on a line of its own,
// after the ^C the terminal echoed.
void showSignalWarning(const char* text);

}  // namespace tavrix
