#pragma once
// The program's message boxes, made but not shown. None has an owner window.
#include <QMessageBox>
#include <QString>

namespace tavrix::qt {

// Caption " ", warning icon, OK.
QMessageBox* makeWarningBox(const QString& text);
// Yes and No, no icon; No by default, so that Enter alone never writes an
// older image.
QMessageBox* makeQuestionBox(const QString& text, const QString& caption,
                             QMessageBox::StandardButton defaultButton = QMessageBox::No);

}  // namespace tavrix::qt
