// Writes small compound files (OLE structured storage, version 3) for the
// document-input tests: a root storage holding streams of less than 4,096
// bytes each, all in the mini stream. Enough for the stream names that format
// detection and the dispatcher look at (Word, workbook and message files).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelm::test {

struct CfbStream {
  std::string name;   // ASCII
  std::string bytes;  // fewer than 4,096
};

inline std::string MakeCompoundFile(std::vector<CfbStream> streams) {
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kNone = 0xFFFFFFFF;
  constexpr size_t kSector = 512, kMini = 64;
  const auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  const auto put16 = [](std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  // Siblings are ordered by name length, then by upper-cased name; a chain of
  // right links in that order is a valid (if unbalanced) sibling tree.
  const auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  };
  std::sort(streams.begin(), streams.end(), [&](const CfbStream& a, const CfbStream& b) {
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return upper(a.name) < upper(b.name);
  });

  // Mini stream and mini FAT.
  std::string mini;
  std::vector<uint32_t> minifat;
  std::vector<uint32_t> start(streams.size(), kEnd);
  for (size_t i = 0; i < streams.size(); ++i) {
    const size_t n = (streams[i].bytes.size() + kMini - 1) / kMini;
    if (n == 0) continue;
    start[i] = static_cast<uint32_t>(minifat.size());
    for (size_t k = 1; k < n; ++k) minifat.push_back(static_cast<uint32_t>(minifat.size() + 1));
    minifat.push_back(kEnd);
    mini += streams[i].bytes;
    mini.resize(minifat.size() * kMini, '\0');
  }
  const auto sectors = [&](size_t bytes) { return (bytes + kSector - 1) / kSector; };
  const size_t n_dir = sectors((streams.size() + 1) * 128);
  const size_t n_minifat = sectors(minifat.size() * 4);
  const size_t n_mini = sectors(mini.size());
  // Sector 0 is the FAT, then the directory, the mini FAT and the mini stream.
  const uint32_t dir0 = 1, minifat0 = static_cast<uint32_t>(dir0 + n_dir),
                 mini0 = static_cast<uint32_t>(minifat0 + n_minifat);
  const size_t total = 1 + n_dir + n_minifat + n_mini;

  std::string fat(kSector, '\xFF');
  const auto chain = [&](uint32_t first, size_t n) {
    for (size_t k = 0; k < n; ++k) put32(fat, 4 * (first + k), k + 1 < n ? static_cast<uint32_t>(first + k + 1) : kEnd);
  };
  put32(fat, 0, kFatSect);
  chain(dir0, n_dir);
  chain(minifat0, n_minifat);
  chain(mini0, n_mini);

  std::string dir(n_dir * kSector, '\0');
  const auto entry = [&](size_t index, const std::string& name, uint8_t type, uint32_t right, uint32_t child,
                         uint32_t first, uint32_t size) {
    const size_t at = index * 128;
    for (size_t k = 0; k < name.size() && k < 31; ++k) dir[at + 2 * k] = name[k];
    put16(dir, at + 64, static_cast<uint16_t>(2 * (std::min<size_t>(name.size(), 31) + 1)));
    dir[at + 66] = static_cast<char>(type);
    dir[at + 67] = 1;  // black
    put32(dir, at + 68, kNone);
    put32(dir, at + 72, right);
    put32(dir, at + 76, child);
    put32(dir, at + 116, first);
    put32(dir, at + 120, size);
  };
  entry(0, "Root Entry", 5, kNone, streams.empty() ? kNone : 1, mini.empty() ? kEnd : mini0,
        static_cast<uint32_t>(mini.size()));
  for (size_t i = 0; i < streams.size(); ++i)
    entry(i + 1, streams[i].name, 2, i + 1 < streams.size() ? static_cast<uint32_t>(i + 2) : kNone, kNone, start[i],
          static_cast<uint32_t>(streams[i].bytes.size()));
  for (size_t i = streams.size() + 1; i < n_dir * 4; ++i) {
    put32(dir, i * 128 + 68, kNone);
    put32(dir, i * 128 + 72, kNone);
    put32(dir, i * 128 + 76, kNone);
  }
  std::string minifat_bytes(n_minifat * kSector, '\xFF');
  for (size_t k = 0; k < minifat.size(); ++k) put32(minifat_bytes, 4 * k, minifat[k]);

  std::string head(kSector, '\0');
  const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  head.replace(0, 8, kSignature, 8);
  put16(head, 24, 0x3E);
  put16(head, 26, 3);
  put16(head, 28, 0xFFFE);
  put16(head, 30, 9);
  put16(head, 32, 6);
  put32(head, 44, 1);  // FAT sectors
  put32(head, 48, dir0);
  put32(head, 56, 4096);
  put32(head, 60, n_minifat ? minifat0 : kEnd);
  put32(head, 64, static_cast<uint32_t>(n_minifat));
  put32(head, 68, kEnd);
  put32(head, 76, 0);
  for (size_t k = 1; k < 109; ++k) put32(head, 76 + 4 * k, kFree);

  mini.resize(n_mini * kSector, '\0');
  std::string out = head + fat + dir + minifat_bytes + mini;
  out.resize((1 + total) * kSector, '\0');
  return out;
}

}  // namespace kelm::test
