#pragma once
// Carries a run's warning boxes and questions from the run's thread to the
// GUI thread. The boxes belong to no window, so the main window stays usable
// while the run's thread waits for an answer. (Status lines and progress go
// to the window model.)
#include <memory>
#include <thread>

#include "device/services.h"

class QObject;

namespace tavrix::qt {

struct RunUserInterfaceState;

class RunUserInterface {
public:
    // Made on the GUI thread; the boxes are opened in the thread of owner,
    // which must outlive this object.
    explicit RunUserInterface(QObject& owner);
    ~RunUserInterface();
    RunUserInterface(const RunUserInterface&) = delete;
    RunUserInterface& operator=(const RunUserInterface&) = delete;

    // The box functions of services().userInterface. They stay safe to call
    // after detach(), so a run that outlives the window can still finish.
    UserInterface functions() const;

    // From now on warnings return at once and questions are NotShown; boxes
    // still open are closed and a waiting run goes on.
    void detach();

private:
    std::shared_ptr<RunUserInterfaceState> state_;
};

}  // namespace tavrix::qt
