#pragma once
// What a host keeps of the run it speaks for, between the run's callbacks:
// the console's and a station unit's alike. One object under one lock, so
// that a line or a report from the run's thread stays whole.
#include <mutex>
#include <string>

#include "device/services.h"

namespace tavrix {

struct RunHostState {
    std::mutex mutex;
    // Every question is answered Yes without reading input.
    bool answerYes = false;
    // Names the image in the line before a question.
    std::string imageName = "this image";
    // What the next question puts at stake, said right before it.
    std::string questionStake;
    // The progress: page pagesWritten of pagesInAll is being written.
    unsigned pagesWritten = 0;
    unsigned pagesInAll = 0;
};

// Clears what a run left, for the next run; keeps answerYes and imageName.
void resetRunHostState(RunHostState& state);
// Installs ui.explainVersions: the stake is kept, under the lock, for the
// question that follows.
void keepQuestionStakes(RunHostState& state, UserInterface& ui);
// Under state.mutex: the stake of the question asked now, given once;
// empty when none was explained.
std::string takeQuestionStake(RunHostState& state);

}  // namespace tavrix
