#include "app/qt/status_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>

#include "app/status_lines.h"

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

void StatusView::setStatusLine(int y, const QString& text) {
    lines_[y] = text;
    update();
}

QString StatusView::statusLine(int y) const {
    auto line = lines_.find(y);
    return line == lines_.end() ? QString() : line->second;
}

void StatusView::showProgress(unsigned done, unsigned total) {
    progress_->setRange(0, static_cast<int>(total));
    progress_->setValue(static_cast<int>(done));
    progress_->setToolTip(progress_->text());
    progress_->show();
}

void StatusView::hideProgress() { progress_->hide(); }

void StatusView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int ascent = painter.fontMetrics().ascent();
    for (const auto& [y, text] : lines_) painter.drawText(statusLineX, y + ascent, text);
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
