// The upper-casing under which file names compare equal. Names are compared
// byte by byte after folding each byte; the default folds ASCII and the
// Windows-1252 letters (a-z, the accented letters E0..FE except F7, and
// 9A/9C/9E/FF), which is the engine's default ANSI upper-casing. The engine may
// install its own table (another code page) once at start-up (SetNameFold in
// path_resolve.h, whose folder cache depends on it).
//
// File-name bytes are the file system's (UTF-8 on Linux) and pass through
// unchanged; folding only decides which existing name a path refers to. A
// UTF-8 name folds byte-wise like any other, so a path that the engine
// upper-cased with the same table still finds it.
#pragma once

#include <string>
#include <string_view>

namespace kelm::plat {

using NameFoldFn = unsigned char (*)(unsigned char);

// The default fold (Windows-1252 upper-casing).
unsigned char FoldCp1252(unsigned char c);

// The folded copy of a name (for comparisons only; never used to create a file).
std::string FoldName(std::string_view name, NameFoldFn fold);

}  // namespace kelm::plat
