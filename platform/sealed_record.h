// A record file sealed by the Hash64 of its bytes, which follows them: a
// system's record of what it last saw, kept beside the index. It is named
// for a digest of what it describes, written to a temporary file renamed
// over the old one, and read whole: a file cut short or changed anywhere is
// not read at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelm::plat {

// "<folder>/<prefix><16 hex digits of the Hash64 of key>.REC".
std::string SealedRecordPath(const std::string& folder, std::string_view prefix, std::string_view key);

// The record's bytes before its seal; false when the file is missing, larger
// than `max` or its seal does not match.
bool ReadSealedRecord(const std::string& file, size_t max, std::string* body);
// Seals the bytes and writes them as the file (mode 0600): 0 or an errno.
int WriteSealedRecord(const std::string& file, std::string body);

}  // namespace kelm::plat
