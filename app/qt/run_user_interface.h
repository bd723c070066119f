#pragma once
// Carries a run's warning boxes, questions, status lines and progress from
// the run's thread to the GUI thread. The boxes belong to no window, so the
// main window stays usable while the run's thread waits for an answer.
#include <memory>
#include <thread>

#include "device/services.h"

namespace tavrix::qt {

class StatusView;
struct RunUserInterfaceState;

class RunUserInterface {
public:
    // Made on the GUI thread; status lines and progress go to view.
    explicit RunUserInterface(StatusView& view);
    ~RunUserInterface();
    RunUserInterface(const RunUserInterface&) = delete;
    RunUserInterface& operator=(const RunUserInterface&) = delete;

    // The functions a host installs into services().userInterface. They stay
    // safe to call after detach(), so a run that outlives the window can
    // still finish.
    UserInterface functions() const;

    // From now on warnings return at once, questions are NotShown and paints
    // are dropped; boxes still open are closed and a waiting run goes on.
    void detach();

private:
    std::shared_ptr<RunUserInterfaceState> state_;
};

}  // namespace tavrix::qt
