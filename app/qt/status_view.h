#pragma once
// The window's client area: the run's status lines, kept and drawn again on
// every repaint, and a slim progress bar under them while pages are written.
#include <map>

#include <QString>
#include <QWidget>

class QProgressBar;

namespace tavrix::qt {

class StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent = nullptr);

    // y is the top of the text, as with the run's painting on Windows.
    void setStatusLine(int y, const QString& text);
    // Empty when nothing was painted at y.
    QString statusLine(int y) const;

    void showProgress(unsigned done, unsigned total);
    void hideProgress();
    QProgressBar* progressBar() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeProgressBar();

    std::map<int, QString> lines_;
    QProgressBar* progress_;
};

}  // namespace tavrix::qt
