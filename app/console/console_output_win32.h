#pragma once
// Standard output and standard error of the Windows console program.
namespace tavrix {

// Before the first write: the console shows UTF-8 whatever its code page
// (restored when the program ends), and no stream translates line feeds,
// so that redirected output carries the same bytes as on Linux; the
// console reads escape sequences, as a Linux terminal does.
void prepareConsoleOutput();

// Puts back the console's own code page; called on every way out.
void restoreConsoleCodePage();

}  // namespace tavrix
