#include "app/host/run_host_state.h"

#include <utility>

#include "app/host/value_text.h"

namespace tavrix {

void resetRunHostState(RunHostState& state) {
    std::lock_guard<std::mutex> guard(state.mutex);
    state.questionStake.clear();
    state.pagesWritten = 0;
    state.pagesInAll = 0;
}

void keepQuestionStakes(RunHostState& state, UserInterface& ui) {
    ui.explainVersions = [&state](uint8_t deviceMajor, uint8_t deviceMinor, uint8_t imageMajor,
                                  uint8_t imageMinor) {
        std::lock_guard<std::mutex> guard(state.mutex);
        state.questionStake =
            questionStakeText(state.imageName, deviceMajor, deviceMinor, imageMajor, imageMinor);
    };
}

std::string takeQuestionStake(RunHostState& state) {
    return std::exchange(state.questionStake, std::string());
}

}  // namespace tavrix
