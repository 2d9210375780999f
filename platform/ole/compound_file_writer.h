// Writer of OLE compound files, version 3 (512-byte sectors): a tree of
// storages and streams built in memory, then written in one pass. Streams
// below 4096 bytes go to the mini-stream; the FAT grows DIFAT sectors when
// the header's 109 entries do not list all of it. Each storage's children
// form a red-black tree in the directory's order (CompareNames). The result
// reads back through Storage (compound_file.h).
//
// The writer takes no outside bytes: names and data are the caller's, and
// what the format cannot hold (a name of more than 31 units, a duplicate
// name, a stream over 2 GB, a file beyond 32-bit sector numbers) is refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ole/compound_file.h"

namespace kelm::plat::ole {

class CompoundFileWriter {
 public:
  // An element of the tree; the root storage is kRoot.
  using Node = uint32_t;
  static constexpr Node kRoot = 0;
  // Version 3 keeps 32-bit sizes and wants at most 2 GB in a stream.
  static constexpr uint64_t kMaxStreamSize = uint64_t{1} << 31;

  CompoundFileWriter();

  // Adds a storage or a stream below the storage `parent`. kInvalidArgument
  // for a parent that is no storage, an empty name, a name of more than 31
  // UTF-16 units or holding '/', '\', ':' or '!', a name its siblings already
  // have (compared as NamesEqual), or data over kMaxStreamSize.
  Status AddStorage(Node parent, std::u16string_view name, Node* out = nullptr);
  Status AddStream(Node parent, std::u16string_view name, std::string data, Node* out = nullptr);
  Status AddStorage(Node parent, std::string_view utf8_name, Node* out = nullptr);
  Status AddStream(Node parent, std::string_view utf8_name, std::string data, Node* out = nullptr);

  // Class identifier and FILETIMEs of a storage (the root included).
  Status SetClassId(Node storage, const std::array<uint8_t, 16>& clsid);
  Status SetTimes(Node storage, uint64_t created, uint64_t modified);

  // The whole file in memory.
  Status Image(std::string* out) const;
  // Writes the file at native_path: the file there (made by the caller) is
  // truncated and written, never followed through a symbolic link; a missing
  // one is created exclusively with mode 0600. kIoError when it cannot be
  // written (what was written stays; the caller removes it).
  Status WriteFile(const std::string& native_path) const;
  // Writes at the current position of fd (which stays the caller's).
  Status WriteDescriptor(int fd) const;

 private:
  struct Entry {
    std::u16string name;
    ElementType type = ElementType::kEmpty;
    std::string data;             // streams
    std::vector<Node> children;   // storages
    std::array<uint8_t, 16> clsid{};
    uint64_t created = 0, modified = 0;
  };
  struct Layout;
  class Sink;

  Status Add(Node parent, std::u16string_view name, ElementType type, std::string data, Node* out);
  Status Plan(Layout* plan) const;
  Status Emit(Sink& sink) const;

  std::vector<Entry> entries_;
};

}  // namespace kelm::plat::ole
