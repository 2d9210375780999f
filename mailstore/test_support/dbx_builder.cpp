/*
 * Builds a .dbx file in memory as one growing byte string, where a structure is known by its
 * position and that position is written into whatever refers to it. A message goes in from the
 * inside out: body blocks first, then an object naming the first block. Once the objects are in,
 * BuildTree lays an index over objects_ and sets the header's root and count; AddNode and SetRoot
 * do the same by hand. MakeRfc822 supplies message text to store, and FileTimeOf a received time.
 */
#include "mailstore/test_support/dbx_builder.h"

#include <algorithm>

#include "mailstore/civil_time.h"
#include "platform/byte_order.h"

namespace kelm::mail::test {

namespace {

// Three bytes become four characters, with '=' for missing bytes: "a" gives the indexes 24 and 16
// and so "YQ==".
std::string Base64(std::string_view in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
    // 19 groups of four make 76 characters, the longest base64 line MIME allows. The counter
    // restarts there, so a full last line does not get a second line break.
    if (++line == 19) {
      out += "\r\n";
      line = 0;
    }
  }
  if (line) out += "\r\n";
  return out;
}

}  // namespace

DbxBuilder::DbxBuilder(uint32_t kind, std::string_view folder_name, uint32_t folder_info_length) : kind_(kind) {
  bytes.assign(kDbxFolderInfoPos + folder_info_length, '\0');
  StoreLe32(&bytes[0], kDbxSignature);
  StoreLe32(&bytes[4], kind);
  StoreLe32(&bytes[kDbxHeaderFolderInfoLength], folder_info_length);
  // The comparison is strict so that at least one zero byte follows the name; a name that does not
  // fit is left out, not cut.
  if (folder_info_length > kDbxFolderInfoName + folder_name.size())
    bytes.replace(kDbxFolderInfoPos + kDbxFolderInfoName, folder_name.size(), folder_name);
}

DbxBuilder::DbxBuilder(std::string existing, std::vector<uint32_t> objects)
    : bytes(std::move(existing)), objects_(std::move(objects)) {
  // The kind decides which header words SetRoot writes. A file too short to hold it gets kind 0,
  // which is treated like a message file.
  kind_ = bytes.size() >= 8 ? LoadLe32(&bytes[4]) : 0;
}

// Growing the string can move it in memory, so callers keep positions and never pointers into
// bytes across this call.
uint32_t DbxBuilder::Append(size_t n) {
  const uint32_t pos = static_cast<uint32_t>(bytes.size());
  bytes.append(n, '\0');
  return pos;
}

// Nothing is checked against the size: all four bytes at pos must already exist.
void DbxBuilder::Put32(uint64_t pos, uint32_t v) { StoreLe32(&bytes[pos], v); }
void DbxBuilder::Put8(uint64_t pos, uint8_t v) { bytes[pos] = static_cast<char>(v); }
uint32_t DbxBuilder::Get32(uint64_t pos) const {
  return LoadLe32(&bytes[pos]);
}

// Each field gets a four-byte entry: its number and flag in the low byte, and above them either
// the value itself or its offset in the data area. For a number field 0 and then subject field 8
// with "Hi", the offsets are 0 and 4, so the second entry is 0x0408.
uint32_t DbxBuilder::AddObject(const std::vector<Field>& fields) {
  std::string data;
  std::vector<uint32_t> entries;
  for (const Field& f : fields) {
    uint32_t value = 0;
    if (f.kind == Field::kU32 && f.flag) {
      // The entry has 24 bits for a value stored in it; higher bits are dropped.
      value = static_cast<uint32_t>(f.value) & 0xFFFFFF;
    } else {
      value = static_cast<uint32_t>(data.size());
      if (f.kind == Field::kU32) {
        data.append(4, '\0');
        StoreLe32(&data[value], static_cast<uint32_t>(f.value));
      } else if (f.kind == Field::kTime) {
        data.append(8, '\0');
        StoreLe32(&data[value], static_cast<uint32_t>(f.value));
        StoreLe32(&data[value + 4], static_cast<uint32_t>(f.value >> 32));
      } else {
        data += f.text;
        data += '\0';
      }
    }
    entries.push_back(static_cast<uint32_t>(f.number | (f.flag ? kDbxFieldFlag : 0)) | value << 8);
  }
  const uint32_t pos = Append(kDbxObjectHeaderSize + 4 * entries.size() + data.size());
  Put32(pos, pos);
  // The length covers entries and data but not the object header: the two fields of the example
  // above give 8 + 4 + 3 = 15.
  Put32(pos + 4, static_cast<uint32_t>(4 * entries.size() + data.size()));
  Put8(pos + kDbxObjectFieldCount, static_cast<uint8_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) Put32(pos + kDbxObjectHeaderSize + 4 * i, entries[i]);
  bytes.replace(pos + kDbxObjectHeaderSize + 4 * entries.size(), data.size(), data);
  // The order of adding becomes the order of the index, as BuildTree takes objects_ from front to
  // back.
  objects_.push_back(pos);
  return pos;
}

// Each block stores its own position, its lengths and the position of the next block. 1200 bytes
// in blocks of 512 give 512, 512 and 176. Empty text adds no block and returns 0; block_size must
// not be 0, or the loop would not advance.
uint32_t DbxBuilder::AddBody(std::string_view raw, size_t block_size) {
  uint32_t first = 0, prev = 0;
  for (size_t at = 0; at < raw.size(); at += block_size) {
    const size_t n = std::min(block_size, raw.size() - at);
    const uint32_t pos = Append(kDbxBlockHeaderSize + n);
    Put32(pos, pos);
    Put32(pos + 4, static_cast<uint32_t>(kDbxBlockHeaderSize + n));
    Put32(pos + 8, static_cast<uint32_t>(n));
    bytes.replace(pos + kDbxBlockHeaderSize, n, raw.substr(at, n));
    // The next position is known only now, so it is filled into the block before; in the last
    // block it stays 0.
    if (prev) Put32(prev + 12, pos);
    if (!first) first = pos;
    prev = pos;
  }
  return first;
}

uint32_t DbxBuilder::AddMessage(const DbxMessage& m) {
  uint32_t body = m.raw ? AddBody(*m.raw, m.block_size) : 0;
  std::vector<Field> fields;
  fields.push_back({0, Field::kU32, objects_.size() + 1, {}, false});
  switch (m.body_field) {
    case BodyField::kDataArea: fields.push_back({kDbxMsgBody, Field::kU32, body, {}, false}); break;
    case BodyField::kDirect:
      // Only a value of 24 bits fits the entry; a larger one goes to the data area.
      fields.push_back({kDbxMsgBody, Field::kU32, body, {}, body <= 0xFFFFFF});
      break;
    case BodyField::kAtPosition: {
      // The body position goes into a cell of its own outside the object, and the entry holds the
      // position of that cell, which has to fit 24 bits.
      const uint32_t cell = Append(4);
      Put32(cell, body);
      fields.push_back({kDbxMsgBody, Field::kU32, cell, {}, true});
      break;
    }
  }
  // Without an id the field is absent, which differs from an empty text.
  if (m.id) fields.push_back({kDbxMsgId, Field::kText, 0, *m.id, false});
  fields.push_back({kDbxMsgSubject, Field::kText, 0, m.subject, false});
  fields.push_back({kDbxMsgReceived, Field::kTime, m.received, {}, false});
  return AddObject(fields);
}

// The folder's name is the file name up to its last dot, "Inbox" for "Inbox.dbx", or the whole
// name if it has no dot.
uint32_t DbxBuilder::AddFolder(std::string_view file_name, uint32_t id) {
  std::vector<Field> fields = {{0, Field::kU32, id, {}, false},
                               {2, Field::kText, 0, std::string(file_name.substr(0, file_name.rfind('.'))), false}};
  if (!file_name.empty()) fields.push_back({kDbxFldFileName, Field::kText, 0, std::string(file_name), false});
  return AddObject(fields);
}

uint32_t DbxBuilder::AddNode(uint32_t parent, uint32_t left_child, uint32_t left_count, const std::vector<Entry>& entries) {
  const uint32_t pos = Append(kDbxNodeSize);
  Put32(pos + kDbxNodeSelf, pos);
  Put32(pos + kDbxNodeLeftChild, left_child);
  Put32(pos + kDbxNodeParent, parent);
  // The count is taken from the list as given, while at most kDbxNodeMaxEntries entries are
  // written, so a longer list makes a node that claims more than it holds.
  Put8(pos + kDbxNodeEntryCount, static_cast<uint8_t>(entries.size()));
  Put32(pos + kDbxNodeLeftCount, left_count);
  for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kDbxNodeMaxEntries); ++i) {
    const uint64_t e = pos + kDbxNodeEntries + kDbxNodeEntrySize * i;
    Put32(e, entries[i].object);
    Put32(e + 4, entries[i].child);
    Put32(e + 8, entries[i].count);
  }
  return pos;
}

void DbxBuilder::SetRoot(uint32_t root, uint32_t count) {
  const bool folders = kind_ == kDbxKindFolders;
  Put32(folders ? kDbxHeaderFolderRoot : kDbxHeaderMessageRoot, root);
  Put32(folders ? kDbxHeaderFolderCount : kDbxHeaderMessageCount, count);
}

// Objects [from, to): a node whose left child and entry children hold the
// objects between its own entries.
uint32_t DbxBuilder::BuildSubtree(size_t from, size_t to, uint32_t parent, int fan) {
  const size_t n = to - from;
  // The node is appended before its children so that they can record pos as their parent.
  const uint32_t pos = Append(kDbxNodeSize);
  Put32(pos + kDbxNodeSelf, pos);
  Put32(pos + kDbxNodeParent, parent);
  if (n <= static_cast<size_t>(fan)) {
    Put8(pos + kDbxNodeEntryCount, static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) Put32(pos + kDbxNodeEntries + kDbxNodeEntrySize * i, objects_[from + i]);
    return pos;
  }
  // e entries with e + 1 groups around them.
  const size_t e = static_cast<size_t>(fan);
  size_t at = from;
  // Builds one child over the next len objects and moves at past them. The cells are passed as
  // positions because the recursion grows bytes. An empty group leaves both cells 0.
  auto sub = [&](size_t len, uint64_t child_cell, uint64_t count_cell) {
    if (len == 0) return;
    Put32(child_cell, BuildSubtree(at, at + len, pos, fan));
    Put32(count_cell, static_cast<uint32_t>(len));
    at += len;
  };
  // With 10 objects and a fan of 3, 7 objects remain for 4 groups, which get 2, 2, 2 and 1.
  const size_t rest = n - e;
  // Share the objects other than the entries' own evenly among the groups.
  std::vector<size_t> lens(e + 1, rest / (e + 1));
  for (size_t i = 0; i < rest % (e + 1); ++i) ++lens[i];
  // The left group comes first because at runs through the objects in order: left group, entry,
  // its group, next entry.
  sub(lens[0], pos + kDbxNodeLeftChild, pos + kDbxNodeLeftCount);
  Put8(pos + kDbxNodeEntryCount, static_cast<uint8_t>(e));
  for (size_t i = 0; i < e; ++i) {
    const uint64_t ent = pos + kDbxNodeEntries + kDbxNodeEntrySize * i;
    Put32(ent, objects_[at++]);
    sub(lens[i + 1], ent + 4, ent + 8);
  }
  return pos;
}

// A tree already written keeps the object; only a later BuildTree leaves it out.
void DbxBuilder::Forget(uint32_t object) {
  objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
}

uint32_t DbxBuilder::BuildTree(int fan) {
  if (objects_.empty()) {
    SetRoot(0, 0);
    return 0;
  }
  // A fan of at least 1 makes each subtree smaller than its parent's, so the recursion ends.
  // Building again appends new nodes and leaves the old ones in the file, no longer reached from
  // the header.
  const uint32_t root = BuildSubtree(0, objects_.size(), 0, std::clamp(fan, 1, kDbxNodeMaxEntries));
  SetRoot(root, static_cast<uint32_t>(objects_.size()));
  return root;
}

uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
  uint64_t ft = 0;
  FileTimeOfCivil(CivilToSeconds({year, month, day, hour, minute, second}), &ft);
  return ft;
}

std::string MakeRfc822(std::string_view subject, std::string_view body, const std::vector<TestAttachment>& attachments,
                       std::string_view from, std::string_view to) {
  std::string m = "From: " + std::string(from) + "\r\nTo: " + std::string(to) + "\r\nSubject: " + std::string(subject) +
                  "\r\nDate: Tue, 07 Mar 2006 14:05:09 +0000\r\nMIME-Version: 1.0\r\n";
  // Without attachments the message is a single text part with no boundary. The body goes in
  // unencoded, so with attachments it must not contain the boundary line.
  if (attachments.empty()) return m + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + std::string(body) + "\r\n";
  const std::string b = "=_boundary_42";
  m += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
       "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + std::string(body) + "\r\n";
  for (const TestAttachment& a : attachments)
    m += "--" + b + "\r\nContent-Type: " + a.type + "; name=\"" + a.name +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + a.name +
         "\"\r\n\r\n" + Base64(a.data);
  return m + "--" + b + "--\r\n";
}

}  // namespace kelm::mail::test
