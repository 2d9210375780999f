// Writes Outlook Express folder files (.dbx) from the layout in dbx_file.h,
// for tests, fuzz seeds and benchmarks: a header, the folder-information
// block, objects with their fields, body chains and an index tree. The bytes
// are public so that a test can damage them where it likes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/files/dbx_file.h"

namespace kelm::mail::test {

// How a message's body position (field 4) is stored.
enum class BodyField {
  kDataArea,  // in the data area, flag clear
  kDirect,    // flag set, the value in the entry itself (as Outlook Express writes it)
  kAtPosition // flag set, the entry holds the file position of the value
};

struct DbxMessage {
  std::optional<std::string> id;  // field 7
  std::string subject;            // field 8
  uint64_t received = 0;          // field 18 (FILETIME)
  std::optional<std::string> raw; // the stored message; none: no body (field 4 = 0)
  BodyField body_field = BodyField::kDataArea;
  size_t block_size = 512;        // data bytes per body block
};

class DbxBuilder {
 public:
  // A message file (kDbxKindMessages) or folders.dbx (kDbxKindFolders), or
  // any other kind word.
  explicit DbxBuilder(uint32_t kind, std::string_view folder_name = "Inbox", uint32_t folder_info_length = 0x200);
  // Goes on with a file written before: its bytes stay where they are and the
  // next tree holds `objects` and what is added, as Outlook Express adds to a
  // folder file between compactions.
  DbxBuilder(std::string existing, std::vector<uint32_t> objects);

  // Appends an object with the given fields; its position.
  struct Field {
    int number;
    enum { kU32, kTime, kText } kind;
    uint64_t value = 0;
    std::string text;  // without its zero byte (added)
    bool flag = false; // a kU32 value stored in the entry itself
  };
  uint32_t AddObject(const std::vector<Field>& fields);
  // Appends a body chain; the position of its first block.
  uint32_t AddBody(std::string_view raw, size_t block_size = 512);
  // A message object with its body.
  uint32_t AddMessage(const DbxMessage& m);
  // A folder object of folders.dbx naming its message file (field 3).
  uint32_t AddFolder(std::string_view file_name, uint32_t id = 0);

  // Builds the index tree over every object added so far (in order), each
  // node at most `fan` entries, and records its root and count in the
  // header. The root's position.
  uint32_t BuildTree(int fan = 51);

  // Raw pieces for damaged files.
  uint32_t Append(size_t n);  // n zero bytes at the end; their position
  void Put32(uint64_t pos, uint32_t v);
  void Put8(uint64_t pos, uint8_t v);
  uint32_t Get32(uint64_t pos) const;
  // A node at a new position: its own position word, children and entries.
  struct Entry {
    uint32_t object = 0, child = 0, count = 0;
  };
  uint32_t AddNode(uint32_t parent, uint32_t left_child, uint32_t left_count, const std::vector<Entry>& entries);
  void SetRoot(uint32_t root, uint32_t count);

  // Leaves an object out of the next tree; its bytes stay where they are, as
  // Outlook Express leaves a deleted message until the folder is compacted.
  void Forget(uint32_t object);

  const std::vector<uint32_t>& objects() const { return objects_; }
  std::string bytes;

 private:
  uint32_t BuildSubtree(size_t from, size_t to, uint32_t parent, int fan);
  uint32_t kind_;
  std::vector<uint32_t> objects_;
};

// The FILETIME of a UTC date-time.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second);

// A small RFC 822 message; with attachments as base64 parts of a
// multipart/mixed message.
struct TestAttachment {
  std::string name;
  std::string type = "application/octet-stream";
  std::string data;
};
std::string MakeRfc822(std::string_view subject, std::string_view body, const std::vector<TestAttachment>& attachments = {},
                       std::string_view from = "Ann Example <ann@example.com>", std::string_view to = "bob@example.com");

}  // namespace kelm::mail::test
