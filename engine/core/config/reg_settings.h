// String values in the engine's settings key:
//   SOFTWARE\Quorvel\KELM\6.0\<section>
// under the machine root or the user root. Sections in use: WYSIWYG\General
// (machine), QUERY, OPTIONS and AGENTS (user).
//
// Values are stored and read back exactly: written as REG_SZ with their
// terminating NUL, read as the whole text with its true length.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/registry/registry.h"

namespace kelm {

constexpr char kRegEngineKey[] = "SOFTWARE\\Quorvel\\KELM\\6.0\\";

// The key path of a section, upper-cased (the store ignores case).
std::string Reg_Section_Key(std::string_view section);

// Writes a string value, creating the key; failures are ignored.
void Reg_Write_Value(plat::RegRoot root, std::string_view section, std::string_view name,
                     std::string_view text);

// Reads a string value into buffer (size bytes, NUL-terminated) and returns
// its length. When the key or value is missing, is not a text, or does not fit
// with its NUL, the default (cut to fit) is left in the buffer and its length
// returned. The key is opened for reading, so a store the user may only read
// still answers.
int32_t Reg_Read_Value(plat::RegRoot root, std::string_view section, std::string_view name,
                       std::string_view default_text, int32_t size, char* buffer);

// The exported forms: NUL-terminated arguments (nil reads as empty).
void Reg_Write_Machine(const char* section, const char* name, const char* text);
void Reg_Write_User(const char* section, const char* name, const char* text);
int32_t Reg_Read_Machine(const char* section, const char* name, const char* default_text,
                         int32_t size, char* buffer);
int32_t Reg_Read_User(const char* section, const char* name, const char* default_text,
                      int32_t size, char* buffer);

}  // namespace kelm
