// A process-wide stack of current folders, kept around engine calls that read
// files relative to the current folder. The current folder is shared by every
// thread, so program code elsewhere uses absolute paths only.
#pragma once

#include <string>

namespace kelm {

// Records the current folder and makes the given one current. Engine-form
// folders ("C:\x\y") are accepted. False, with nothing pushed, when the
// folder cannot be entered.
bool PushCurrentDir(const std::string& folder);
// Makes the folder on top of the stack current again and removes it; nothing
// when the stack is empty.
void PopCurrentDir();

// The native form of a folder given in engine form: drive C: is "/", "\" is
// "/". Native paths pass unchanged.
std::string NativePath(const std::string& path);

}  // namespace kelm
