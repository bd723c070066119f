// tavrix-update.exe started as a double-click starts it: the only process
// of a new console (CREATE_NEW_CONSOLE). It says what it will do and asks
// (default No) before an update, and keeps its outcome on screen until a
// key is pressed on that console. Its standard handles are pipes here, so
// the test answers and reads; the key goes into the console's input.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

constexpr char keyPrompt[] = "Press any key to close this window.";

struct LoneRun {
    DWORD status = 0;
    std::string output;    // standard output
    std::string messages;  // standard error
    bool heldAfterOutcome = false;
};

// Presses a key on the console of that process.
bool pressKeyOnConsoleOf(DWORD process) {
    FreeConsole();
    if (!AttachConsole(process)) return false;
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    bool written = false;
    if (input != INVALID_HANDLE_VALUE) {
        INPUT_RECORD key[2] = {};
        for (int i = 0; i < 2; ++i) {
            key[i].EventType = KEY_EVENT;
            key[i].Event.KeyEvent.bKeyDown = i == 0;
            key[i].Event.KeyEvent.wRepeatCount = 1;
            key[i].Event.KeyEvent.wVirtualKeyCode = 'X';
            key[i].Event.KeyEvent.uChar.UnicodeChar = L'x';
        }
        DWORD count = 0;
        written = WriteConsoleInputW(input, key, 2, &count) && count == 2;
        CloseHandle(input);
    }
    FreeConsole();
    return written;
}

// Reads a pipe to its end on a thread of its own.
struct PipeReader {
    HANDLE pipe;
    std::string text;
    HANDLE thread = nullptr;
    static DWORD WINAPI read(void* self) {
        auto* reader = static_cast<PipeReader*>(self);
        char buffer[4096];
        DWORD count = 0;
        while (ReadFile(reader->pipe, buffer, sizeof buffer, &count, nullptr) && count > 0)
            reader->text.append(buffer, count);
        return 0;
    }
};

// Starts the program alone on a new console with answer on its standard
// input; once standard error asks for a key, checks that the program waits,
// presses the key and waits for the program to end.
LoneRun runAlone(const std::wstring& arguments, const std::string& answer) {
    LoneRun run;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE inputRead, inputWrite, outputRead, outputWrite, errorRead, errorWrite;
    EXPECT_TRUE(CreatePipe(&inputRead, &inputWrite, &inherited, 0));
    EXPECT_TRUE(CreatePipe(&outputRead, &outputWrite, &inherited, 0));
    EXPECT_TRUE(CreatePipe(&errorRead, &errorWrite, &inherited, 0));
    for (HANDLE own : {inputWrite, outputRead, errorRead})
        SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorWrite;
    std::wstring commandLine = L"\"" + besideThisProgram(L"tavrix-update.exe") + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process);
    for (HANDLE theirs : {inputRead, outputWrite, errorWrite}) CloseHandle(theirs);
    EXPECT_TRUE(started) << GetLastError();
    if (!started) return run;
    DWORD written = 0;
    WriteFile(inputWrite, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr);
    CloseHandle(inputWrite);
    PipeReader output{outputRead, {}, nullptr};
    output.thread = CreateThread(nullptr, 0, PipeReader::read, &output, 0, nullptr);

    // Standard error up to the prompt for a key, or to its end.
    std::string& messages = run.messages;
    char buffer[1024];
    DWORD count = 0;
    while (messages.find(keyPrompt) == std::string::npos &&
           ReadFile(errorRead, buffer, sizeof buffer, &count, nullptr) && count > 0)
        messages.append(buffer, count);
    if (messages.find(keyPrompt) != std::string::npos) {
        // A program that did not wait would have ended by now.
        run.heldAfterOutcome = WaitForSingleObject(process.hProcess, 1000) == WAIT_TIMEOUT;
        EXPECT_TRUE(pressKeyOnConsoleOf(process.dwProcessId));
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the key did not end it";
        // Not left waiting for a key nobody presses.
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    while (ReadFile(errorRead, buffer, sizeof buffer, &count, nullptr) && count > 0)
        messages.append(buffer, count);
    WaitForSingleObject(output.thread, INFINITE);
    run.output = output.text;
    GetExitCodeProcess(process.hProcess, &run.status);
    for (HANDLE done : {process.hProcess, process.hThread, output.thread, outputRead, errorRead})
        CloseHandle(done);
    return run;
}

struct AnswerCase {
    const char* name;
    const char* answer;
    DWORD status;
    const char* outcome;  // how the outcome line begins
};

class LoneConsoleTest : public ::testing::TestWithParam<AnswerCase> {
protected:
    static void SetUpTestSuite() { _putenv_s("TAVRIX_SIM_SCENARIO", "app-older"); }
};

TEST_P(LoneConsoleTest, SaysWhatItWillDoAsksAndHoldsTheOutcome) {
    const AnswerCase& c = GetParam();
    const LoneRun run = runAlone(L"", c.answer);
    const std::string& messages = run.messages;
    EXPECT_NE(messages.find("This writes the image built into this program (version 1.2, device "
                            "code 0x84) to the attached Tavrix device"),
              std::string::npos)
        << messages;
    const std::size_t question = messages.find("??? Update the device's firmware now? [y/N] ");
    ASSERT_NE(question, std::string::npos) << messages;
    // The update starts only after the answer.
    const std::size_t updating = messages.find("Updating");
    EXPECT_TRUE(updating == std::string::npos || updating > question) << messages;
    const std::size_t outcome = messages.find(std::string("\n") + c.outcome, question);
    EXPECT_NE(outcome, std::string::npos) << messages;
    EXPECT_TRUE(run.heldAfterOutcome) << messages;
    EXPECT_GT(messages.find(keyPrompt), outcome) << messages;
    EXPECT_EQ(run.status, c.status) << messages;
    // Declined: not even the switch to the bootloader.
    if (c.status != 0) {
        EXPECT_EQ(run.output, "") << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoneConsoleTest,
    ::testing::Values(AnswerCase{"No", "n\n", 1,
                                 "not updated, nothing written: the update was not confirmed"},
                      AnswerCase{"EnterAloneIsNo", "\n", 1, "not updated, nothing written"},
                      AnswerCase{"NoInputIsNo", "", 1, "not updated, nothing written"},
                      AnswerCase{"Yes", "yes\n", 0, "updated "}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) {
        return std::string(param.param.name);
    });

// With --yes it says what it will do, asks nothing, and still holds.
TEST(LoneConsoleYesTest, YesAsksNothingAndHoldsTheOutcome) {
    _putenv_s("TAVRIX_SIM_SCENARIO", "app-older");
    const LoneRun run = runAlone(L"--yes", "");
    EXPECT_NE(run.messages.find("This writes"), std::string::npos) << run.messages;
    EXPECT_EQ(run.messages.find("???"), std::string::npos) << run.messages;
    EXPECT_TRUE(run.heldAfterOutcome) << run.messages;
    EXPECT_EQ(run.status, 0u) << run.messages;
}

}  // namespace
