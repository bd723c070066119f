#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/session/shutdown_inhibitor.h"

namespace tavrix {
namespace {

// Shared by the copies of one ui and by a helper still asking; the last
// one gone lets the inhibitor go.
struct WritingInhibition {
    std::mutex mutex;
    ShutdownInhibitor inhibitor;
    unsigned writings = 0;  // counts each writing begun, so a late answer knows its own
    bool writing = false;
    std::function<void(const std::string&)> noteUnavailable;
    bool noted = false;
    ~WritingInhibition() { releaseShutdownInhibitor(inhibitor); }
};

void noteOnce(WritingInhibition& state, const std::string& error) {
    if (state.noted || !state.noteUnavailable) return;
    state.noted = true;
    state.noteUnavailable("shutdown and sleep are not held off while writing (" + error +
                          "); the update goes on");
}

// Asks on a helper thread: the writing never waits for the bus. An answer
// that comes after its writing has ended is let go at once.
void askInTheBackground(const std::shared_ptr<WritingInhibition>& state, unsigned writing) {
    try {
        std::thread([state, writing] {
            ShutdownInhibitor taken;
            std::string error;
            const bool held = holdShutdownInhibitor(taken, error);
            std::lock_guard<std::mutex> guard(state->mutex);
            if (!held) {
                noteOnce(*state, error);
                return;
            }
            if (state->writing && state->writings == writing) {
                releaseShutdownInhibitor(state->inhibitor);
                state->inhibitor = taken;
            } else {
                releaseShutdownInhibitor(taken);
            }
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> guard(state->mutex);
        noteOnce(*state, "no thread to ask logind on");
    }
}

}  // namespace

void inhibitShutdownWhileWriting(UserInterface& ui,
                                 std::function<void(const std::string& why)> noteUnavailable) {
    auto state = std::make_shared<WritingInhibition>();
    state->noteUnavailable = std::move(noteUnavailable);
    ui.showWriting = [earlier = std::move(ui.showWriting), state](bool writing) {
        if (earlier) earlier(writing);
        unsigned begun = 0;
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            state->writing = writing;
            if (!writing) {
                releaseShutdownInhibitor(state->inhibitor);
                return;
            }
            begun = ++state->writings;
        }
        askInTheBackground(state, begun);
    };
}

void inhibitShutdownForThisRun(UserInterface& ui,
                               std::function<void(const std::string& why)> noteUnavailable) {
    auto state = std::make_shared<WritingInhibition>();
    state->noteUnavailable = std::move(noteUnavailable);
    std::string error;
    if (!holdShutdownInhibitor(state->inhibitor, error)) noteOnce(*state, error);
    // The writing scope only lets go: it never waits on the bus.
    ui.showWriting = [earlier = std::move(ui.showWriting), state](bool writing) {
        if (earlier) earlier(writing);
        if (writing) return;
        std::lock_guard<std::mutex> guard(state->mutex);
        releaseShutdownInhibitor(state->inhibitor);
    };
}

}  // namespace tavrix
