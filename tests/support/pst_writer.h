// Writes small Unicode .pst files for tests and benchmarks from a
// description: one store, a folder tree, messages with plain, HTML or both
// bodies, file attachments and embedded messages.
//
// The file follows the published layout of the format: the 64-bit (or the
// older 32-bit) header,
// the node and block B-trees (512-byte pages with their trailers), data
// blocks on 64-byte boundaries with their trailers, XBLOCKs for data over one
// block, subnode SLBLOCKs, heap-on-node property contexts and, for the
// attachment list and a message's recipients, table contexts. Data blocks
// are stored plain (crypt method 0) or permuted (crypt method 1). Left out,
// because readers that walk the node tree do not need them: the allocation
// maps (marked invalid, as the format allows), the name-to-id map and the
// folders' hierarchy, contents and associated tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelm::test::pst {

struct Message;

// A row of a message's recipient table.
struct Recipient {
  std::string name;     // PR_DISPLAY_NAME
  std::string address;  // PR_EMAIL_ADDRESS
  int32_t type = 1;     // PR_RECIPIENT_TYPE: 1 To, 2 CC, 3 BCC
};

struct Attachment {
  std::string filename;       // PR_ATTACH_FILENAME (UTF-8); empty: not written
  std::string long_filename;  // PR_ATTACH_LONG_FILENAME; empty: not written
  std::string data;           // by value
  std::shared_ptr<Message> embedded;  // set: an attached message (method 5)
};

struct Message {
  std::string message_class = "IPM.Note";
  std::string subject;  // UTF-8, as every text here
  std::string sender_name;
  std::string sender_email;
  std::string display_to, display_cc, display_bcc;
  std::string transport_headers;  // written when not empty
  std::optional<std::string> body;  // PR_BODY
  std::optional<std::string> html;  // PR_HTML, bytes in the internet code page
  int32_t internet_cpid = 0;        // PR_INTERNET_CPID when not 0
  uint64_t delivery_time = 0;       // FILETIME; 0: not written
  uint64_t modification_time = 0;   // FILETIME; 0: not written
  int32_t message_size = -1;        // -1: the writer's estimate
  // The node index of the message's identifier (nid >> 5); 0: the next free
  // one. A mail program keeps a message's identifier while others come and
  // go; a rewrite that names them keeps every other document's name.
  uint32_t node_index = 0;
  std::vector<Attachment> attachments;
  // Written as the recipient table (subnode 0x692) when not empty.
  std::vector<Recipient> recipients;
};

enum class FolderRole { kNone, kDeletedItems, kSentItems };

struct Folder {
  std::string name;
  std::string container_class = "IPF.Note";  // empty: not written
  FolderRole role = FolderRole::kNone;
  std::vector<Message> messages;
  std::vector<Folder> folders;
};

struct Store {
  std::string display_name = "Personal Folders";
  std::array<uint8_t, 16> record_key{{0x4B, 0x45, 0x4C, 0x4D, 0x70, 0x73, 0x74, 0x01,
                                      0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10}};
  std::vector<Folder> folders;  // below the top of the personal folders
  // Messages in the top of the personal folders itself, beside its
  // folders, as some programs that write .pst files leave them.
  std::vector<Message> messages;
  // An ANSI file (32-bit identifiers, 8-bit strings in Windows-1252), as
  // Outlook wrote them before its 2003 version; else Unicode.
  bool ansi = false;
  // The code page of an ANSI file's 8-bit strings.
  int code_page = 1252;
  // Data blocks permuted (NDB_CRYPT_PERMUTE), as Outlook's default
  // "compressible" encryption stores them.
  bool permute = false;
};

// Node identifiers the writer gives, for tests that build entry identifiers.
constexpr uint32_t kStoreNid = 0x21;
constexpr uint32_t kRootFolderNid = 0x122;
constexpr uint32_t kTopOfFoldersNid = 0x8022;

// The file's bytes.
std::string WritePst(const Store& store);
// Writes the bytes to a file; false when it cannot be written.
bool WritePstFile(const Store& store, const std::string& path);

// Seconds since 1970 as a FILETIME.
uint64_t FileTimeOfUnix(int64_t seconds);

// Where the writer put the tree pages and blocks, for tests that damage them.
struct Layout {
  uint64_t nbt_root = 0;              // file offset of the node B-tree root page
  uint64_t bbt_root = 0;              // file offset of the block B-tree root page
  std::vector<uint64_t> tree_pages;   // every B-tree page
  std::vector<uint64_t> data_blocks;  // every block
  // The heap blocks of the recipient tables (unencrypted files), with the
  // places in the block of the allocation entry that ends the row matrix
  // and of the first row's display-name HNID.
  struct Table {
    uint64_t block = 0;
    size_t matrix_end_at = 0;
    size_t first_name_at = 0;
  };
  std::vector<Table> recipient_tables;
};
std::string WritePst(const Store& store, Layout* layout);

}  // namespace kelm::test::pst
