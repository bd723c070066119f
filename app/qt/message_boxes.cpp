#include "app/qt/message_boxes.h"

namespace tavrix::qt {

namespace {

QMessageBox* makeBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                     QMessageBox::StandardButtons buttons) {
    auto* box = new QMessageBox(icon, caption, text, buttons);
    // The run's texts are plain; a "<" in one must not turn it into markup.
    box->setTextFormat(Qt::PlainText);
    // A box of the run blocks only the run's thread; the window stays usable.
    box->setWindowModality(Qt::NonModal);
    return box;
}

}  // namespace

QMessageBox* makeWarningBox(const QString& text) {
    return makeBox(QMessageBox::Warning, " ", text, QMessageBox::Ok);
}

QMessageBox* makeQuestionBox(const QString& text, const QString& caption,
                             QMessageBox::StandardButton defaultButton) {
    QMessageBox* box = makeBox(QMessageBox::NoIcon, caption, text,
                               QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(defaultButton);
    return box;
}

}  // namespace tavrix::qt
