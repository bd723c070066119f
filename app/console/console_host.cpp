#include "app/console/console_host.h"

#include <cctype>
#include <mutex>
#include <string>

#include "app/console/platform_library.h"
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
        std::fprintf(messageStream, "*** WARNING: (the warning above came %u more time%s)\n",
                     warningRepeats, warningRepeats == 1 ? "" : "s");
    warningRepeats = 0;
}

void endProgressLine() {
    if (progressShown) {
        std::fputc('\n', messageStream);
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
    std::fprintf(messageStream, "%s\n", line.c_str());
    std::fflush(messageStream);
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
        std::fprintf(messageStream, "*** WARNING: %s\n", line.c_str());
        std::fflush(messageStream);
        lastWarning = line;
    };
    ui.askQuestion = [](const char* text, const char* caption) {
        std::string answer;
        {
            std::lock_guard<std::mutex> guard(messageMutex);
            beginLine();
            const std::string title = oneLine(caption);
            std::fprintf(messageStream, "??? %s%s%s [y/N] ", title.c_str(),
                         title.empty() ? "" : ": ", oneLine(text).c_str());
            if (consoleOptions.answerYes) {
                std::fprintf(messageStream, "y (--yes)\n");
                std::fflush(messageStream);
                return Answer::Yes;
            }
            std::fflush(messageStream);
        }
        // End of input, or anything but yes, declines.
        int c = 0;
        while ((c = std::fgetc(inputStream)) != EOF && c != '\n') answer += static_cast<char>(c);
        if (c == EOF && answer.empty()) {
            std::lock_guard<std::mutex> guard(messageMutex);
            std::fputc('\n', messageStream);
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
        std::fprintf(messageStream, "%s\n", line.c_str());
        std::fflush(messageStream);
    };
    // Standard output often shares the terminal with the progress line.
    services().writeDiagnostic = [](std::string_view text) {
        std::lock_guard<std::mutex> guard(messageMutex);
        beginLine();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    if (progressOnTerminal && !consoleOptions.quiet) {
        ui.showProgress = [](unsigned done, unsigned total) {
            std::lock_guard<std::mutex> guard(messageMutex);
            endRepeatedWarning();
            lastWarning.clear();
            std::fprintf(messageStream, "\rWriting page %u of %u", done, total);
            std::fflush(messageStream);
            progressShown = true;
        };
    } else {
        ui.showProgress = nullptr;
    }
}

int runConsoleUpdate() {
    // Logging off or shutting down must not cut the writing short.
    inhibitShutdownWhileWriting(services().userInterface,
                                consoleOptions.verbose ? &printConsoleLine : nullptr);
    if (!startUpdateRun()) {
        std::fprintf(messageStream, "*** WARNING: the update could not be started\n");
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
    if (!advice.empty()) std::fprintf(messageStream, "hint: %s\n", advice.c_str());
    return exitNotUpdated;
}

}  // namespace tavrix
