// The programs' data resources (Qt resources under ":/data/"): seeds of the
// index folders, pictures of the home page and the splash window.
#pragma once

#include <functional>
#include <string>

class QPixmap;

namespace kelm {

// Writes the resource's bytes (through `fit` when given) as the file,
// replacing it atomically (a reader never sees half a seed, and a kill never
// leaves the bytes before `fit`). False on any failure: no such resource, or
// the file cannot be written.
bool SaveResourceToFile(const std::string& resource, const std::string& file,
                        const std::function<std::string(const std::string&)>& fit = {});
// Loads a picture resource; false when absent or not a picture.
bool LoadGraphicFromResource(const std::string& resource, QPixmap* picture);

}  // namespace kelm
