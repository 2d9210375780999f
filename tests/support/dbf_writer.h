// Writes dBASE and FoxPro tables and their memo files for the table tests:
// the header, field descriptors and records laid out byte by byte, and the
// memo files of dBASE III (.DBT ended by 26), dBASE IV (.DBT with lengths)
// and FoxPro (.FPT with big-endian lengths and a block size of its own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace kelm::test {

namespace dbf_detail {
inline std::string Le16(uint16_t v) {
  std::string s;
  AppendLe16(s, v);
  return s;
}
inline std::string Le32(uint32_t v) {
  std::string s;
  AppendLe32(s, v);
  return s;
}
}  // namespace dbf_detail

inline std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

struct DbfField {
  std::string name;
  char type;
  uint8_t length;
};

// A table file: header, descriptors, the records (each already of the record
// length) and the end mark.
inline std::string Table(uint8_t version, const std::vector<DbfField>& fields, const std::vector<std::string>& records) {
  int record_length = 1;
  for (const DbfField& f : fields) record_length += f.length;
  const int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string t(32, '\0');
  t[0] = static_cast<char>(version);
  t[1] = 124, t[2] = 5, t[3] = 17;
  t.replace(4, 4, dbf_detail::Le32(static_cast<uint32_t>(records.size())));
  t.replace(8, 2, dbf_detail::Le16(static_cast<uint16_t>(header_length)));
  t.replace(10, 2, dbf_detail::Le16(static_cast<uint16_t>(record_length)));
  for (const DbfField& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    t += d;
  }
  t += '\r';
  for (const std::string& r : records) t += r;
  t += '\x1a';
  return t;
}

// A record: the deletion byte, then each value laid into its field (memo
// block numbers right-aligned, other values left-aligned).
inline std::string Row(const std::vector<DbfField>& fields, const std::vector<std::string>& values, char deleted = ' ') {
  std::string r(1, deleted);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string v = i < values.size() ? values[i] : "";
    v = v.substr(0, fields[i].length);
    const std::string pad(fields[i].length - v.size(), ' ');
    r += fields[i].type == 'M' ? pad + v : v + pad;
  }
  return r;
}

// Memo files; memo i (from 0) is at the block the comment names.
// dBASE III: block 0 the header, memo i at block i + 1, ended by two 26s.
inline std::string Dbt3(const std::vector<std::string>& memos) {
  std::string out = dbf_detail::Le32(static_cast<uint32_t>(memos.size() + 1)) + std::string(508, '\0');
  for (const std::string& m : memos) {
    std::string b = m + "\x1a\x1a";
    b.resize((b.size() + 511) / 512 * 512, '\0');
    out += b;
  }
  return out;
}
// dBASE IV: memo i at block i + 1, its length little-endian after FF FF 08 00.
inline std::string Dbt4(const std::vector<std::string>& memos) {
  std::string out = dbf_detail::Le32(static_cast<uint32_t>(memos.size() + 1)) + std::string(508, '\0');
  for (const std::string& m : memos) {
    std::string b = std::string("\xff\xff\x08\x00", 4) + dbf_detail::Le32(static_cast<uint32_t>(m.size())) + m;
    b.resize((b.size() + 511) / 512 * 512, '\0');
    out += b;
  }
  return out;
}
// FoxPro: blocks of `block` bytes; memo i at block 512 / block + i (each memo
// fits one block), its type and length big-endian.
inline std::string Fpt(const std::vector<std::string>& memos, uint16_t block = 64) {
  std::string out = Be32(512 / block + static_cast<uint32_t>(memos.size())) + std::string(2, '\0');
  out += static_cast<char>(block >> 8);
  out += static_cast<char>(block);
  out.resize(512, '\0');
  for (const std::string& m : memos) {
    std::string b = Be32(1) + Be32(static_cast<uint32_t>(m.size())) + m;
    b.resize((b.size() + block - 1) / block * block, '\0');
    out += b;
  }
  return out;
}

}  // namespace kelm::test
