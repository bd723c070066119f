#include "app/qt/status_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>

#include "app/run/status_lines.h"

namespace tavrix::qt {

namespace {

// Below the second line with a gap, thin enough to read as a rule.
constexpr int progressGap = 10;
constexpr int progressHeight = 6;

}  // namespace

StatusView::StatusView(QWidget* parent) : QWidget(parent), progress_(new QProgressBar(this)) {
    setObjectName("statusView");
    progress_->setObjectName("progressBar");
    progress_->setTextVisible(false);
    progress_->setFormat("Page %v of %m");
    progress_->hide();
    placeProgressBar();
}

void StatusView::present(const WindowView& view) {
    const QString line1 = QString::fromStdWString(view.line1);
    const QString line2 = QString::fromStdWString(view.line2);
    if (line1 != line1_ || line2 != line2_) {
        line1_ = line1;
        line2_ = line2;
        update();
    }
    if (view.progressTotal == 0) {
        progress_->hide();
        return;
    }
    progress_->setRange(0, static_cast<int>(view.progressTotal));
    progress_->setValue(static_cast<int>(view.progressDone));
    progress_->setToolTip(progress_->text());
    progress_->show();
}

QString StatusView::statusLine(int y) const {
    if (y == statusLine1Y) return line1_;
    if (y == statusLine2Y) return line2_;
    return {};
}

void StatusView::paintEvent(QPaintEvent*) {
    // y is the top of the text, as with the run's painting on Windows.
    QPainter painter(this);
    const int ascent = painter.fontMetrics().ascent();
    painter.drawText(statusLineX, statusLine1Y + ascent, line1_);
    painter.drawText(statusLineX, statusLine2Y + ascent, line2_);
}

void StatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeProgressBar();
}

void StatusView::placeProgressBar() {
    const int top = statusLine2Y + fontMetrics().height() + progressGap;
    progress_->setGeometry(statusLineX, top, qMax(0, width() - 2 * statusLineX), progressHeight);
}

}  // namespace tavrix::qt
