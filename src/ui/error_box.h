// The program's one way of reporting an error: a message box with the text and an OK button,
// no owner and no title of its own, modal and in front.
#pragma once

#include <QString>

namespace tarnview {

void showErrorBox(const QString& text);

}  // namespace tarnview
