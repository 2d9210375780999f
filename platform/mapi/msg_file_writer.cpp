// Outlook message-file writer. The layout inside the compound file:
//
//   root (class {00020D0B-0000-0000-C000-000000000046})
//     __nameid_version1.0/            named-property map: GUID, entry and
//       __substg1.0_00020102 ...      string streams (empty: none are used)
//     __properties_version1.0         the property stream (below)
//     __substg1.0_TTTTTTTT            one stream per variable-length property,
//                                     TTTTTTTT its tag in hexadecimal
//     __recip_version1.0_#0000000N/   per recipient N (hexadecimal): its own
//                                     property stream and property streams
//     __attach_version1.0_#0000000N/  per attachment, the same; an attached
//       __substg1.0_3701000D/         message is a storage laid out as the
//                                     root (without the named-property map)
//
// The property stream is a header, then one 16-byte entry per property:
//   tag u32, flags u32, then either the value in 8 bytes (fixed-length types)
//   or size u32 and 4 reserved bytes (the others: the stream's size, + 1 for
//   an 8-bit string's terminator; 0xFFFFFFFF for an attached message).
// The header: top-level message 32 bytes (8 reserved, next recipient id,
// next attachment id, recipient count, attachment count: u32 each, 8
// reserved); attached message 24 (the same without the last 8); recipient
// and attachment 8 reserved bytes.
#include "platform/mapi/msg_file_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/byte_order.h"
#include "platform/ole/compound_file_writer.h"

namespace kelm::plat::mapi {

namespace {

namespace ole = kelm::plat::ole;
using Node = ole::CompoundFileWriter::Node;

constexpr std::array<uint8_t, 16> kMessageClassId{{0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00,
                                                   0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr const char* kPropertiesStream = "__properties_version1.0";
constexpr const char* kNameIdStorage = "__nameid_version1.0";
constexpr const char* kNameIdStreams[] = {"__substg1.0_00020102", "__substg1.0_00030102", "__substg1.0_00040102"};
constexpr const char* kRecipientPrefix = "__recip_version1.0_#";
constexpr const char* kAttachmentPrefix = "__attach_version1.0_#";
constexpr size_t kTopHeaderSize = 32;
constexpr size_t kEmbeddedHeaderSize = 24;
constexpr size_t kSubObjectHeaderSize = 8;
constexpr size_t kHdrNextRecipientId = 8;
constexpr size_t kHdrNextAttachmentId = 12;
constexpr size_t kHdrRecipientCount = 16;
constexpr size_t kHdrAttachmentCount = 20;
constexpr size_t kEntrySize = 16;
constexpr size_t kEntryTag = 0;
constexpr size_t kEntryFlags = 4;
constexpr size_t kEntryValue = 8;  // fixed: the value; variable: size u32, reserved u32
constexpr uint32_t kReadableWritable = 0x02 | 0x04;
constexpr uint32_t kObjectSize = 0xFFFFFFFF;
// The format's own limits.
constexpr size_t kMaxRecipients = 2048;
constexpr size_t kMaxAttachments = 2048;

// Property types.
constexpr uint16_t PT_LONG = 0x0003;
constexpr uint16_t PT_BOOLEAN = 0x000B;
constexpr uint16_t PT_OBJECT = 0x000D;
constexpr uint16_t PT_STRING8 = 0x001E;
constexpr uint16_t PT_SYSTIME = 0x0040;
constexpr uint16_t PT_BINARY = 0x0102;

// Property identifiers.
constexpr uint16_t PR_MESSAGE_CLASS = 0x001A;
constexpr uint16_t PR_SUBJECT = 0x0037;
constexpr uint16_t PR_CLIENT_SUBMIT_TIME = 0x0039;
constexpr uint16_t PR_SENT_REPRESENTING_NAME = 0x0042;
constexpr uint16_t PR_SENT_REPRESENTING_ADDRTYPE = 0x0064;
constexpr uint16_t PR_SENT_REPRESENTING_EMAIL_ADDRESS = 0x0065;
constexpr uint16_t PR_TRANSPORT_MESSAGE_HEADERS = 0x007D;
constexpr uint16_t PR_RECIPIENT_TYPE = 0x0C15;
constexpr uint16_t PR_SENDER_NAME = 0x0C1A;
constexpr uint16_t PR_SENDER_ADDRTYPE = 0x0C1E;
constexpr uint16_t PR_SENDER_EMAIL_ADDRESS = 0x0C1F;
constexpr uint16_t PR_DISPLAY_BCC = 0x0E02;
constexpr uint16_t PR_DISPLAY_CC = 0x0E03;
constexpr uint16_t PR_DISPLAY_TO = 0x0E04;
constexpr uint16_t PR_MESSAGE_DELIVERY_TIME = 0x0E06;
constexpr uint16_t PR_MESSAGE_FLAGS = 0x0E07;
constexpr uint16_t PR_MESSAGE_SIZE = 0x0E08;
constexpr uint16_t PR_HASATTACH = 0x0E1B;
constexpr uint16_t PR_ATTACH_SIZE = 0x0E20;
constexpr uint16_t PR_ATTACH_NUM = 0x0E21;
constexpr uint16_t PR_BODY = 0x1000;
constexpr uint16_t PR_HTML = 0x1013;
constexpr uint16_t PR_ROWID = 0x3000;
constexpr uint16_t PR_DISPLAY_NAME = 0x3001;
constexpr uint16_t PR_ADDRTYPE = 0x3002;
constexpr uint16_t PR_EMAIL_ADDRESS = 0x3003;
constexpr uint16_t PR_LAST_MODIFICATION_TIME = 0x3008;
constexpr uint16_t PR_ATTACH_DATA = 0x3701;  // PR_ATTACH_DATA_BIN, PR_ATTACH_DATA_OBJ
constexpr uint16_t PR_ATTACH_EXTENSION = 0x3703;
constexpr uint16_t PR_ATTACH_FILENAME = 0x3704;
constexpr uint16_t PR_ATTACH_METHOD = 0x3705;
constexpr uint16_t PR_ATTACH_LONG_FILENAME = 0x3707;
constexpr uint16_t PR_RENDERING_POSITION = 0x370B;
constexpr uint16_t PR_SMTP_ADDRESS = 0x39FE;
constexpr uint16_t PR_INTERNET_CPID = 0x3FDE;
constexpr uint16_t PR_MESSAGE_CODEPAGE = 0x3FFD;

std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The properties of one object, with the streams of the variable-length ones.
class PropertyBag {
 public:
  explicit PropertyBag(const MsgFileOptions& o) : options_(o) {}

  // An 8-bit string, cut at a NUL (which ends it in MAPI too); empty ones
  // are left out.
  void String(uint16_t id, const std::string& utf8) {
    if (utf8.empty()) return;
    std::string s = options_.to_8bit(utf8);
    s.resize(std::min(s.size(), s.find('\0')));
    if (s.empty()) return;
    Variable(id, PT_STRING8, std::move(s), 1);
  }
  void Binary(uint16_t id, std::string data) { Variable(id, PT_BINARY, std::move(data), 0); }
  void Long(uint16_t id, int32_t v) { Fixed(id, PT_LONG, static_cast<uint32_t>(v)); }
  void Bool(uint16_t id, bool v) { Fixed(id, PT_BOOLEAN, v ? 1 : 0); }
  void Time(uint16_t id, const std::optional<uint64_t>& t) {
    if (t) Fixed(id, PT_SYSTIME, *t);
  }
  // A property held in a storage of its own (an attached message).
  void Object(uint16_t id) { entries_.push_back({Tag(id, PT_OBJECT), kObjectSize, true}); }

  // The property stream with its header and the value streams, below `node`.
  ole::Status Emit(ole::CompoundFileWriter& w, Node node, std::string header) {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::string props = std::move(header);
    for (const Entry& e : entries_) {
      std::string entry(kEntrySize, '\0');
      StoreLe32(&entry[kEntryTag], e.tag);
      StoreLe32(&entry[kEntryFlags], kReadableWritable);
      StoreLe32(&entry[kEntryValue], static_cast<uint32_t>(e.value));
      if (!e.variable) StoreLe32(&entry[kEntryValue + 4], static_cast<uint32_t>(e.value >> 32));
      props += entry;
    }
    if (ole::Status st = w.AddStream(node, kPropertiesStream, std::move(props)); st != ole::Status::kOk) return st;
    for (auto& [name, data] : streams_)
      if (ole::Status st = w.AddStream(node, name, std::move(data)); st != ole::Status::kOk) return st;
    return ole::Status::kOk;
  }

 private:
  struct Entry {
    uint32_t tag;
    uint64_t value;  // fixed: the value; variable: the size field
    bool variable;
  };
  static uint32_t Tag(uint16_t id, uint16_t type) { return (uint32_t{id} << 16) | type; }
  void Fixed(uint16_t id, uint16_t type, uint64_t v) { entries_.push_back({Tag(id, type), v, false}); }
  void Variable(uint16_t id, uint16_t type, std::string data, uint32_t terminator) {
    // Sizes past 32 bits are refused by the compound file; the entry's size
    // field is only cut here.
    entries_.push_back({Tag(id, type), static_cast<uint32_t>(data.size() + terminator), true});
    streams_.emplace_back("__substg1.0_" + Hex8(Tag(id, type)), std::move(data));
  }

  const MsgFileOptions& options_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, std::string>> streams_;
};

std::string Header(size_t size, size_t recipients, size_t attachments) {
  std::string h(size, '\0');
  if (size >= kEmbeddedHeaderSize) {
    StoreLe32(&h[kHdrNextRecipientId], static_cast<uint32_t>(recipients));
    StoreLe32(&h[kHdrNextAttachmentId], static_cast<uint32_t>(attachments));
    StoreLe32(&h[kHdrRecipientCount], static_cast<uint32_t>(recipients));
    StoreLe32(&h[kHdrAttachmentCount], static_cast<uint32_t>(attachments));
  }
  return h;
}

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

class MsgBuilder {
 public:
  MsgBuilder(const MsgFileOptions& o, ole::CompoundFileWriter& w) : options_(o), w_(w) {}

  ole::Status Message(mapi::Message& m, Node node, int depth) {
    const size_t recipients = std::min(m.recipients.size(), kMaxRecipients);
    const size_t attachments = std::min(m.attachments.size(), kMaxAttachments);
    PropertyBag p(options_);
    p.String(PR_MESSAGE_CLASS, m.message_class.empty() ? std::string("IPM.Note") : m.message_class);
    p.String(PR_SUBJECT, m.subject);
    p.String(PR_SENDER_NAME, m.sender_name);
    p.String(PR_SENDER_EMAIL_ADDRESS, m.sender_email);
    p.String(PR_SENT_REPRESENTING_NAME, m.sender_name);
    p.String(PR_SENT_REPRESENTING_EMAIL_ADDRESS, m.sender_email);
    if (IsSmtp(m.sender_email)) {
      p.String(PR_SENDER_ADDRTYPE, "SMTP");
      p.String(PR_SENT_REPRESENTING_ADDRTYPE, "SMTP");
    }
    p.String(PR_DISPLAY_TO, m.display_to);
    p.String(PR_DISPLAY_CC, m.display_cc);
    p.String(PR_DISPLAY_BCC, m.display_bcc);
    p.String(PR_TRANSPORT_MESSAGE_HEADERS, m.transport_headers);
    p.String(PR_BODY, m.body);
    if (m.html) p.String(PR_HTML, *m.html);
    p.Time(PR_MESSAGE_DELIVERY_TIME, m.delivery_time);
    p.Time(PR_CLIENT_SUBMIT_TIME, m.submit_time);
    p.Time(PR_LAST_MODIFICATION_TIME, m.last_modification_time);
    if (m.message_size) p.Long(PR_MESSAGE_SIZE, *m.message_size);
    p.Long(PR_MESSAGE_FLAGS, m.message_flags);
    p.Bool(PR_HASATTACH, attachments > 0);
    p.Long(PR_MESSAGE_CODEPAGE, static_cast<int32_t>(options_.code_page));
    p.Long(PR_INTERNET_CPID, static_cast<int32_t>(options_.code_page));
    const size_t header = depth == 0 ? kTopHeaderSize : kEmbeddedHeaderSize;
    if (ole::Status st = p.Emit(w_, node, Header(header, recipients, attachments)); st != ole::Status::kOk) return st;

    for (size_t i = 0; i < recipients; ++i) {
      Node r = 0;
      if (ole::Status st = w_.AddStorage(node, kRecipientPrefix + Hex8(static_cast<uint32_t>(i)), &r);
          st != ole::Status::kOk)
        return st;
      if (ole::Status st = Recipient(m.recipients[i], static_cast<int32_t>(i), r); st != ole::Status::kOk) return st;
    }
    for (size_t i = 0; i < attachments; ++i) {
      Node a = 0;
      if (ole::Status st = w_.AddStorage(node, kAttachmentPrefix + Hex8(static_cast<uint32_t>(i)), &a);
          st != ole::Status::kOk)
        return st;
      if (ole::Status st = Attachment(m, m.attachments[i], a, depth); st != ole::Status::kOk) return st;
    }
    return ole::Status::kOk;
  }

 private:
  static bool IsSmtp(const std::string& address) { return address.find('@') != std::string::npos; }

  ole::Status Recipient(const mapi::Recipient& r, int32_t row, Node node) {
    PropertyBag p(options_);
    p.Long(PR_ROWID, row);
    p.Long(PR_RECIPIENT_TYPE, r.recipient_type);
    p.String(PR_DISPLAY_NAME, r.display_name.empty() ? r.email_address : r.display_name);
    p.String(PR_EMAIL_ADDRESS, r.email_address);
    if (IsSmtp(r.email_address)) {
      p.String(PR_ADDRTYPE, "SMTP");
      p.String(PR_SMTP_ADDRESS, r.email_address);
    }
    return p.Emit(w_, node, Header(kSubObjectHeaderSize, 0, 0));
  }

  ole::Status Attachment(mapi::Message& m, const AttachmentRow& a, Node node, int depth) {
    PropertyBag p(options_);
    const std::string& name = a.long_filename.empty() ? a.filename : a.long_filename;
    p.Long(PR_ATTACH_NUM, a.attach_num);
    p.Long(PR_ATTACH_METHOD, a.method);
    p.Long(PR_RENDERING_POSITION, -1);
    p.String(PR_ATTACH_FILENAME, a.filename);
    p.String(PR_ATTACH_LONG_FILENAME, a.long_filename);
    p.String(PR_DISPLAY_NAME, name);
    p.String(PR_ATTACH_EXTENSION, ExtensionOf(name));
    std::unique_ptr<mapi::Message> inner;
    std::string data;
    if (a.method == ATTACH_EMBEDDED_MSG && depth < options_.max_depth && m.OpenAttachedMessage(a.attach_num, &inner) == S_OK) {
      p.Object(PR_ATTACH_DATA);
    } else if (m.OpenAttachmentData(a.attach_num, &data) == S_OK) {
      p.Long(PR_ATTACH_SIZE, static_cast<int32_t>(std::min<uint64_t>(data.size(), INT32_MAX)));
      p.Binary(PR_ATTACH_DATA, std::move(data));
    } else if (a.size > 0) {
      p.Long(PR_ATTACH_SIZE, static_cast<int32_t>(std::min<int64_t>(a.size, INT32_MAX)));
    }
    if (ole::Status st = p.Emit(w_, node, Header(kSubObjectHeaderSize, 0, 0)); st != ole::Status::kOk) return st;
    if (!inner) return ole::Status::kOk;
    Node storage = 0;
    if (ole::Status st = w_.AddStorage(node, "__substg1.0_" + Hex8((uint32_t{PR_ATTACH_DATA} << 16) | PT_OBJECT), &storage);
        st != ole::Status::kOk)
      return st;
    return Message(*inner, storage, depth + 1);
  }

  const MsgFileOptions& options_;
  ole::CompoundFileWriter& w_;
};

}  // namespace

HResult WriteMsgFile(Message& m, const MsgFileOptions& options, const std::string& native_path) {
  if (!options.to_8bit) return MAPI_E_INVALID_PARAMETER;
  ole::CompoundFileWriter w;
  w.SetClassId(ole::CompoundFileWriter::kRoot, kMessageClassId);
  Node names = 0;
  ole::Status st = w.AddStorage(ole::CompoundFileWriter::kRoot, kNameIdStorage, &names);
  for (const char* s : kNameIdStreams)
    if (st == ole::Status::kOk) st = w.AddStream(names, s, {});
  if (st == ole::Status::kOk) st = MsgBuilder(options, w).Message(m, ole::CompoundFileWriter::kRoot, 0);
  if (st != ole::Status::kOk) return MAPI_E_INVALID_PARAMETER;
  return w.WriteFile(native_path) == ole::Status::kOk ? S_OK : MAPI_E_DISK_ERROR;
}

}  // namespace kelm::plat::mapi
