#include <memory>
#include <utility>

#include "app/session/shutdown_inhibitor.h"

namespace tavrix {
namespace {

// Shared by the copies of one ui; the last copy gone lets the inhibitor go.
struct WritingInhibition {
    ShutdownInhibitor inhibitor;
    ~WritingInhibition() { releaseShutdownInhibitor(inhibitor); }
};

}  // namespace

void inhibitShutdownWhileWriting(UserInterface& ui,
                                 std::function<void(const std::string& why)> noteUnavailable) {
    auto state = std::make_shared<WritingInhibition>();
    std::string error;
    if (!holdShutdownInhibitor(state->inhibitor, error) && noteUnavailable)
        noteUnavailable("shutdown and sleep are not held off while writing (" + error +
                        "); the update goes on");
    // The writing scope only lets go: it never waits on the bus.
    ui.showWriting = [earlier = std::move(ui.showWriting), state](bool writing) {
        if (earlier) earlier(writing);
        if (!writing) releaseShutdownInhibitor(state->inhibitor);
    };
}

}  // namespace tavrix
