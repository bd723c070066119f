#pragma once
// The program's only window: the Update and Help menus, the About box, and
// the surface on which a run shows its status lines. It draws the window
// model and forwards its commands to it; it never talks to the device.
#include <memory>

#include <QMainWindow>
#include <QPointer>

#include "app/record/run_recorder.h"
#include "app/window/window_model.h"
#include "device/services.h"

class QAction;

namespace tavrix::qt {

class AboutBox;
class RunUserInterface;
class StatusView;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // What a host installs into services().userInterface for runs started here.
    UserInterface runUserInterface() const;
    // Where the runs started here are put on record; none when not set.
    void keepRecordIn(RunRecorder& recorder) { recorder_ = &recorder; }
    // Called once the event loop has ended: a run still going on shows and
    // asks nothing more.
    void detachRunUserInterface();

    StatusView& statusView() const { return *view_; }
    WindowModel& model() const { return *model_; }

    void startUpdate();
    void showAbout();

signals:
    // The window was closed for good (confirmed when a run was active).
    void closed();
    // The model changed, perhaps on a run's thread; queued to refresh().
    void modelChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Draws the model as it is now.
    void refresh();
    bool confirmExitDuringRun();

    std::shared_ptr<WindowModel> model_;
    StatusView* view_;
    std::unique_ptr<RunUserInterface> runUserInterface_;
    QAction* updateAction_;
    QPointer<AboutBox> about_;
    RunRecorder* recorder_ = nullptr;
};

}  // namespace tavrix::qt
