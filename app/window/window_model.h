#pragma once
// What a window shows and decides, kept once for every window: the run's two
// status lines, its progress, whether a run is active, and what the window's
// commands do meanwhile. A run feeds it from its own thread; the window's
// thread reads a copy to draw and forwards its menu commands here. Each
// window draws the copy in its own way and is told to do so through
// `changed`.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/run/update_run.h"
#include "device/services.h"

namespace tavrix {

// A copy of what the window draws, taken under the model's lock.
struct WindowView {
    std::wstring line1;  // at (10, 10); empty when nothing is to be drawn
    std::wstring line2;  // at (10, 40)
    unsigned progressDone = 0;
    unsigned progressTotal = 0;  // 0: no progress to show
    bool runActive = false;
};

struct WindowModel {
    mutable std::mutex mutex;
    WindowView view;
    // Called after every change, on the thread that made it (mostly the
    // run's) and under the lock, so it may only ask the window to redraw.
    std::function<void()> changed;
};

// Asked before the window closes while a run is active: ending the program
// ends the run with it, perhaps half way through the flash.
inline constexpr wchar_t exitDuringRunQuestion[] =
    L"A firmware update is running. Ending the program now can leave the unit "
    L"without working firmware.\n\nExit anyway?";

enum class WindowCommand { UpdateFirmware, Exit, About };

// What the window does next with a command it forwarded.
enum class WindowAction {
    None,             // refused: "U&pdate Firmware" while a run is active
    StartRun,         // call startWindowRun
    AskExitQuestion,  // ask exitDuringRunQuestion (default No); close on Yes
    Close,
    ShowAbout,
};

WindowView currentView(const WindowModel& model);
// Replaces the change notice; an empty one stops the notices, and once it
// is in place no earlier notice is still running.
void setChangedNotice(WindowModel& model, std::function<void()> notice);

WindowAction forwardCommand(const WindowModel& model, WindowCommand command);
bool exitNeedsConfirming(const WindowView& view);

// What a run reports. A new run forgets the lines and progress of the last
// one; an ended run keeps its lines and drops its progress.
void noteRunStarted(WindowModel& model);
void noteRunEnded(WindowModel& model);
// Keeps exactly count characters of text, trailing spaces included, as line
// 1 (y 10) or line 2 (y 40); a line at any other y is not drawn.
void noteStatusLine(WindowModel& model, int y, const wchar_t* text, int count);
void noteProgress(WindowModel& model, unsigned done, unsigned total);

// Starts a run whose start and end are noted in the model (which it keeps
// alive until then), then told to extra; false when refused.
bool startWindowRun(const std::shared_ptr<WindowModel>& model, RunNotices extra = {});
// Points ui's status lines and progress at the model; boxes stay as they are.
void feedModelFromRun(UserInterface& ui, const std::shared_ptr<WindowModel>& model);

}  // namespace tavrix
