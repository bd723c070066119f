#include "app/qt/about_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace tavrix::qt {

namespace {

// The box is laid out in dialog units as on Windows: a quarter of the average
// character width across, an eighth of the line height down, so it keeps its
// proportions with whatever font the desktop uses.
QRect fromDialogUnits(const QFontMetrics& metrics, int x, int y, int width, int height) {
    const int across = metrics.averageCharWidth();
    const int down = metrics.height();
    return {x * across / 4, y * down / 8, width * across / 4, height * down / 8};
}

}  // namespace

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
    setObjectName("aboutBox");
    setWindowTitle("About Tavrix Update");
    const QFontMetrics metrics = fontMetrics();

    auto* name = new QLabel("Tavrix Update", this);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setGeometry(fromDialogUnits(metrics, 42, 14, 114, 8));

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setGeometry(fromDialogUnits(metrics, 113, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(fromDialogUnits(metrics, 0, 0, 170, 62).size());
}

}  // namespace tavrix::qt
