// The console host turns the run's boxes, questions and lines into text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/console/console_host.h"
#include "device/services.h"

namespace tavrix {
namespace {

// Drives the console host through the service calls the rest of the program uses and compares the
// text that comes out, with temporary files in place of the console. A test installs the interface
// on the fixture's streams, makes its calls, then reads everything back through printed(). The
// third install argument says whether messages go to a terminal, which decides whether progress is
// shown. Warnings, status lines, progress and diagnostics affect each other's line ends, so the
// order of calls is part of what is checked.
class ConsoleHost : public ::testing::Test {
protected:
    std::FILE* input = std::tmpfile();
    std::FILE* messages = std::tmpfile();

    void TearDown() override {
        std::fclose(input);
        std::fclose(messages);
        // The services are reached through free functions, so they outlive the fixture and must
        // not keep this test's streams.
        resetServices();
    }

    void giveInput(const std::string& text) {
        std::fputs(text.c_str(), input);
        // Without the rewind the host would start reading after the text and see end of input.
        std::rewind(input);
    }

    // Returns all messages since the test began. The rewind is also what allows reading a stream
    // that was just written.
    std::string printed() {
        std::fflush(messages);
        std::rewind(messages);
        std::string text;
        for (int c = 0; (c = std::fgetc(messages)) != EOF;) text += static_cast<char>(c);
        return text;
    }
};

TEST_F(ConsoleHost, WarningsAndStatusLinesBecomeSingleTrimmedLines) {
    installConsoleInterface(input, messages, false);
    showWarning("CRC Mismatch on Page ");
    // 33 counts the padding: 21 characters of text and 12 trailing spaces. The trailing ones go,
    // the inner double space stays.
    paintStatusLine(10, L"Firmware  not updated            ", 33);
    paintStatusLine(40, L"Power cycle your unit                       ", 44);
    showProgress(1, 10);  // not a terminal: no progress
    EXPECT_EQ(printed(),
              "*** WARNING: CRC Mismatch on Page\n"
              "Firmware  not updated\n"
              "Power cycle your unit\n");
}

TEST_F(ConsoleHost, AStormOfOneWarningBecomesOneLineAndACount) {
    installConsoleInterface(input, messages, false);
    for (int i = 0; i < 5000; ++i) showWarning("Error Checking Queue");
    // A different warning releases the held count: 5000 calls gave one line and 4999 repeats.
    showWarning("Unable to close device handle!");
    showWarning("Unable to close device handle!");
    paintStatusLine(10, L"Firmware  not updated            ", 33);
    // The status line in between ended the series, so the same warning is printed in full again.
    showWarning("Unable to close device handle!");
    EXPECT_EQ(printed(),
              "*** WARNING: Error Checking Queue\n"
              "*** WARNING: (the warning above came 4999 more times)\n"
              "*** WARNING: Unable to close device handle!\n"
              "*** WARNING: (the warning above came 1 more time)\n"
              "Firmware  not updated\n"
              "*** WARNING: Unable to close device handle!\n");
}

struct AnswerCase {
    const char* name;
    const char* typed;
    Answer expected;
};

class ConsoleAnswer : public ConsoleHost, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConsoleAnswer, OnlyYesAgrees) {
    giveInput(GetParam().typed);
    installConsoleInterface(input, messages, false);
    EXPECT_EQ(askQuestion("\nReplacing with an older firmare", "Ok?"), GetParam().expected);
    // Checks only the start of the output; what follows the prompt is left open.
    EXPECT_EQ(printed().rfind(
                  "??? Ok?: Replacing with an older firmare: write this image anyway? [y/N] ", 0),
              0u);
}

// The whole word counts, in either case: "yeah" starts like a yes but is No, as are an empty line
// and end of input.
INSTANTIATE_TEST_SUITE_P(Answers, ConsoleAnswer,
                         ::testing::Values(AnswerCase{"Y", "y\n", Answer::Yes},
                                           AnswerCase{"YesInCapitals", "YES\n", Answer::Yes},
                                           AnswerCase{"YesWithoutLineEnd", "yes", Answer::Yes},
                                           AnswerCase{"N", "n\n", Answer::No},
                                           AnswerCase{"EmptyLine", "\n", Answer::No},
                                           AnswerCase{"Yeah", "yeah\n", Answer::No},
                                           AnswerCase{"EndOfInput", "", Answer::No}),
                         [](const auto& answerCase) { return std::string(answerCase.param.name); });

TEST_F(ConsoleHost, ProgressOnATerminalEndsItsLineBeforeTheNextMessage) {
    installConsoleInterface(input, messages, true);
    showProgress(1, 2);
    showProgress(2, 2);
    paintStatusLine(10, L"Firmware update ok           ", 29);
    EXPECT_EQ(printed(), "\rWriting page 1 of 2\rWriting page 2 of 2\nFirmware update ok\n");
}

TEST_F(ConsoleHost, ADiagnosticWithoutLineEndIsEndedBeforeAnyOtherOutput) {
    std::FILE* diagnostics = std::tmpfile();
    const auto diagnosticText = [diagnostics] {
        // Rewinding also writes out buffered text. Reading to the end leaves the position there,
        // so later diagnostics are appended.
        std::rewind(diagnostics);
        std::string text;
        for (int c = 0; (c = std::fgetc(diagnostics)) != EOF;) text += static_cast<char>(c);
        return text;
    };
    installConsoleInterface(input, messages, true, diagnostics);
    writeDiagnostic("Wrong firmware version");
    // On a terminal both streams may share one screen.
    showProgress(1, 2);
    // The progress went to the other stream, yet the missing line end is added here.
    EXPECT_EQ(diagnosticText(), "Wrong firmware version\n");
    writeDiagnostic("2 0 ");
    showWarning("Error Writing Page");
    EXPECT_EQ(diagnosticText(), "Wrong firmware version\n2 0 \n");
    writeDiagnostic("Application Version: 1.2\n");
    writeDiagnostic("Bootload is enabled\n");
    EXPECT_EQ(diagnosticText(),
              "Wrong firmware version\n2 0 \nApplication Version: 1.2\nBootload is enabled\n");
    // One line end closes the progress line, although a diagnostic came before the warning.
    EXPECT_EQ(printed(), "\rWriting page 1 of 2\n*** WARNING: Error Writing Page\n");
    std::fclose(diagnostics);
}

}  // namespace
}  // namespace tavrix
