#include "app/qt/application_icon.h"

#include <QDir>

namespace tavrix::qt {

QIcon applicationIcon() {
    QIcon icon;
    for (const QString& name : QDir(":/icons").entryList(QDir::Files))
        icon.addFile(":/icons/" + name);
    return icon;
}

}  // namespace tavrix::qt
