// The number of worker threads the user asked for, read alike by the engine
// (its indexing workers and chain walks) and the mail store (its rendering
// ahead): the environment variable KELM_THREADS when it holds a count, else
// the value "Threads" (a count as text or a DWORD) in the engine's settings
// key, section OPTIONS, of the user root and then of the machine root. 0 when
// neither says: the caller takes its count from the machine. 1 keeps all the
// work on the caller's thread.
//
// Anything else (empty, 0, negative, not a number) counts as not set, so a
// mistyped setting costs speed at worst, never the index: the files are the
// same whatever the count.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm::plat {

// The engine's settings key of the section (the store ignores case).
inline constexpr char kWorkerCountKey[] = "SOFTWARE\\Quorvel\\KELM\\6.0\\OPTIONS";
inline constexpr char kWorkerCountValue[] = "Threads";
inline constexpr char kWorkerCountEnv[] = "KELM_THREADS";

int32_t Worker_Count_Setting();

// A count written as decimal digits (blanks around allowed), at least 1;
// 0 for anything else. Counts above a million read as a million.
int32_t Worker_Count_Parse(std::string_view text);

}  // namespace kelm::plat
