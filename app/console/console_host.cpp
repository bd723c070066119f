#include "app/console/console_host.h"

#include <unistd.h>

#include <cctype>
#include <mutex>
#include <string>

#include "app/console/commands.h"
#include "app/console/outcome_line.h"
#include "app/console/platform_library.h"
#include "app/console/stream_writing.h"
#include "app/run/update_run.h"
#include "app/session/shutdown_inhibitor.h"
#include "device/services.h"

namespace tavrix {
namespace {

// Message texts may start with or hold line feeds; a console line may not.
std::string oneLine(const char* text) {
    std::string line;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n' || *c == '\r') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string trimmedAnswer(std::string answer) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
        answer.pop_back();
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front())))
        answer.erase(answer.begin());
    return answer;
}

bool isYes(std::string answer) {
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

ConsoleOptions consoleOptions;
std::FILE* inputStream = stdin;
bool inputIsTerminal = false;
std::FILE* messageStream = stderr;
std::FILE* diagnosticStream = stdout;
bool progressShown = false;
// The last diagnostic text did not end its line.
bool diagnosticLineOpen = false;
// What is at stake in the next question, said right before it.
std::string questionStake;
std::mutex messageMutex;  // lines from the run's thread stay whole

// A failing device can raise the same warning thousands of times within a
// single wait; a window shows one box, the console one line and a count.
std::string lastWarning;
unsigned warningRepeats = 0;

void endRepeatedWarning() {
    if (warningRepeats > 0)
        writeOrDrop(messageStream, "*** WARNING: (the warning above came " +
                                       std::to_string(warningRepeats) + " more time" +
                                       (warningRepeats == 1 ? "" : "s") + ")\n");
    warningRepeats = 0;
}

void endProgressLine() {
    if (progressShown) {
        writeOrDrop(messageStream, "\n");
        progressShown = false;
    }
}

// Standard output often shares the terminal with standard error.
void endDiagnosticLine() {
    if (diagnosticLineOpen) {
        writeOrDrop(diagnosticStream, "\n");
        diagnosticLineOpen = false;
    }
}

// Every line but a repeated warning starts here.
void beginLine() {
    endRepeatedWarning();
    lastWarning.clear();
    endProgressLine();
    endDiagnosticLine();
}

// Whatever a device or a pipe sent, shown without driving the terminal.
std::string shownAnswer(const std::string& answer) {
    std::string shown;
    for (char c : answer) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    return shown;
}

Answer askOnConsole(const char* text, const char* caption) {
    {
        std::lock_guard<std::mutex> guard(messageMutex);
        beginLine();
        if (!questionStake.empty()) writeOrDrop(messageStream, questionStake + "\n");
        questionStake.clear();
        const std::string title = oneLine(caption);
        writeOrDrop(messageStream,
                    "??? " + title + (title.empty() ? "" : ": ") + oneLine(text) + " [y/N] ");
        if (consoleOptions.answerYes) {
            writeOrDrop(messageStream, "y (--yes)\n");
            return Answer::Yes;
        }
    }
    // Read from a pipe or a file as from a terminal; the end of input, or
    // anything but yes, declines.
    std::string answer;
    int c = 0;
    while ((c = std::fgetc(inputStream)) != EOF && c != '\n') answer += static_cast<char>(c);
    answer = trimmedAnswer(answer);
    {
        std::lock_guard<std::mutex> guard(messageMutex);
        // A terminal echoes what was typed; anywhere else the log shows it.
        if (!inputIsTerminal)
            writeOrDrop(messageStream, (c == EOF && answer.empty() ? std::string("(end of input: no)")
                                        : answer.empty()           ? std::string("(empty line: no)")
                                                                   : shownAnswer(answer)) +
                                           "\n");
        else if (c == EOF)
            writeOrDrop(messageStream, "\n");
    }
    return isYes(answer) ? Answer::Yes : Answer::No;
}

}  // namespace

void setConsoleOptions(const ConsoleOptions& options) { consoleOptions = options; }

void printConsoleLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(messageMutex);
    beginLine();
    writeOrDrop(messageStream, line + "\n");
}

std::string questionStakeText(const std::string& imageName, uint8_t deviceMajor,
                              uint8_t deviceMinor, uint8_t imageMajor, uint8_t imageMinor) {
    if (imageMajor == 0xFF && imageMinor == 0xFF) return imageName + " carries no version number";
    return "the device runs " + versionText(deviceMajor, deviceMinor) + "; " + imageName +
           " carries " + versionText(imageMajor, imageMinor) +
           ": writing it replaces newer firmware with older";
}

void printConsoleStatus(const std::string& line) {
    if (!consoleOptions.quiet) printConsoleLine(line);
}

void installConsoleInterface(std::FILE* input, std::FILE* messages, bool progressOnTerminal,
                             std::FILE* diagnostics) {
    inputStream = input;
    inputIsTerminal = isatty(fileno(input)) != 0;
    messageStream = messages;
    diagnosticStream = diagnostics;
    diagnosticLineOpen = false;
    questionStake.clear();
    UserInterface& ui = services().userInterface;
    ui.showWarning = [](const char* text) {
        std::lock_guard<std::mutex> guard(messageMutex);
        const std::string line = oneLine(text);
        if (!lastWarning.empty() && line == lastWarning) {
            ++warningRepeats;
            return;
        }
        beginLine();
        writeOrDrop(messageStream, "*** WARNING: " + line + "\n");
        lastWarning = line;
    };
    ui.askQuestion = askOnConsole;
    ui.explainVersions = [](uint8_t deviceMajor, uint8_t deviceMinor, uint8_t imageMajor,
                            uint8_t imageMinor) {
        std::lock_guard<std::mutex> guard(messageMutex);
        questionStake = questionStakeText(consoleOptions.imageName, deviceMajor, deviceMinor,
                                          imageMajor, imageMinor);
    };
    ui.paintStatusLine = [](int, const wchar_t* text, int count) {
        if (consoleOptions.quiet) return;
        std::string line;
        for (int i = 0; i < count; ++i) line += static_cast<char>(text[i]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::lock_guard<std::mutex> guard(messageMutex);
        beginLine();
        writeOrDrop(messageStream, line + "\n");
    };
    services().writeDiagnostic = [](std::string_view text) {
        if (consoleOptions.quiet || text.empty()) return;
        std::lock_guard<std::mutex> guard(messageMutex);
        beginLine();
        writeOrDrop(diagnosticStream, text);
        diagnosticLineOpen = text.back() != '\n';
    };
    if (progressOnTerminal && !consoleOptions.quiet) {
        ui.showProgress = [](unsigned done, unsigned total) {
            std::lock_guard<std::mutex> guard(messageMutex);
            endRepeatedWarning();
            lastWarning.clear();
            endDiagnosticLine();
            writeOrDrop(messageStream,
                        "\rWriting page " + std::to_string(done) + " of " + std::to_string(total));
            progressShown = true;
        };
    } else {
        ui.showProgress = nullptr;
    }
}

int runConsoleUpdate() {
    // Logging off or shutting down must not cut the writing short; asked
    // before the run touches the device.
    inhibitShutdownForThisRun(services().userInterface,
                                consoleOptions.verbose ? &printConsoleLine : nullptr);
    const UnitSeen unit = unitTheRunTakes();
    const uint32_t start = tickCount();
    if (!startUpdateRun()) {
        printConsoleLine(outcomeLine(RunOutcome::None, RunReport{}, unit, 0));
        return exitNotUpdated;
    }
    waitUntilNoRunActive();
    const uint32_t elapsed = tickCount() - start;
    const RunOutcome outcome = lastRunOutcome();
    int status = exitNotUpdated;
    switch (outcome) {
        case RunOutcome::Updated:
            status = exitUpdated;
            break;
        case RunOutcome::NoDevice:
            status = exitNoDevice;
            break;
        case RunOutcome::NotAccessible:
            status = exitDeviceNotAccessible;  // the run's warning said why and what to do
            break;
        case RunOutcome::None:
        case RunOutcome::NotUpdated:
            if (const std::string advice = platformOpenAdvice(); !advice.empty())
                printConsoleStatus("hint: " + advice);
            break;
    }
    printConsoleLine(outcomeLine(outcome, lastRunReport(), unit, elapsed));
    return status;
}

}  // namespace tavrix
