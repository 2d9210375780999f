// The programs' data resources (Qt resources under ":/data/"): seeds of the
// index folders, pictures of the home page and the splash window.
#pragma once

#include <string>

class QPixmap;

namespace kelm {

// Writes the resource's bytes as the file, replacing it atomically (a reader
// never sees half a seed). False on any failure: no such resource, or the
// file cannot be written.
bool SaveResourceToFile(const std::string& resource, const std::string& file);
// Loads a picture resource; false when absent or not a picture.
bool LoadGraphicFromResource(const std::string& resource, QPixmap* picture);

}  // namespace kelm
