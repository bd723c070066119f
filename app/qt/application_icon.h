#pragma once
#include <QIcon>

namespace tavrix::qt {

// The program's icon in every size it carries, for the window and its boxes.
QIcon applicationIcon();

}  // namespace tavrix::qt
