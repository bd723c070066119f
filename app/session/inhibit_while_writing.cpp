#include <memory>
#include <utility>

#include "app/session/shutdown_inhibitor.h"

namespace tavrix {
namespace {

// Touched by the run's thread only, one showWriting at a time.
struct WritingInhibition {
    ShutdownInhibitor inhibitor;
    std::function<void(const std::string&)> noteUnavailable;
    bool noted = false;
};

void startWriting(WritingInhibition& state) {
    releaseShutdownInhibitor(state.inhibitor);
    std::string error;
    if (holdShutdownInhibitor(state.inhibitor, error) || state.noted) return;
    state.noted = true;
    if (state.noteUnavailable)
        state.noteUnavailable("shutdown and sleep are not held off while writing (" + error +
                              "); the update goes on");
}

}  // namespace

void inhibitShutdownWhileWriting(UserInterface& ui,
                                 std::function<void(const std::string& why)> noteUnavailable) {
    auto state = std::make_shared<WritingInhibition>();
    state->noteUnavailable = std::move(noteUnavailable);
    ui.showWriting = [earlier = std::move(ui.showWriting), state](bool writing) {
        if (earlier) earlier(writing);
        if (writing)
            startWriting(*state);
        else
            releaseShutdownInhibitor(state->inhibitor);
    };
}

}  // namespace tavrix
