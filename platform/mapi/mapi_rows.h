// The rows of the MAPI layer's tables (stores, folders, contents,
// attachments, recipients) and the property values they hold, apart from
// the layer so that what keeps rows between runs (pst_listing_record.h)
// needs nothing else of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelm::plat::mapi {

// Object types.
constexpr uint32_t MAPI_STORE = 1;
constexpr uint32_t MAPI_FOLDER = 3;
constexpr uint32_t MAPI_MESSAGE = 5;

// Message flags, recipient types, attachment methods.
constexpr int32_t MSGFLAG_HASATTACH = 0x10;
constexpr int32_t MAPI_TO = 1;
constexpr int32_t MAPI_CC = 2;
constexpr int32_t MAPI_BCC = 3;
constexpr int32_t ATTACH_BY_VALUE = 1;
constexpr int32_t ATTACH_EMBEDDED_MSG = 5;

struct StoreRow {
  std::string entry_id;      // PR_ENTRYID
  std::string provider;      // PR_MDB_PROVIDER: the store's 16-byte identifier
  std::string display_name;  // PR_DISPLAY_NAME
  std::string path;          // the file
  bool default_store = false;
};

struct FolderRow {
  std::string entry_id;
  uint32_t object_type = MAPI_FOLDER;
  std::string display_name;
  std::string container_class;  // PR_CONTAINER_CLASS ("IPF.Note"); empty when missing
  int32_t content_count = 0;
  bool has_subfolders = false;
};

struct AttachmentRow {
  int32_t attach_num = 0;     // PR_ATTACH_NUM: 0-based, in the table's order
  std::string filename;       // PR_ATTACH_FILENAME; empty when missing
  std::string long_filename;  // PR_ATTACH_LONG_FILENAME; empty when missing
  int32_t method = ATTACH_BY_VALUE;
  int64_t size = 0;
};

struct ContentsRow {
  std::string entry_id;  // also the long-term identifier
  uint32_t object_type = MAPI_MESSAGE;
  std::string subject;
  std::optional<uint64_t> delivery_time;
  std::optional<int32_t> message_size;
  int32_t message_flags = 0;
  bool has_attach = false;
  // With has_attach: the rows of the message's attachment table, as the
  // message opened lists them (Message::attachments).
  std::vector<AttachmentRow> attachments;
};

struct Recipient {
  std::string display_name;
  std::string email_address;  // empty when the store gives none
  int32_t recipient_type = MAPI_TO;
};

}  // namespace kelm::plat::mapi
