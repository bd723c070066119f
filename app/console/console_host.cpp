#include "app/console/console_host.h"

#include <cctype>
#include <mutex>
#include <string>

#include "app/console/platform_library.h"
#include "app/console/stream_writing.h"
#include "app/run/update_run.h"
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

bool isYes(std::string answer) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
        answer.pop_back();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

ConsoleOptions consoleOptions;
std::FILE* inputStream = stdin;
std::FILE* messageStream = stderr;
bool progressShown = false;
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

// Every line but a repeated warning starts here.
void beginLine() {
    endRepeatedWarning();
    lastWarning.clear();
    endProgressLine();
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

void installConsoleInterface(std::FILE* input, std::FILE* messages, bool progressOnTerminal) {
    inputStream = input;
    messageStream = messages;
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
    ui.askQuestion = [](const char* text, const char* caption) {
        std::string answer;
        {
            std::lock_guard<std::mutex> guard(messageMutex);
            beginLine();
            const std::string title = oneLine(caption);
            writeOrDrop(messageStream,
                        "??? " + title + (title.empty() ? "" : ": ") + oneLine(text) + " [y/N] ");
            if (consoleOptions.answerYes) {
                writeOrDrop(messageStream, "y (--yes)\n");
                return Answer::Yes;
            }
        }
        // End of input, or anything but yes, declines.
        int c = 0;
        while ((c = std::fgetc(inputStream)) != EOF && c != '\n') answer += static_cast<char>(c);
        if (c == EOF && answer.empty()) {
            std::lock_guard<std::mutex> guard(messageMutex);
            writeOrDrop(messageStream, "\n");
        }
        return isYes(answer) ? Answer::Yes : Answer::No;
    };
    ui.explainVersions = [](uint8_t deviceMajor, uint8_t deviceMinor, uint8_t imageMajor,
                            uint8_t imageMinor) {
        printConsoleLine("the device runs " + std::to_string(deviceMajor) + "." +
                         std::to_string(deviceMinor) + "; " + consoleOptions.imageName +
                         " carries " + std::to_string(imageMajor) + "." +
                         std::to_string(imageMinor));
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
    // Standard output often shares the terminal with the progress line.
    services().writeDiagnostic = [](std::string_view text) {
        std::lock_guard<std::mutex> guard(messageMutex);
        beginLine();
        writeOrDrop(stdout, text);
    };
    if (progressOnTerminal && !consoleOptions.quiet) {
        ui.showProgress = [](unsigned done, unsigned total) {
            std::lock_guard<std::mutex> guard(messageMutex);
            endRepeatedWarning();
            lastWarning.clear();
            writeOrDrop(messageStream,
                        "\rWriting page " + std::to_string(done) + " of " + std::to_string(total));
            progressShown = true;
        };
    } else {
        ui.showProgress = nullptr;
    }
}

int runConsoleUpdate() {
    if (!startUpdateRun()) {
        writeOrDrop(messageStream, "*** WARNING: the update could not be started\n");
        return exitNotUpdated;
    }
    waitUntilNoRunActive();
    {
        std::lock_guard<std::mutex> guard(messageMutex);
        beginLine();
    }
    switch (lastRunOutcome()) {
        case RunOutcome::Updated:
            return exitUpdated;
        case RunOutcome::NoDevice:
            return exitNoDevice;
        case RunOutcome::NotAccessible:
            return exitDeviceNotAccessible;  // the run's warning said why and what to do
        case RunOutcome::None:
        case RunOutcome::NotUpdated:
            break;
    }
    const std::string advice = platformOpenAdvice();
    if (!advice.empty()) writeOrDrop(messageStream, "hint: " + advice + "\n");
    return exitNotUpdated;
}

}  // namespace tavrix
