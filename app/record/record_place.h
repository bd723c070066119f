#pragma once
// Where the record is kept by default, and the folder made for it.
#include <string>

namespace tavrix {

// Linux: $STATE_DIRECTORY/updates.sqlite under systemd's StateDirectory= (the
// station's service); else $XDG_STATE_HOME/tavrix-update/updates.sqlite;
// else ~/.local/state/tavrix-update/updates.sqlite, ~ being HOME or, without
// it, the account's home. False with why when none names a folder. Windows:
// %LOCALAPPDATA%\Tavrix Update\updates.sqlite.
bool defaultRecordPath(std::string& path, std::string& why);

// Makes every missing folder above path with mode 0700: the record names
// this user's units and images. False with why.
bool makeRecordFolder(const std::string& path, std::string& why);

// Whether anything is at path (a name in UTF-8 on every system).
bool recordFileExists(const std::string& path);

}  // namespace tavrix
