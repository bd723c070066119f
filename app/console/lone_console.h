#pragma once
// A console update started by a double-click: on Windows the program is
// then the only process on a console of its own, which closes as soon as
// the program ends. It says first what it will do and asks (default No),
// and keeps its outcome on screen until a key is pressed. Started from a
// prompt or a script, and on other platforms, both do nothing.
namespace tavrix {

// Whether the update may go on. With answerYes it says what it will do and
// asks nothing. A No writes the outcome line.
bool confirmUpdateOnLoneConsole(bool answerYes);
// Returns status, after a key was pressed when the program is alone on its
// console.
int holdOutcomeOnLoneConsole(int status);

}  // namespace tavrix
