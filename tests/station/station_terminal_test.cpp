// The station's table as a person sees it: the program runs on a pseudo
// terminal of a given size, and what it writes is played onto a small
// screen model that knows the few controls the table uses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A terminal screen: printable code points, CR, LF (scrolling at the
// bottom), and the CSI controls "n A" (cursor up), "K" and "J" (erase);
// colours ("m") and the character set's choice ("ESC ( B") change nothing
// it shows.
struct Screen {
    std::size_t columns;
    std::size_t lines;
    std::vector<std::vector<std::string>> cells;  // [line][column], one code point each
    std::vector<std::string> scrolledOff;
    std::size_t line = 0;
    std::size_t column = 0;
    // Moves up past the top line: what they meant to go back over has
    // scrolled off, so the draw lands on the wrong lines.
    unsigned movesPastTheTop = 0;
    // The screen as each draw over the table found it, and at the end: the
    // finished table may be taken away for what follows it.
    std::vector<std::vector<std::string>> snapshots;

    Screen(std::size_t columnCount, std::size_t lineCount)
        : columns(columnCount), lines(lineCount), cells(lineCount, blankLine()) {}

    std::vector<std::string> blankLine() const { return std::vector<std::string>(columns, " "); }

    void lineFeed() {
        if (line + 1 < lines) {
            ++line;
            return;
        }
        scrolledOff.push_back(text(0));
        cells.erase(cells.begin());
        cells.push_back(blankLine());
    }

    void put(const std::string& codePoint) {
        if (column == columns) {
            column = 0;
            lineFeed();
        }
        cells[line][column++] = codePoint;
    }

    void control(char final, unsigned count) {
        if (final == 'A') {
            snapshots.push_back(transcript());
            const unsigned moves = count == 0 ? 1 : count;
            if (moves > line) ++movesPastTheTop;
            line = moves > line ? 0 : line - moves;
        } else if (final == 'K' || final == 'J') {
            for (std::size_t c = column; c < columns; ++c) cells[line][c].assign(1, ' ');
            if (final == 'J')
                for (std::size_t l = line + 1; l < lines; ++l) cells[l] = blankLine();
        }
    }

    void play(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const char byte = bytes[i];
            if (byte == '\r') {
                column = 0;
                ++i;
            } else if (byte == '\n') {
                lineFeed();
                ++i;
            } else if (byte == '\x1b' && i + 2 < bytes.size() && bytes[i + 1] == '(') {
                i += 3;
            } else if (byte == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                unsigned count = 0;
                i += 2;
                while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
                    count = count * 10 + static_cast<unsigned>(bytes[i++] - '0');
                if (i < bytes.size()) control(bytes[i++], count);
            } else {
                std::size_t end = i + 1;
                while (end < bytes.size() &&
                       (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
                    ++end;
                put(bytes.substr(i, end - i));
                i = end;
            }
        }
        snapshots.push_back(transcript());
    }

    std::string text(std::size_t index) const {
        std::string shown;
        for (const std::string& cell : cells[index]) shown += cell;
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
    }

    // Every line ever shown, top to bottom: the scrolled-off ones first.
    std::vector<std::string> transcript() const {
        std::vector<std::string> all = scrolledOff;
        for (std::size_t index = 0; index < lines; ++index) all.push_back(text(index));
        return all;
    }
};

struct TerminalRun {
    std::string output;
    int status = -1;
};

// Runs the updater on a terminal of columns × lines until it ends, its
// standard error there too unless errorsElsewhere. The deadline only keeps
// a broken build from hanging the suite.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, unsigned short columns,
                          unsigned short lines, bool errorsElsewhere = false,
                          const char* term = "xterm", bool noColor = false) {
    TerminalRun run;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = lines;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) return run;
    if (child == 0) {
        if (errorsElsewhere) {
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, STDERR_FILENO);
        }
        setenv("TERM", term, 1);
        if (noColor)
            setenv("NO_COLOR", "1", 1);
        else
            unsetenv("NO_COLOR");
        // No system bus: the note that shutdown is not held off comes.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        std::vector<char*> argv{const_cast<char*>(TAVRIX_UPDATE_PROGRAM)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watched{terminal, POLLIN, 0};
        if (poll(&watched, 1, 1000) <= 0) continue;
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO: the program and its units have closed the terminal
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (std::chrono::steady_clock::now() >= deadline) kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    close(terminal);
    return run;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// The last time the screen showed the header and every port with its
// end, those lines, each row with the reason lines below it (indented);
// empty when it never did.
std::vector<std::string> finishedTable(const Screen& screen,
                                       const std::vector<std::string>& ports) {
    for (auto snapshot = screen.snapshots.rbegin(); snapshot != screen.snapshots.rend();
         ++snapshot) {
        const std::vector<std::string>& lines = *snapshot;
        for (std::size_t header = lines.size(); header-- > 0;) {
            if (!startsWith(lines[header], "PORT")) continue;
            std::vector<std::string> table{lines[header]};
            std::size_t at = header + 1;
            bool ended = true;
            for (const std::string& port : ports) {
                ended = ended && at < lines.size() && startsWith(lines[at], port) &&
                        lines[at].find("updated") != std::string::npos;
                if (!ended) break;
                table.push_back(lines[at++]);
                while (at < lines.size() && startsWith(lines[at], " ")) table.push_back(lines[at++]);
            }
            if (ended) return table;
        }
    }
    return {};
}

// The words of the lines from `first` on that belong to the row there:
// the row's own STATE and the reason lines below it, as one text.
std::string rowText(const std::vector<std::string>& table, std::size_t first) {
    std::string text = table[first];
    for (std::size_t at = first + 1; at < table.size() && startsWith(table[at], " "); ++at)
        text += " " + table[at].substr(table[at].find_first_not_of(' '));
    return text;
}

// 40 and 80 columns: the four units' table fits in height; STATE shows
// beside every port with its next step whole, a reason too long for its
// row goes whole on the lines below it, and the table never reaches back
// over scrolled lines.
TEST(StationTerminal, NarrowTerminalShowsEachUnitsState) {
    const unsigned short widths[] = {40, 80};
    for (const unsigned short columns : widths) {
        SCOPED_TRACE(columns);
        const unsigned short lines = 24;
        const TerminalRun run = runOnTerminal({"--all", "--simulate=station"}, columns, lines);
        ASSERT_EQ(run.status, 1) << run.output;
        Screen screen(columns, lines);
        screen.play(run.output);
        EXPECT_EQ(screen.movesPastTheTop, 0u) << run.output;
        const std::vector<std::string> table =
            finishedTable(screen, {"1-1", "1-2", "1-3", "1-4"});
        ASSERT_GT(table.size(), 5u) << joined(screen.transcript());
        EXPECT_NE(table[0].find("STATE"), std::string::npos) << joined(table);
        for (std::size_t at = 1; at < table.size(); ++at) {
            EXPECT_LT(table[at].size(), columns) << joined(table);
            EXPECT_EQ(table[at].find("\u2026"), std::string::npos) << "cut: " << joined(table);
            if (startsWith(table[at], " ")) continue;
            const std::string text = rowText(table, at);
            if (startsWith(text, "1-1") || startsWith(text, "1-4")) {
                EXPECT_NE(text.find("updated; take the unit off"), std::string::npos) << text;
            } else {
                EXPECT_NE(table[at].find("not updated; replug the unit"), std::string::npos)
                    << joined(table);
                const char* fault = startsWith(text, "1-2") ? "CRC Mismatch on Page (page 1 of 67): "
                                                            : "Error Writing Page (page 30 of 67): ";
                EXPECT_NE(text.find(std::string(fault) +
                                    "the device waits in its bootloader without complete firmware"),
                          std::string::npos)
                    << text;
            }
        }
    }
}

// Eight units and their header do not fit in 8 lines: plain lines instead,
// each unit's end once, and nothing drawn over what scrolled away.
TEST(StationTerminal, TableTallerThanTheTerminalGivesWayToPlainLines) {
    const TerminalRun run = runOnTerminal({"--all", "--simulate=fleet"}, 40, 8);
    ASSERT_EQ(run.status, 0) << run.output;
    Screen screen(40, 8);
    screen.play(run.output);
    EXPECT_EQ(screen.movesPastTheTop, 0u) << run.output;
    const std::vector<std::string> lines = screen.transcript();
    // A plain line longer than the terminal wraps onto the next.
    std::string all;
    for (const std::string& line : lines) all += line;
    for (int port = 1; port <= 8; ++port) {
        const std::string ended =
            "1-" + std::to_string(port) + " (2012): updated, 1.0 -> 1.2; take the unit off";
        unsigned seen = 0;
        for (std::size_t at = all.find(ended); at != std::string::npos; at = all.find(ended, at + 1))
            ++seen;
        EXPECT_EQ(seen, 1u) << ended << "\n" << joined(lines);
    }
}

// Notes go to standard error: elsewhere, they leave the table alone; on
// the terminal, they show above the one table, which leaves no copy of
// itself behind (the summary takes its place at the end).
TEST(StationTerminal, NotesGoWhereStandardErrorGoes) {
    const std::string note = "shutdown and sleep are not held off";
    for (const bool elsewhere : {true, false}) {
        const TerminalRun run =
            runOnTerminal({"--all", "--simulate=fleet", "--path", "1-1"}, 80, 24, elsewhere);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find(note) == std::string::npos, elsewhere) << run.output;
        EXPECT_NE(run.output.find("summary: 1 of 1 unit updated"), std::string::npos) << run.output;
        Screen screen(80, 24);
        screen.play(run.output);
        for (const std::string& line : screen.transcript())
            EXPECT_FALSE(startsWith(line, "PORT")) << "a table left behind\n"
                                                   << joined(screen.transcript());
    }
}

// The terminal's own controls: none on a dumb terminal (plain lines), the
// states in colour where it has colour, and no colour under NO_COLOR.
TEST(StationTerminal, ControlsFollowTheTerminal) {
    const TerminalRun dumb = runOnTerminal({"--all", "--simulate=station"}, 80, 24, false, "dumb");
    EXPECT_EQ(dumb.status, 1) << dumb.output;
    EXPECT_EQ(dumb.output.find('\x1b'), std::string::npos) << dumb.output;
    EXPECT_NE(dumb.output.find("1-1 (2012): updated, 1.0 -> 1.2"), std::string::npos)
        << dumb.output;

    const char* green = "\x1b[32m";
    const char* red = "\x1b[31m";
    const TerminalRun coloured =
        runOnTerminal({"--all", "--simulate=station"}, 80, 24, false, "xterm-256color");
    EXPECT_EQ(coloured.status, 1) << coloured.output;
    EXPECT_NE(coloured.output.find(std::string(green) + "updated"), std::string::npos)
        << coloured.output;
    EXPECT_NE(coloured.output.find(std::string(red) + "not updated"), std::string::npos)
        << coloured.output;

    const TerminalRun plain =
        runOnTerminal({"--all", "--simulate=station"}, 80, 24, false, "xterm-256color", true);
    EXPECT_EQ(plain.status, 1) << plain.output;
    EXPECT_EQ(plain.output.find(green), std::string::npos) << plain.output;
    EXPECT_EQ(plain.output.find(red), std::string::npos) << plain.output;
    EXPECT_NE(plain.output.find("\x1b[K"), std::string::npos) << "no table drawn";
}

}  // namespace
