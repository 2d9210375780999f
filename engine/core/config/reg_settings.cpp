/*
 * Reads and writes text values in sections below the engine's registry key, for the machine or the
 * current user. The functions taking C strings turn null texts into empty ones and hand over to
 * Reg_Write_Value and Reg_Read_Value. A read with a usable buffer leaves a NUL-terminated text
 * there, either the stored value or the default.
 */
#include "engine/core/config/reg_settings.h"

#include <cstring>
#include <string>

namespace kelm {

namespace {

std::string_view Text(const char* p) { return p ? std::string_view(p) : std::string_view(); }

// Copies text into the buffer, cut to leave room for the NUL; returns the
// length copied.
int32_t Put(std::string_view text, int32_t size, char* buffer) {
  if (!buffer || size <= 0) return 0;
  // With size 5, ABCDEFG is cut to ABCD, the NUL goes to index 4 and 4 is returned.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

}  // namespace

// The section is appended without a separator, and only a to z are raised; other characters stay
// as they are.
std::string Reg_Section_Key(std::string_view section) {
  std::string key = kRegEngineKey;
  key += section;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

void Reg_Write_Value(plat::RegRoot root, std::string_view section, std::string_view name,
                     std::string_view text) {
  plat::RegKey key;
  if (key.Create(root, Reg_Section_Key(section), plat::kRegAllAccess) != plat::kRegOk) return;
  key.WriteString(name, text);
}

int32_t Reg_Read_Value(plat::RegRoot root, std::string_view section, std::string_view name,
                       std::string_view default_text, int32_t size, char* buffer) {
  if (!buffer || size <= 0) return 0;  // no room even for the NUL
  // The default goes in first, so each early return below leaves a valid text and its length.
  const int32_t def_len = Put(default_text, size, buffer);
  plat::RegKey key;
  if (key.Open(root, Reg_Section_Key(section), plat::kRegRead) != plat::kRegOk) return def_len;
  std::string value;
  if (!key.ReadString(name, &value)) return def_len;
  // A value of 10 characters needs size 11. Unlike the default, a longer value is not cut but
  // passed over.
  if (value.size() + 1 > static_cast<size_t>(size)) return def_len;  // does not fit
  return Put(value, size, buffer);
}

void Reg_Write_Machine(const char* section, const char* name, const char* text) {
  Reg_Write_Value(plat::RegRoot::kLocalMachine, Text(section), Text(name), Text(text));
}

void Reg_Write_User(const char* section, const char* name, const char* text) {
  Reg_Write_Value(plat::RegRoot::kCurrentUser, Text(section), Text(name), Text(text));
}

int32_t Reg_Read_Machine(const char* section, const char* name, const char* default_text,
                         int32_t size, char* buffer) {
  return Reg_Read_Value(plat::RegRoot::kLocalMachine, Text(section), Text(name),
                        Text(default_text), size, buffer);
}

// With a null default_text, a value that is not found gives 0 and an empty text.
int32_t Reg_Read_User(const char* section, const char* name, const char* default_text,
                      int32_t size, char* buffer) {
  return Reg_Read_Value(plat::RegRoot::kCurrentUser, Text(section), Text(name),
                        Text(default_text), size, buffer);
}

}  // namespace kelm
