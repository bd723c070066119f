#include "app/console/console_host.h"

#include <cctype>
#include <mutex>
#include <string>

#include "app/console/commands.h"
#include "app/console/device_listing.h"
#include "app/console/platform_library.h"
#include "app/host/device_gate.h"
#include "app/host/outcome_line.h"
#include "app/host/run_host_state.h"
#include "app/host/stream_writing.h"
#include "app/host/terminal.h"
#include "app/host/value_text.h"
#include "app/record/line_record.h"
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

// Everything the console keeps between the run's callbacks, in one place.
struct ConsoleState {
    RunHostState host;  // its lock keeps lines from the run's thread whole
    ConsoleOptions options;
    std::FILE* input = stdin;
    bool inputIsTerminal = false;
    std::FILE* messages = stderr;
    std::FILE* diagnostics = stdout;
    bool progressShown = false;
    bool messagesOnTerminal = false;
    // The console speaks for this process (a station's unit reports instead).
    bool installed = false;
    // A question's prompt was written and its answer has not ended the line.
    bool questionLineOpen = false;
    // The last diagnostic text did not end its line.
    bool diagnosticLineOpen = false;
    // A failing device can raise the same warning thousands of times within
    // a single wait; a window shows one box, the console one line and a count.
    std::string lastWarning;
    unsigned warningRepeats = 0;
};
ConsoleState console;

void endRepeatedWarning() {
    if (console.warningRepeats > 0)
        writeOrDrop(console.messages, "*** WARNING: (the warning above came " +
                                          std::to_string(console.warningRepeats) + " more time" +
                                          (console.warningRepeats == 1 ? "" : "s") + ")\n");
    console.warningRepeats = 0;
}

void endProgressLine() {
    if (console.progressShown) {
        writeOrDrop(console.messages, "\n");
        console.progressShown = false;
    }
}

// Standard output often shares the terminal with standard error.
void endDiagnosticLine() {
    if (console.diagnosticLineOpen) {
        writeOrDrop(console.diagnostics, "\n");
        console.diagnosticLineOpen = false;
    }
}

// A question's prompt waits for its answer on the same line.
void endQuestionLine() {
    if (console.questionLineOpen) {
        writeOrDrop(console.messages, "\n");
        console.questionLineOpen = false;
    }
}

// Every line but a repeated warning starts here.
void beginLine() {
    endRepeatedWarning();
    console.lastWarning.clear();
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
        question += ": write " + console.host.imageName + " anyway?";
    return question;
}

Answer askOnConsole(const char* text, const char* caption) {
    {
        std::lock_guard<std::mutex> guard(console.host.mutex);
        beginLine();
        if (const std::string stake = takeQuestionStake(console.host); !stake.empty())
            writeOrDrop(console.messages, stake + "\n");
        writeOrDrop(console.messages, "??? " + questionText(text, caption) + " [y/N] ");
        if (console.host.answerYes) {
            writeOrDrop(console.messages, "y (--yes)\n");
            return Answer::Yes;
        }
        console.questionLineOpen = true;
    }
    // Read from a pipe or a file as from a terminal; the end of input, or
    // anything but yes, declines.
    std::string answer;
    int c = 0;
    while ((c = std::fgetc(console.input)) != EOF && c != '\n') answer += static_cast<char>(c);
    answer = trimmedAnswer(answer);
    {
        std::lock_guard<std::mutex> guard(console.host.mutex);
        // On a terminal the typed line feed ended the line.
        console.questionLineOpen = false;
        // A terminal echoes what was typed; anywhere else the log shows it.
        if (!console.inputIsTerminal)
            writeOrDrop(console.messages,
                        (c == EOF && answer.empty() ? std::string("(end of input: no)")
                         : answer.empty()           ? std::string("(empty line: no)")
                                                    : shownAnswer(answer)) +
                            "\n");
        else if (c == EOF)
            writeOrDrop(console.messages, "\n");
    }
    return isYes(answer) ? Answer::Yes : Answer::No;
}

}  // namespace

void setConsoleOptions(const ConsoleOptions& options) {
    std::lock_guard<std::mutex> guard(console.host.mutex);
    console.options = options;
    console.host.answerYes = options.answerYes;
    console.host.imageName = options.imageName;
}

void printConsoleLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(console.host.mutex);
    beginLine();
    writeOrDrop(console.messages, line + "\n");
}

void printConsoleStatus(const std::string& line) {
    if (!console.options.quiet) printConsoleLine(line);
}

void installConsoleInterface(std::FILE* input, std::FILE* messages, bool progressOnTerminal,
                             std::FILE* diagnostics) {
    console.input = input;
    console.inputIsTerminal = streamIsTerminal(input);
    console.messages = messages;
    console.messagesOnTerminal = streamIsTerminal(messages);
    console.installed = true;
    console.questionLineOpen = false;
    console.diagnostics = diagnostics;
    console.diagnosticLineOpen = false;
    resetRunHostState(console.host);
    UserInterface& ui = services().userInterface;
    ui.showWarning = [](const char* text) {
        std::lock_guard<std::mutex> guard(console.host.mutex);
        const std::string line = oneLine(text);
        if (!console.lastWarning.empty() && line == console.lastWarning) {
            ++console.warningRepeats;
            return;
        }
        beginLine();
        writeOrDrop(console.messages, "*** WARNING: " + line + "\n");
        console.lastWarning = line;
    };
    ui.askQuestion = askOnConsole;
    keepQuestionStakes(console.host, ui);
    ui.paintStatusLine = [](int, const wchar_t* text, int count) {
        if (console.options.quiet) return;
        std::string line;
        for (int i = 0; i < count; ++i) line += static_cast<char>(text[i]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::lock_guard<std::mutex> guard(console.host.mutex);
        beginLine();
        writeOrDrop(console.messages, line + "\n");
    };
    services().writeDiagnostic = [](std::string_view text) {
        if (console.options.quiet || text.empty()) return;
        std::lock_guard<std::mutex> guard(console.host.mutex);
        beginLine();
        writeOrDrop(console.diagnostics, text);
        console.diagnosticLineOpen = text.back() != '\n';
    };
    if (progressOnTerminal && !console.options.quiet) {
        ui.showProgress = [](unsigned done, unsigned total) {
            std::lock_guard<std::mutex> guard(console.host.mutex);
            endRepeatedWarning();
            console.lastWarning.clear();
            endDiagnosticLine();
            writeOrDrop(console.messages, "\rWriting " + pageOfText(done, total));
            console.progressShown = true;
        };
    } else {
        ui.showProgress = nullptr;
    }
}

namespace {

// The last word: the outcome line and the status it stands for. Once
// written, a signal only ends the program sooner with that status.
struct LastWord {
    std::mutex mutex;
    bool written = false;
    int status = exitNotUpdated;
    // The run under way, for a stop that finds it ended.
    bool runStarted = false;
    UnitSeen runUnit;
    uint32_t runStart = 0;
};
LastWord lastWord;
RunRecorder& recorder = *new RunRecorder;  // its keeper's thread may outlive main
// How long a console run waits for the line's database after its outcome.
constexpr int lineSendDeadlineMs = 3000;

struct RunWord {
    std::string line;
    int status = exitNotUpdated;
};

// The run's row, ended with the outcome line's words: a row that cannot
// be written is said on the same line, and an update is then not wholly a
// success.
void endRunRecord(RunWord& word, RunOutcome outcome, const UnitSeen& unit) {
    const std::string note =
        recordRunEnds(recorder, UpdateEnd{outcome, lastRunReport(), unit.leftTheBus, 0}, word.line,
                      "", recordDeadlineMs);
    if (note.empty()) return;
    word.line += "; " + note;
    if (word.status == exitUpdated) word.status = exitNotOnRecord;
}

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
    endRunRecord(word, outcome, unit);
    return word;
}

// Under lastWord.mutex.
int sayLastWord(const RunWord& word) {
    printConsoleLine(word.line);
    lastWord.written = true;
    lastWord.status = word.status;
    return word.status;
}

}  // namespace

void showSignalWarning(const char* text) {
    {
        std::lock_guard<std::mutex> guard(console.host.mutex);
        // The terminal echoed ^C where its cursor stood; an open progress or
        // question line is ended by the warning itself.
        if (console.messagesOnTerminal && !console.progressShown && !console.questionLineOpen)
            writeOrDrop(console.messages, "\n");
    }
    showWarning(text);
}

int lastWordOnStop(int signalNumber, const char* signalName, bool deviceClosed) {
    // Never unlocked: the process ends before anything else may speak.
    lastWord.mutex.lock();
    if (lastWord.written) return lastWord.status;
    if (lastWord.runStarted && !isRunActive())
        return sayLastWord(
            wordOnRun(lastRunOutcome(), lastWord.runUnit, tickCount() - lastWord.runStart));
    showSignalWarning((std::string("Stopped by ") + signalName +
                       (deviceClosed ? "; the device was closed." : "."))
                          .c_str());
    if (console.installed) {
        std::string line = stoppedOutcomeLine(signalName, deviceReached());
        // The run still holds its report: the stop is the row's end.
        const std::string note = recordRunEnds(
            recorder, UpdateEnd{RunOutcome::NotUpdated, RunReport{}, false, signalNumber}, line,
            signalName, recordDeadlineMs);
        printConsoleLine(note.empty() ? line : line + "; " + note);
    }
    return -1;
}

namespace {

// The update is over and said: its row, and any an earlier run left, go to
// the line's database within a bound; what it does not take goes next time.
void sendToTheLine() {
    const std::string address = recordLineOf(console.options.record);
    std::string path;
    std::string why;
    if (address.empty() || !recordPathOf(console.options.record, path, why)) return;
    int64_t sent = 0;
    if (!sendPendingRecords(path, address, lineSendDeadlineMs, sent, why))
        printConsoleStatus("not yet on the line's database (" + why +
                           "); it is sent with the next update");
}

}  // namespace

int runConsoleUpdate(bool noteTheUnitTaken) {
    // Opened before the device is touched: an update whose end was never
    // known is said first.
    std::string notice;
    openRunRecorder(recorder, console.options.record, "console", notice);
    if (!notice.empty()) printConsoleLine(notice);
    keepRunRecordWhileWriting(recorder, services().userInterface);
    // Logging off or shutting down must not cut the writing short; asked
    // before the run touches the device.
    inhibitShutdownForThisRun(services().userInterface,
                              console.options.verbose ? &printConsoleLine : nullptr);
    // The one listing before the run: the note and the outcome line share it.
    const DeviceListing listing = takeDeviceListing();
    if (noteTheUnitTaken)
        if (const std::string note = chosenUnitNote(listing); !note.empty())
            printConsoleStatus(note);
    UnitSeen unit = unitTheRunTakes(listing);
    unit.unmatchedChoice = unmatchedChoiceText(listing);
    recordRunStarts(recorder, unit.portPath, unit.name);
    const uint32_t start = tickCount();
    {
        std::lock_guard<std::mutex> guard(lastWord.mutex);
        lastWord.written = false;
        lastWord.runUnit = unit;
        lastWord.runStart = start;
        lastWord.runStarted = startUpdateRun();
        if (!lastWord.runStarted)
            return sayLastWord(wordOnRun(RunOutcome::None, unit, 0));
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
    int status = 0;
    {
        std::lock_guard<std::mutex> guard(lastWord.mutex);
        // A stop that came first has spoken, and the process is ending.
        if (lastWord.written) return lastWord.status;
        status = sayLastWord(word);
    }
    sendToTheLine();
    return status;
}

}  // namespace tavrix
