// Paths of mail stores as the file system knows them. A store's location
// comes from KELM.MAL or the settings store in Windows form ("C:\home\ann\OE")
// or Linux form ("/home/ann/OE"); either is resolved through the platform's
// file layer, each component without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace kelm::mail {

// The native path of an existing file or folder; false when there is none.
bool NativeExistingPath(std::string_view path, std::string* native);

// A folder path with one trailing backslash (an empty path stays empty).
std::string WithBackslash(std::string_view folder);

}  // namespace kelm::mail
