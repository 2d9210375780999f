// Writes compound files (OLE structured storage, version 3) for the
// document-input tests: a tree of storages and streams, streams below 4,096
// bytes in the mini stream and larger ones in sectors of their own. Enough for
// the names and layouts the readers look at (Word, workbook, presentation,
// binder and message files).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_order.h"

namespace kelm::test {

struct CfbStream {
  std::string name;   // 8-bit (each byte one UTF-16 unit)
  std::string bytes;
};

// A storage or a stream of the tree.
struct CfbNode {
  std::string name;
  std::string bytes;              // a stream's bytes
  std::vector<CfbNode> children;  // a storage's elements
  bool storage = false;
};
inline CfbNode CfbStorage(std::string name, std::vector<CfbNode> children) {
  return CfbNode{std::move(name), {}, std::move(children), true};
}
inline CfbNode CfbFile(std::string name, std::string bytes) { return CfbNode{std::move(name), std::move(bytes), {}, false}; }

inline std::string MakeCompoundTree(const std::vector<CfbNode>& root_children) {
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kNone = 0xFFFFFFFF;
  constexpr size_t kSector = 512, kMini = 64, kCutoff = 4096;
  const auto put32 = [](std::string& s, size_t at, uint32_t v) { StoreLe32(&s[at], v); };
  const auto put16 = [](std::string& s, size_t at, uint16_t v) { StoreLe16(&s[at], v); };
  const auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  };
  struct Entry {
    const CfbNode* node;
    uint32_t right = kNone, child = kNone, first = kEnd;
  };
  std::vector<Entry> entries(1, Entry{nullptr});
  // Siblings are ordered by name length, then by upper-cased name; a chain of
  // right links in that order is a valid (if unbalanced) sibling tree.
  const auto add_children = [&](auto& self, const std::vector<CfbNode>& kids) -> uint32_t {
    std::vector<const CfbNode*> sorted;
    for (const CfbNode& k : kids) sorted.push_back(&k);
    std::sort(sorted.begin(), sorted.end(), [&](const CfbNode* a, const CfbNode* b) {
      if (a->name.size() != b->name.size()) return a->name.size() < b->name.size();
      return upper(a->name) < upper(b->name);
    });
    std::vector<uint32_t> index;
    for (const CfbNode* k : sorted) {
      index.push_back(static_cast<uint32_t>(entries.size()));
      entries.push_back(Entry{k});
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i + 1 < sorted.size()) entries[index[i]].right = index[i + 1];
      if (sorted[i]->storage) {
        const uint32_t c = self(self, sorted[i]->children);
        entries[index[i]].child = c;
      }
    }
    return index.empty() ? kNone : index[0];
  };
  entries[0].child = add_children(add_children, root_children);

  // Mini stream and mini FAT for the small streams; sectors for the others.
  std::string mini;
  std::vector<uint32_t> minifat;
  std::vector<const Entry*> big;
  for (Entry& e : entries) {
    if (!e.node || e.node->storage || e.node->bytes.empty()) continue;
    if (e.node->bytes.size() >= kCutoff) {
      big.push_back(&e);
      continue;
    }
    const size_t n = (e.node->bytes.size() + kMini - 1) / kMini;
    e.first = static_cast<uint32_t>(minifat.size());
    for (size_t k = 1; k < n; ++k) minifat.push_back(static_cast<uint32_t>(minifat.size() + 1));
    minifat.push_back(kEnd);
    mini += e.node->bytes;
    mini.resize(minifat.size() * kMini, '\0');
  }
  const auto sectors = [&](size_t bytes) { return (bytes + kSector - 1) / kSector; };
  const size_t n_dir = sectors(entries.size() * 128);
  const size_t n_minifat = sectors(minifat.size() * 4);
  const size_t n_mini = sectors(mini.size());
  size_t n_big = 0;
  for (const Entry* e : big) n_big += sectors(e->node->bytes.size());
  size_t n_fat = 1;
  while (n_fat * (kSector / 4) < n_fat + n_dir + n_minifat + n_mini + n_big) ++n_fat;
  // The FAT first, then the directory, the mini FAT, the mini stream and the
  // large streams.
  const uint32_t dir0 = static_cast<uint32_t>(n_fat), minifat0 = static_cast<uint32_t>(dir0 + n_dir),
                 mini0 = static_cast<uint32_t>(minifat0 + n_minifat);
  uint32_t next = static_cast<uint32_t>(mini0 + n_mini);

  std::string fat(n_fat * kSector, '\xFF');
  const auto chain = [&](uint32_t first, size_t n) {
    for (size_t k = 0; k < n; ++k) put32(fat, 4 * (first + k), k + 1 < n ? static_cast<uint32_t>(first + k + 1) : kEnd);
  };
  for (size_t k = 0; k < n_fat; ++k) put32(fat, 4 * k, kFatSect);
  chain(dir0, n_dir);
  chain(minifat0, n_minifat);
  chain(mini0, n_mini);
  std::string body;
  for (const Entry* e : big) {
    const size_t n = sectors(e->node->bytes.size());
    const_cast<Entry*>(e)->first = next;
    chain(next, n);
    next += static_cast<uint32_t>(n);
    std::string b = e->node->bytes;
    b.resize(n * kSector, '\0');
    body += b;
  }

  std::string dir(n_dir * kSector, '\0');
  for (size_t i = 0; i < n_dir * 4; ++i) {
    put32(dir, i * 128 + 68, kNone);
    put32(dir, i * 128 + 72, kNone);
    put32(dir, i * 128 + 76, kNone);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::string name = e.node ? e.node->name : "Root Entry";
    const size_t at = i * 128;
    const size_t chars = std::min<size_t>(name.size(), 31);
    for (size_t k = 0; k < chars; ++k) dir[at + 2 * k] = name[k];
    put16(dir, at + 64, static_cast<uint16_t>(2 * (chars + 1)));
    dir[at + 66] = static_cast<char>(!e.node ? 5 : e.node->storage ? 1 : 2);
    dir[at + 67] = 1;  // black
    put32(dir, at + 72, e.right);
    put32(dir, at + 76, e.child);
    if (!e.node) {
      put32(dir, at + 116, mini.empty() ? kEnd : mini0);
      put32(dir, at + 120, static_cast<uint32_t>(mini.size()));
    } else if (!e.node->storage) {
      put32(dir, at + 116, e.node->bytes.empty() ? kEnd : e.first);
      put32(dir, at + 120, static_cast<uint32_t>(e.node->bytes.size()));
    }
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
  put32(head, 44, static_cast<uint32_t>(n_fat));
  put32(head, 48, dir0);
  put32(head, 56, 4096);
  put32(head, 60, n_minifat ? minifat0 : kEnd);
  put32(head, 64, static_cast<uint32_t>(n_minifat));
  put32(head, 68, kEnd);
  for (size_t k = 0; k < 109; ++k) put32(head, 76 + 4 * k, k < n_fat ? static_cast<uint32_t>(k) : kFree);

  mini.resize(n_mini * kSector, '\0');
  return head + fat + dir + minifat_bytes + mini + body;
}

// A root storage holding only streams.
inline std::string MakeCompoundFile(std::vector<CfbStream> streams) {
  std::vector<CfbNode> nodes;
  for (CfbStream& s : streams) nodes.push_back(CfbFile(std::move(s.name), std::move(s.bytes)));
  return MakeCompoundTree(nodes);
}

}  // namespace kelm::test
