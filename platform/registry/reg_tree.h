// The settings store in memory: a tree of keys and values for one root, and
// the text layout of the file that holds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plat::reg {

// Names compare after ASCII case folding (the bytes above 127 are kept: they
// may be UTF-8 or a single-byte code page, and fold the same either way).
std::string FoldName(std::string_view name);

struct Value {
  std::string name;  // spelling of first creation
  uint32_t type = 0;
  std::string data;  // exact bytes
};

struct Key {
  std::string name;  // spelling of first creation; empty for the root
  std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name
  std::vector<Value> values;                           // order of creation

  Key* FindSub(std::string_view name) const;
  Key* CreateSub(std::string_view name, bool* created);
  bool DeleteSub(std::string_view name);
  const Value* FindValue(std::string_view name) const;
  // Sets a value; an existing value keeps its spelling and position.
  void SetValue(std::string_view name, uint32_t type, std::string_view data);
  bool DeleteValue(std::string_view name);
  // The key at a path of components below this one, or null.
  Key* Find(const std::vector<std::string>& path) const;
};

// Splits "A\B\\C\" into its non-empty components.
std::vector<std::string> SplitPath(std::string_view path);

// File layout (text, one record per line, LF or CR LF; any other line is
// skipped when read, so a damaged line costs only itself):
//
//   ; comment                         first line: kFileHeader
//   [SOFTWARE\Quorvel\KELM\6.0\QUERY] a key (the path from the root; "[]" is
//                                     the root); the values below belong to it
//   "Name"=sz:"text"                  REG_SZ: the exact bytes (a stored NUL
//                                     terminator shows as %00)
//   "Name"=expand_sz:"text"           REG_EXPAND_SZ, likewise
//   "Name"=multi_sz:"a%00b%00%00"     REG_MULTI_SZ, likewise
//   "Name"=dword:0000002a             REG_DWORD of 4 bytes, as a number
//   "Name"=hex:0a0bff                 REG_BINARY, two hex digits per byte
//   "Name"=hex(11):...                any other type (or a DWORD that is not
//                                     4 bytes), by its number
//
// Names, key components and string data are escaped: every byte below 0x20,
// 0x7f and the characters % " [ ] as %XX (two upper-case hex digits) - so no
// value can end a line, close a quote or start a key. Key components never
// hold "\" (a component that would is refused when read); the "\" between
// them is written as it is. Every key is written (parents first), so that
// keys without values survive.
inline constexpr std::string_view kFileHeader = "; KELM settings store, format 1";

std::string Serialise(const Key& root);
// Replaces *root with the tree the text holds.
void Parse(std::string_view text, Key* root);

// Escaping as above (exposed for tests).
std::string Escape(std::string_view bytes);
bool Unescape(std::string_view text, std::string* out);

}  // namespace kelm::plat::reg
