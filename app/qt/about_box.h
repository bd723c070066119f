#pragma once
// The About box: the program's name and an OK button.
#include <QDialog>

namespace tavrix::qt {

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* owner);
};

}  // namespace tavrix::qt
