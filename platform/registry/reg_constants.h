// The settings store's roots, value types, access rights, results and name
// limits, apart from the keys so that a root's store needs nothing of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm::plat {

enum class RegRoot { kCurrentUser, kLocalMachine };

// Value types, numbered as the registry numbers them.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;
constexpr uint32_t kRegQword = 11;

// Access asked for when a key is opened. A root the process may not write
// refuses kRegWrite with kRegAccessDenied.
constexpr uint32_t kRegRead = 1;
constexpr uint32_t kRegWrite = 2;
constexpr uint32_t kRegAllAccess = kRegRead | kRegWrite;

// Results.
constexpr int32_t kRegOk = 0;
constexpr int32_t kRegNotFound = 2;          // key or value does not exist
constexpr int32_t kRegAccessDenied = 5;      // root not writable; key has subkeys
constexpr int32_t kRegInvalidHandle = 6;     // key not open
constexpr int32_t kRegDiskFull = 112;
constexpr int32_t kRegInvalidParameter = 87; // bad name or path
constexpr int32_t kRegMoreData = 234;        // buffer too small
constexpr int32_t kRegNoMoreItems = 259;
constexpr int32_t kRegKeyDeleted = 1018;     // the open key was deleted
constexpr int32_t kRegWriteFault = 29;       // the file could not be written
constexpr int32_t kRegTimeout = 1460;        // the store's lock stayed taken

// Longest key name component and value name, as the registry allows.
constexpr size_t kRegMaxKeyName = 255;
constexpr size_t kRegMaxValueName = 16383;

}  // namespace kelm::plat
