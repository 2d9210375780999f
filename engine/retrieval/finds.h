// Finds (stand-in: the close that Close_Instance and the fatal path make; the
// find module replaces this file).
#pragma once

namespace kelm {

// Closes the open find of the instance, if any (the work of Close_Find).
void Find_Close();

}  // namespace kelm
