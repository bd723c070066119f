#include "app/window/window_model.h"

#include <algorithm>
#include <utility>

#include "app/run/status_lines.h"
#include "app/run/update_run.h"

namespace tavrix {
namespace {

// Applies change to the view and tells the window, both under the lock, so
// a window that has taken its notice away is never called again.
template <typename Change>
void update(WindowModel& model, Change change) {
    std::lock_guard<std::mutex> guard(model.mutex);
    change(model.view);
    if (model.changed) model.changed();
}

}  // namespace

WindowView currentView(const WindowModel& model) {
    std::lock_guard<std::mutex> guard(model.mutex);
    return model.view;
}

void setChangedNotice(WindowModel& model, std::function<void()> notice) {
    std::lock_guard<std::mutex> guard(model.mutex);
    model.changed = std::move(notice);
}

WindowAction forwardCommand(const WindowModel& model, WindowCommand command) {
    const WindowView view = currentView(model);
    switch (command) {
        case WindowCommand::UpdateFirmware:
            // One run at a time; the item is greyed meanwhile.
            return view.runActive ? WindowAction::None : WindowAction::StartRun;
        case WindowCommand::Exit:
            return exitNeedsConfirming(view) ? WindowAction::AskExitQuestion : WindowAction::Close;
        case WindowCommand::About:
            break;
    }
    return WindowAction::ShowAbout;
}

bool exitNeedsConfirming(const WindowView& view) { return view.runActive; }

void noteRunStarted(WindowModel& model) {
    // The last run's outcome would otherwise stay up through this run's
    // pause, or for good when this run finds no device.
    update(model, [](WindowView& view) {
        view = WindowView{};
        view.runActive = true;
    });
}

void noteRunEnded(WindowModel& model) {
    update(model, [](WindowView& view) {
        view.runActive = false;
        view.progressDone = 0;
        view.progressTotal = 0;
    });
}

void noteStatusLine(WindowModel& model, int y, const wchar_t* text, int count) {
    if (y != statusLine1Y && y != statusLine2Y) return;
    std::wstring line(text, text == nullptr ? 0 : static_cast<std::size_t>(std::max(count, 0)));
    update(model, [&](WindowView& view) {
        (y == statusLine1Y ? view.line1 : view.line2) = std::move(line);
    });
}

void noteProgress(WindowModel& model, unsigned done, unsigned total) {
    update(model, [&](WindowView& view) {
        view.progressDone = done;
        view.progressTotal = total;
    });
}

bool startWindowRun(const std::shared_ptr<WindowModel>& model, RunNotices extra) {
    RunNotices notices;
    notices.started = [model, started = std::move(extra.started)] {
        noteRunStarted(*model);
        if (started) started();
    };
    notices.ended = [model, ended = std::move(extra.ended)] {
        noteRunEnded(*model);
        if (ended) ended();
    };
    return startUpdateRun(std::move(notices));
}

void feedModelFromRun(UserInterface& ui, const std::shared_ptr<WindowModel>& model) {
    ui.paintStatusLine = [model](int y, const wchar_t* text, int count) {
        noteStatusLine(*model, y, text, count);
    };
    ui.showProgress = [model](unsigned done, unsigned total) { noteProgress(*model, done, total); };
}

}  // namespace tavrix
