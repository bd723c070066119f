#pragma once
// The program's only window: the Update and Help menus, the About box, and
// the surface on which a run shows its status lines. It starts runs and
// follows them; it never talks to the device itself.
#include <memory>

#include <QMainWindow>
#include <QPointer>

#include "device/services.h"

class QAction;
class QTimer;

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
    // Called once the event loop has ended: a run still going on shows and
    // asks nothing more.
    void detachRunUserInterface();

    StatusView& statusView() const { return *view_; }

    void startUpdate();
    void showAbout();

signals:
    // The window was closed for good (confirmed when a run was active).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void followRun();
    void checkRun();
    void runEnded();
    bool confirmExitDuringRun();

    StatusView* view_;
    std::unique_ptr<RunUserInterface> runUserInterface_;
    QAction* updateAction_;
    QTimer* runWatch_;
    QPointer<AboutBox> about_;
};

}  // namespace tavrix::qt
