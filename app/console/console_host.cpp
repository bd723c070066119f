#include "app/console/console_host.h"

#include <cctype>
#include <mutex>
#include <string>

#include "app/console/commands.h"
#include "app/host/device_gate.h"
#include "app/console/device_listing.h"
#include "app/host/outcome_line.h"
#include "app/console/platform_library.h"
#include "app/host/stream_writing.h"
#include "app/host/terminal.h"
#include "app/host/value_text.h"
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
bool messagesOnTerminal = false;
// The console speaks for this process (a station's unit reports instead).
bool consoleInstalled = false;
// A question's prompt was written and its answer has not ended the line.
bool questionLineOpen = false;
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

// A question's prompt waits for its answer on the same line.
void endQuestionLine() {
    if (questionLineOpen) {
        writeOrDrop(messageStream, "\n");
        questionLineOpen = false;
    }
}

// Every line but a repeated warning starts here.
void beginLine() {
    endRepeatedWarning();
    lastWarning.clear();
    endProgressLine();
    endQuestionLine();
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

// The run's own texts stay as they are; one that asks nothing ("Error")
// gets the console's question after it, so that y or n answers something.
std::string questionText(const char* text, const char* caption) {
    const std::string title = oneLine(caption);
    std::string question = title + (title.empty() ? "" : ": ") + oneLine(text);
    if (question.empty() || question.back() != '?')
        question += ": write " + consoleOptions.imageName + " anyway?";
    return question;
}

Answer askOnConsole(const char* text, const char* caption) {
    {
        std::lock_guard<std::mutex> guard(messageMutex);
        beginLine();
        if (!questionStake.empty()) writeOrDrop(messageStream, questionStake + "\n");
        questionStake.clear();
        writeOrDrop(messageStream, "??? " + questionText(text, caption) + " [y/N] ");
        if (consoleOptions.answerYes) {
            writeOrDrop(messageStream, "y (--yes)\n");
            return Answer::Yes;
        }
        questionLineOpen = true;
    }
    // Read from a pipe or a file as from a terminal; the end of input, or
    // anything but yes, declines.
    std::string answer;
    int c = 0;
    while ((c = std::fgetc(inputStream)) != EOF && c != '\n') answer += static_cast<char>(c);
    answer = trimmedAnswer(answer);
    {
        std::lock_guard<std::mutex> guard(messageMutex);
        // On a terminal the typed line feed ended the line.
        questionLineOpen = false;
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

void printConsoleStatus(const std::string& line) {
    if (!consoleOptions.quiet) printConsoleLine(line);
}

void installConsoleInterface(std::FILE* input, std::FILE* messages, bool progressOnTerminal,
                             std::FILE* diagnostics) {
    inputStream = input;
    inputIsTerminal = streamIsTerminal(input);
    messageStream = messages;
    messagesOnTerminal = streamIsTerminal(messages);
    consoleInstalled = true;
    questionLineOpen = false;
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
                        "\rWriting " + pageOfText(done, total));
            progressShown = true;
        };
    } else {
        ui.showProgress = nullptr;
    }
}

namespace {

// The last word: the outcome line and the status it stands for. Once
// written, a signal only ends the program sooner with that status.
std::mutex lastWordMutex;
bool lastWordWritten = false;
int lastWordStatus = exitNotUpdated;
// Guarded by lastWordMutex: the run under way, for a stop that finds it ended.
bool runStarted = false;
UnitSeen runUnit;
uint32_t runStart = 0;

struct RunWord {
    std::string line;
    int status = exitNotUpdated;
};

RunWord wordOnRun(RunOutcome outcome, const UnitSeen& unit, uint32_t elapsed) {
    RunWord word;
    switch (outcome) {
        case RunOutcome::Updated:
            word.status = exitUpdated;
            break;
        case RunOutcome::NoDevice:
            word.status = exitNoDevice;
            break;
        case RunOutcome::NotAccessible:
            word.status = exitDeviceNotAccessible;  // the run's warning said why and what to do
            break;
        case RunOutcome::None:
        case RunOutcome::NotUpdated:
            break;
    }
    word.line = outcomeLine(outcome, lastRunReport(), unit, elapsed);
    return word;
}

// Under lastWordMutex.
int sayLastWord(const RunWord& word) {
    printConsoleLine(word.line);
    lastWordWritten = true;
    lastWordStatus = word.status;
    return word.status;
}

}  // namespace

void showSignalWarning(const char* text) {
    {
        std::lock_guard<std::mutex> guard(messageMutex);
        // The terminal echoed ^C where its cursor stood; an open progress or
        // question line is ended by the warning itself.
        if (messagesOnTerminal && !progressShown && !questionLineOpen)
            writeOrDrop(messageStream, "\n");
    }
    showWarning(text);
}

int lastWordOnStop(const char* signalName, bool deviceClosed) {
    // Never unlocked: the process ends before anything else may speak.
    lastWordMutex.lock();
    if (lastWordWritten) return lastWordStatus;
    if (runStarted && !isRunActive())
        return sayLastWord(wordOnRun(lastRunOutcome(), runUnit, tickCount() - runStart));
    showSignalWarning((std::string("Stopped by ") + signalName +
                       (deviceClosed ? "; the device was closed." : "."))
                          .c_str());
    if (consoleInstalled) printConsoleLine(stoppedOutcomeLine(signalName, deviceReached()));
    return -1;
}

int runConsoleUpdate(bool noteTheUnitTaken) {
    // Logging off or shutting down must not cut the writing short; asked
    // before the run touches the device.
    inhibitShutdownForThisRun(services().userInterface,
                              consoleOptions.verbose ? &printConsoleLine : nullptr);
    // The one listing before the run: the note and the outcome line share it.
    const DeviceListing listing = takeDeviceListing();
    if (noteTheUnitTaken)
        if (const std::string note = chosenUnitNote(listing); !note.empty())
            printConsoleStatus(note);
    UnitSeen unit = unitTheRunTakes(listing);
    unit.unmatchedChoice = unmatchedChoiceText(listing);
    const uint32_t start = tickCount();
    {
        std::lock_guard<std::mutex> guard(lastWordMutex);
        lastWordWritten = false;
        runUnit = unit;
        runStart = start;
        runStarted = startUpdateRun();
        if (!runStarted) return sayLastWord({outcomeLine(RunOutcome::None, RunReport{}, unit, 0)});
    }
    waitUntilNoRunActive();
    const uint32_t elapsed = tickCount() - start;
    UnitSeen after = unit;
    // A unit that failed once it was in its bootloader may have been pulled out.
    if (lastRunOutcome() == RunOutcome::NotUpdated && lastRunReport().bootloaderFound)
        after.leftTheBus = !unitStillAttached(takeDeviceListing(), unit);
    const RunWord word = wordOnRun(lastRunOutcome(), after, elapsed);
    if (word.status == exitNotUpdated)
        if (const std::string advice = platformOpenAdvice(); !advice.empty())
            printConsoleStatus("hint: " + advice);
    std::lock_guard<std::mutex> guard(lastWordMutex);
    // A stop that came first has spoken, and the process is ending.
    if (lastWordWritten) return lastWordStatus;
    return sayLastWord(word);
}

}  // namespace tavrix
