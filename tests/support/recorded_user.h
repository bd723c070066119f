#pragma once
// Stands in for the person at the window: records every box, question,
// painted line, progress call and diagnostic line, and answers questions
// from a list.
#include <deque>
#include <string>
#include <vector>

#include "device/services.h"

namespace tavrix::testing {

struct RecordedUser {
    // In order: "box: TEXT", "ask CAPTION: TEXT", "paint Y: TEXT" (exact
    // character count, trailing spaces kept).
    std::vector<std::string> events;
    // "n/total" for each showProgress call.
    std::vector<std::string> progress;
    std::string standardOutput;
    // Handed out in turn; NotShown once none is left.
    std::deque<Answer> answers;
};

// Installs user interface and diagnostic output that record into user.
inline void recordInto(RecordedUser& user) {
    Services& s = services();
    s.writeDiagnostic = [&user](std::string_view text) { user.standardOutput.append(text); };
    s.userInterface.showWarning = [&user](const char* text) {
        user.events.push_back(std::string("box: ") + text);
    };
    s.userInterface.askQuestion = [&user](const char* text, const char* caption) {
        user.events.push_back(std::string("ask ") + caption + ": " + text);
        if (user.answers.empty()) return Answer::NotShown;
        const Answer answer = user.answers.front();
        user.answers.pop_front();
        return answer;
    };
    s.userInterface.paintStatusLine = [&user](int y, const wchar_t* text, int count) {
        std::string line = "paint " + std::to_string(y) + ": ";
        for (int i = 0; i < count; ++i) line += static_cast<char>(text[i]);
        user.events.push_back(line);
    };
    s.userInterface.showProgress = [&user](unsigned done, unsigned total) {
        user.progress.push_back(std::to_string(done) + "/" + std::to_string(total));
    };
}

}  // namespace tavrix::testing
