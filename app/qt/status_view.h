#pragma once
// The window's client area: it draws the window model's status lines, and
// a slim progress bar under them while pages are written.
#include <QString>
#include <QWidget>

#include "app/window/window_model.h"

class QProgressBar;

namespace tavrix::qt {

class StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent = nullptr);

    // Shows this copy of the model until the next one.
    void present(const WindowView& view);
    // The line drawn with its top at y (10 or 40); empty when none is.
    QString statusLine(int y) const;

    QProgressBar* progressBar() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeProgressBar();

    QString line1_;
    QString line2_;
    QProgressBar* progress_;
};

}  // namespace tavrix::qt
