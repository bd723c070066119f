#include "app/qt/run_user_interface.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include "app/qt/message_boxes.h"

namespace tavrix::qt {

namespace {

struct PendingBox {
    bool closed = false;
    Answer answer = Answer::NotShown;
};

}  // namespace

struct RunUserInterfaceState {
    std::thread::id guiThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable boxClosed;
    // Null once detached. Written only on the GUI thread, under the mutex,
    // so a run thread that holds the mutex may post to it safely.
    QObject* owner = nullptr;
    // GUI thread only.
    std::vector<QPointer<QMessageBox>> openBoxes;
};

namespace {

using State = std::shared_ptr<RunUserInterfaceState>;

Answer answerOf(int result) { return result == QMessageBox::Yes ? Answer::Yes : Answer::No; }

// Runs on the GUI thread: shows the box without owner and without blocking,
// and tells the waiting run once it is closed.
void openBox(const State& state, const std::shared_ptr<PendingBox>& pending, QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, [state, pending](int result) {
        std::lock_guard lock(state->mutex);
        // A box closed by detach() was never answered.
        if (!state->owner) return;
        pending->closed = true;
        pending->answer = answerOf(result);
        state->boxClosed.notify_all();
    });
    state->openBoxes.push_back(box);
    std::erase_if(state->openBoxes, [](const QPointer<QMessageBox>& open) { return !open; });
    box->show();
}

// Shows a box made by makeBox on the GUI thread and blocks the calling run
// thread until it is closed or the window goes away.
template <typename MakeBox>
Answer showAndWait(const State& state, MakeBox makeBox) {
    if (std::this_thread::get_id() == state->guiThread) {
        // Called on the GUI thread itself: nothing else would pump events.
        if (!state->owner) return Answer::NotShown;
        const std::unique_ptr<QMessageBox> box(makeBox());
        return answerOf(box->exec());
    }
    auto pending = std::make_shared<PendingBox>();
    std::unique_lock lock(state->mutex);
    if (!state->owner) return Answer::NotShown;
    QMetaObject::invokeMethod(
        state->owner, [state, pending, makeBox] { openBox(state, pending, makeBox()); },
        Qt::QueuedConnection);
    state->boxClosed.wait(lock, [&] { return pending->closed || !state->owner; });
    return pending->closed ? pending->answer : Answer::NotShown;
}

}  // namespace

RunUserInterface::RunUserInterface(QObject& owner)
    : state_(std::make_shared<RunUserInterfaceState>()) {
    state_->owner = &owner;
}

RunUserInterface::~RunUserInterface() { detach(); }

UserInterface RunUserInterface::functions() const {
    UserInterface ui;
    State state = state_;
    ui.showWarning = [state](const char* text) {
        const QString message = QString::fromLocal8Bit(text);
        showAndWait(state, [message] { return makeWarningBox(message); });
    };
    ui.askQuestion = [state](const char* text, const char* caption) {
        const QString message = QString::fromLocal8Bit(text);
        const QString title = QString::fromLocal8Bit(caption);
        return showAndWait(state, [message, title] { return makeQuestionBox(message, title); });
    };
    return ui;
}

void RunUserInterface::detach() {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->owner) return;
        state_->owner = nullptr;
        state_->boxClosed.notify_all();
    }
    for (const QPointer<QMessageBox>& box : state_->openBoxes) delete box.data();
    state_->openBoxes.clear();
}

}  // namespace tavrix::qt
