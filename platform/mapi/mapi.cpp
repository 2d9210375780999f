#include "platform/mapi/mapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

extern "C" {
#include <libpst/libpst.h>
}

#include "platform/fs/path_resolve.h"
#include "platform/mapi/helper_trial.h"
#include "platform/mapi/html_text.h"
#include "platform/mapi/pst_check.h"
#include "platform/mapi/pst_layout.h"
#include "platform/mapi/pst_listing_record.h"
#include "platform/mapi/pst_node_digest.h"
#include "platform/mapi/pst_table_context.h"
#include "platform/ole/compound_file.h"
#include "platform/registry/registry.h"

namespace kelm::plat::mapi {

// The open file behind a store: the check, libpst's state, the node map.
struct StoreFile {
  ~StoreFile() {
    if (pf_open) pst_close(&pf);
    if (fd >= 0) close(fd);
  }
  std::string path;
  int fd = -1;
  PstCheck check;
  pst_file pf{};
  bool pf_open = false;
  std::string display_name, provider, ipm_subtree, wastebasket, sent_mail;
  std::unordered_map<uint64_t, pst_desc_tree*> nodes;
  std::set<uint64_t> damaged;
  std::set<uint64_t> refused;  // nodes on which libpst crashed or stalled in the helper
  std::string damage_text;
  int damaged_pages = 0;
  // The record of the last listing (none when record_path is empty): the
  // one read, and what the next is to hold; entries only of nodes whose
  // content the helper has seen (now or then) without harm.
  std::string record_path;
  PstListingRecord record, next;
  bool record_changed = false;
  struct stat opened {};  // the file as opened: a record is written only of it
};

namespace {

// libpst keeps conversion buffers in statics: one call at a time, process-wide
// (recursive: releasing an object may happen while another call holds it).
std::recursive_mutex g_libpst;
// A helper has one thread: no locking (in a forked one the lock stays as
// the fork left it, held across it by the thread that forked).
bool g_in_helper = false;

class LibpstLock {
 public:
  LibpstLock() : locked_(!g_in_helper) {
    if (locked_) g_libpst.lock();
  }
  ~LibpstLock() {
    if (locked_) g_libpst.unlock();
  }
  LibpstLock(const LibpstLock&) = delete;
  LibpstLock& operator=(const LibpstLock&) = delete;

 private:
  bool locked_;
};

constexpr uint32_t kStoreNid = 0x21;
constexpr uint32_t kTopOfFoldersDefault = 0x2142;  // libpst's guess for files that name none
constexpr size_t kEntryIdSize = 24;
constexpr int kMaxAttachedDepth = 4;     // messages attached to attached messages, and so on
constexpr int kHelperStallMs = 30000;    // longest pause of the helper between two reports

uint32_t NidType(uint64_t nid) { return static_cast<uint32_t>(nid & 0x1F); }
constexpr uint32_t kNidNormalFolder = 0x02;
constexpr uint32_t kNidSearchFolder = 0x03;
constexpr uint32_t kNidNormalMessage = 0x04;

// A message whose type bits were damaged into those no node of the tree
// has (a heap's, an attachment's: those name what lies within a node) is
// still listed by libpst under its folder, and still a message: it is
// taken for one when its properties are no folder's.
constexpr uint32_t kNidHeap = 0x00, kNidAttachment = 0x05;
bool MayBeMessage(uint64_t nid) {
  const uint32_t t = NidType(nid);
  return t == kNidNormalMessage || t == kNidHeap || t == kNidAttachment;
}
bool IsMessageItem(uint64_t nid, const pst_item* item) {
  return NidType(nid) == kNidNormalMessage || (!item->folder && !item->message_store);
}

std::string Text(pst_item* item, pst_string* s) {
  if (!s || !s->str) return {};
  if (!s->is_utf8) pst_convert_utf8(item, s);
  return s->str ? std::string(s->str) : std::string();
}

std::optional<uint64_t> Time(const FILETIME* ft) {
  if (!ft) return std::nullopt;
  return (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
}

void NoteDamage(StoreFile& f, uint64_t nid, const std::string& why) {
  if (!f.damaged.insert(nid).second) return;
  if (f.damage_text.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "item %#llx: ", static_cast<unsigned long long>(nid));
    f.damage_text = buf + why;
  }
}

// Parses a node once the check has passed it; null (and the damage noted)
// when it cannot be read. Called with g_libpst held.
pst_item* ParseNode(StoreFile& f, uint64_t nid) {
  auto it = f.nodes.find(nid);
  if (it == f.nodes.end()) return nullptr;
  const uint64_t id = it->second->d_id;  // the node's own (nid may be its low half)
  const PstCheck::Verdict verdict = f.check.NodeVerdict(id);
  if (verdict == PstCheck::Verdict::kUnsound) {
    NoteDamage(f, id, "its blocks are damaged");
    return nullptr;
  }
  if (f.refused.count(id)) {
    NoteDamage(f, id, "reading it stops the reader");
    return nullptr;
  }
  // Damaged subnodes cost the node the values stored in them, not its own
  // properties nor those in its sound subnodes (a long body, most often):
  // libpst is given the list of the sound ones, as it is given an attached
  // message's, in place of the damaged list it would read.
  pst_desc_tree* d = it->second;
  pst_index_ll* const subnodes = d->assoc_tree;
  std::vector<pst_id2_tree> sound;
  if (verdict == PstCheck::Verdict::kWithoutSubNodes) {
    NoteDamage(f, id, "its subnodes are damaged");
    d->assoc_tree = nullptr;
    for (const PstCheck::SubNode& s : f.check.SoundSubNodes(id))
      if (pst_index_ll* block = pst_getID(&f.pf, s.data_bid)) sound.push_back({s.nid, block, nullptr, nullptr});
    for (size_t i = 0; i + 1 < sound.size(); ++i) sound[i].next = &sound[i + 1];
  }
  pst_item* item = pst_parse_item(&f.pf, d, sound.empty() ? nullptr : sound.data());
  d->assoc_tree = subnodes;
  if (!item) NoteDamage(f, id, "its properties cannot be read");
  return item;
}

// libpst also makes an attachment of each row of a message's recipient
// table: one without method, data or data block. Those are not attachments.
bool IsAttachment(const pst_item_attach* a) { return a->method != 0 || a->data.data || a->i_id; }

std::string EntryIdOf(const pst_entryid* e, const std::string& provider) {
  if (!e) return {};
  return MakeEntryId(provider, e->id);
}

// One address of a header list: "Name <addr>", "\"Name\" <addr>" or "addr".
Recipient ParseAddress(std::string_view a, int32_t type) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  Recipient r;
  r.recipient_type = type;
  a = trim(a);
  const size_t lt = a.rfind('<');
  if (lt != std::string_view::npos && a.back() == '>') {
    r.email_address = std::string(trim(a.substr(lt + 1, a.size() - lt - 2)));
    std::string_view name = trim(a.substr(0, lt));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    r.display_name = name.empty() ? r.email_address : std::string(name);
  } else {
    r.email_address = std::string(a);
    r.display_name = r.email_address;
  }
  return r;
}

// The value of a header field, unfolded; empty when missing.
std::string HeaderField(std::string_view headers, std::string_view name) {
  size_t at = 0;
  while (at < headers.size()) {
    size_t eol = headers.find('\n', at);
    if (eol == std::string_view::npos) eol = headers.size();
    std::string_view line = headers.substr(at, eol - at);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string value(line.substr(name.size() + 1));
      size_t next = eol + 1;
      while (next < headers.size() && (headers[next] == ' ' || headers[next] == '\t')) {
        size_t e = headers.find('\n', next);
        if (e == std::string_view::npos) e = headers.size();
        value += headers.substr(next, e - next);
        next = e + 1;
      }
      value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
      return value;
    }
    at = eol + 1;
  }
  return {};
}

// Splits an address list at commas outside quotes and angle brackets.
std::vector<std::string> SplitAddresses(std::string_view list, char sep) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  int angle = 0;
  for (char c : list) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>' && angle > 0) --angle;
    if (c == sep && !quoted && angle == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }),
            out.end());
  return out;
}

// Recipients for a message without a readable recipient table: from the
// transport headers when the message has them (names and addresses), else
// from the display lists (names only).
std::vector<Recipient> RecipientsOf(const Message& m) {
  std::vector<Recipient> out;
  const struct {
    const char* field;
    const std::string* display;
    int32_t type;
  } kinds[] = {{"To", &m.display_to, MAPI_TO}, {"Cc", &m.display_cc, MAPI_CC}, {"Bcc", &m.display_bcc, MAPI_BCC}};
  for (const auto& k : kinds) {
    const std::string field = m.transport_headers.empty() ? std::string() : HeaderField(m.transport_headers, k.field);
    if (!field.empty()) {
      for (const std::string& a : SplitAddresses(field, ',')) out.push_back(ParseAddress(a, k.type));
    } else {
      for (const std::string& n : SplitAddresses(*k.display, ';')) {
        Recipient r = ParseAddress(n, k.type);
        if (r.display_name == r.email_address && r.email_address.find('@') == std::string::npos)
          r.email_address.clear();
        out.push_back(r);
      }
    }
  }
  return out;
}

// The recipient table: subnode 0x692 of a message, one row per recipient
// (libpst does not read it). Texts are PT_UNICODE (UTF-16LE) or PT_STRING8
// in the message's code page.
constexpr uint32_t kNidRecipientTable = 0x692;
constexpr uint32_t kTagRecipientType = 0x0C150003;
constexpr uint16_t kPropDisplayName = 0x3001;
constexpr uint16_t kPropEmailAddress = 0x3003;
constexpr uint16_t kTypeString8 = 0x001E;
constexpr uint16_t kTypeUnicode = 0x001F;

std::string Utf8OfUtf16(const std::string& b) {
  std::u16string w;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    w.push_back(static_cast<char16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8)));
  while (!w.empty() && w.back() == 0) w.pop_back();
  return ole::Utf16ToUtf8(w);
}

// An 8-bit text converted as libpst converts the message's own (g_libpst held).
std::string Utf8OfEightBit(pst_item* item, const std::string& b) {
  pst_string s{};
  s.str = strndup(b.data(), b.size());
  if (!s.str) return {};
  std::string out = Text(item, &s);
  free(s.str);
  return out;
}

// A text column; false when its value is damaged.
bool TableText(const PstTable& t, size_t row, uint16_t prop, pst_item* item, std::string* out) {
  std::string v;
  PstCell c = t.Cell(row, (static_cast<uint32_t>(prop) << 16) | kTypeUnicode, &v);
  if (c == PstCell::kValue) *out = Utf8OfUtf16(v);
  if (c != PstCell::kAbsent) return c == PstCell::kValue;
  c = t.Cell(row, (static_cast<uint32_t>(prop) << 16) | kTypeString8, &v);
  if (c == PstCell::kValue) *out = Utf8OfEightBit(item, v);
  return c != PstCell::kDamaged;
}

// The rows of a message's recipient table (To, CC and BCC ones); false when
// the message has no table or it cannot be read whole.
bool TableRecipients(const PstCheck& file, uint64_t sub_bid, pst_item* item, std::vector<Recipient>* out) {
  PstSubNode node;
  if (sub_bid == 0 || !FindPstSubNode(file, sub_bid, kNidRecipientTable, &node)) return false;
  PstTable t(file);
  if (!t.Open(node)) return false;
  std::vector<Recipient> rows;
  for (size_t i = 0; i < t.rows(); ++i) {
    std::string v;
    const PstCell c = t.Cell(i, kTagRecipientType, &v);
    if (c == PstCell::kDamaged || (c == PstCell::kValue && v.size() != 4)) return false;
    if (c == PstCell::kAbsent) continue;
    Recipient r;
    r.recipient_type = static_cast<int32_t>(LoadLe32(v.data()));
    if (r.recipient_type < MAPI_TO || r.recipient_type > MAPI_BCC) continue;
    if (!TableText(t, i, kPropDisplayName, item, &r.display_name) ||
        !TableText(t, i, kPropEmailAddress, item, &r.email_address))
      return false;
    if (r.display_name.empty()) r.display_name = r.email_address;
    rows.push_back(std::move(r));
  }
  *out = std::move(rows);
  return true;
}

// The subnode list of an attached message, found among the subnodes of the
// attachments of the message that holds it by its data block; 0 when not
// found.
uint64_t AttachedSubNodes(const PstCheck& file, uint64_t holder_sub_bid, uint64_t data_bid) {
  constexpr uint32_t kNidAttachment = 0x05;
  std::vector<PstSubNodeEntry> attachments, inside;
  if (holder_sub_bid == 0 || !ReadPstSubNodes(file, holder_sub_bid, &attachments)) return 0;
  for (const PstSubNodeEntry& a : attachments) {
    if (NidType(a.nid) != kNidAttachment || !ReadPstSubNodes(file, a.node.sub_bid, &inside)) continue;
    for (const PstSubNodeEntry& e : inside)
      if ((e.node.data_bid & ~uint64_t{1}) == (data_bid & ~uint64_t{1})) return e.node.sub_bid;
  }
  return 0;
}

// A 16-byte store identifier from a path, for stores without a record key
// and for a second file with the same one.
std::string ProviderOfPath(const std::string& path) {
  uint64_t h1 = 1469598103934665603ULL, h2 = 0x9E3779B97F4A7C15ULL;
  for (unsigned char c : path) {
    h1 = (h1 ^ c) * 1099511628211ULL;
    h2 = (h2 + c) * 0xBF58476D1CE4E5B9ULL;
  }
  std::string p(16, '\0');
  std::memcpy(&p[0], &h1, 8);
  std::memcpy(&p[8], &h2, 8);
  return p;
}

HResult OpenStoreFile(const std::string& path, bool trial, const std::string& record_folder,
                      std::shared_ptr<StoreFile>* out);

// Reads everything of a node as the layer's callers may ask for it.
void ExerciseMessage(Message& m, int depth) {
  for (const AttachmentRow& a : m.attachments) {
    std::string data;
    m.OpenAttachmentData(a.attach_num, &data);
    std::unique_ptr<Message> inner;
    if (depth < kMaxAttachedDepth && m.OpenAttachedMessage(a.attach_num, &inner) == S_OK)
      ExerciseMessage(*inner, depth + 1);
  }
}

void ExerciseNode(MsgStore& store, uint64_t nid) {
  const std::string id = MakeEntryId(store.provider(), static_cast<uint32_t>(nid));
  if (MayBeMessage(nid)) {
    std::unique_ptr<Message> m;
    if (store.OpenMessage(id, &m) == S_OK) ExerciseMessage(*m, 0);
  } else {
    std::unique_ptr<Folder> f;
    store.OpenFolder(id, &f);
  }
}

// The record of the last listing, when it is of this file as the check sees it.
void ReadRecord(StoreFile& f, const std::string& folder) {
  f.record_path = PstListingRecordPath(folder, f.path);
  if (!ReadPstListingRecord(f.record_path, &f.record) || f.record.path != f.path ||
      f.record.kind != f.check.kind() || f.record.crypt_method != f.check.crypt_method())
    f.record = PstListingRecord{};
}

// libpst is tried on every node in a helper process before this process
// lets it near them; what stops the helper is refused here. A node whose
// content the record holds was tried so before and is not tried again; the
// helper is not started at all when the trees it also reads, and the store's
// own node, are the ones it read then.
HResult TryInHelper(StoreFile& f) {
  const bool kept = !f.record_path.empty();
  std::vector<uint64_t> nids;
  std::vector<std::pair<uint32_t, uint64_t>> fresh;  // nodes new to the record, with their digests
  bool store_known = false;
  const auto tried = [](const PstNodeRef& n) {
    const uint32_t t = NidType(n.nid);
    return t == kNidNormalFolder || t == kNidSearchFolder || MayBeMessage(n.nid);
  };
  std::vector<const PstNodeRef*> nodes;
  for (const PstNodeRef& n : f.check.nodes())
    if (tried(n) || n.nid == kStoreNid) nodes.push_back(&n);
  const std::vector<std::optional<uint64_t>> digests =
      kept ? PstNodeDigests(f.check, nodes) : std::vector<std::optional<uint64_t>>(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PstNodeRef& n = *nodes[i];
    const bool item = tried(n);
    if (digests[i] && n.nid <= UINT32_MAX) {
      const uint64_t digest = *digests[i];
      const uint32_t nid = static_cast<uint32_t>(n.nid);
      auto old = f.record.entries.find(nid);
      if (old != f.record.entries.end() && old->second.digest == digest) {
        f.next.entries.emplace(nid, old->second);
        store_known |= n.nid == kStoreNid;
        continue;
      }
      fresh.emplace_back(nid, digest);
    }
    if (item && f.check.NodeVerdict(n.nid) != PstCheck::Verdict::kUnsound) nids.push_back(n.nid);
  }
  const bool trees_known = f.record.trees_digest == f.check.trees_digest();
  f.record_changed = kept && (!trees_known || !fresh.empty() || f.next.entries.size() != f.record.entries.size());
  if (store_known && trees_known && f.check.damaged_pages() == 0 && nids.empty()) {
    f.record = PstListingRecord{};
    return S_OK;
  }
  const TrialResult r = TrialInHelper(StoreTrialWork(f.path), nids, kHelperStallMs);
  if (!r.setup_ok) {
    f.damage_text = "the store's own properties cannot be read";
    return MAPI_E_CORRUPT_STORE;
  }
  f.refused = r.bad;
  for (const auto& [nid, digest] : fresh)
    if (!r.bad.count(nid) && (nid == kStoreNid || f.check.NodeIsSound(nid)))
      f.next.entries.emplace(nid, PstRecordEntry{digest, false, {}});
  f.record = PstListingRecord{};  // what still holds is in next
  return S_OK;
}

HResult OpenStoreFile(const std::string& path, bool trial, const std::string& record_folder,
                      std::shared_ptr<StoreFile>* out) {
  auto f = std::make_shared<StoreFile>();
  f->path = path;
  f->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f->fd < 0) return errno == EACCES ? MAPI_E_NO_ACCESS : errno == ENOENT ? MAPI_E_NOT_FOUND : MAPI_E_DISK_ERROR;
  struct stat st {};
  if (fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) return MAPI_E_NOT_FOUND;
  f->opened = st;
  if (!f->check.Open(f->fd, static_cast<uint64_t>(st.st_size))) {
    f->damage_text = f->check.problem();
    return MAPI_E_CORRUPT_STORE;
  }
  f->damaged_pages = f->check.damaged_pages();
  if (trial && !record_folder.empty()) ReadRecord(*f, record_folder);
  if (trial) {
    const HResult hr = TryInHelper(*f);
    if (hr != S_OK) return hr;
  }
  LibpstLock lock;
  // 8-bit texts without a code page of their own (ANSI files) are Windows-1252.
  if (pst_open(&f->pf, path.c_str(), "windows-1252") != 0) return MAPI_E_CORRUPT_STORE;
  f->pf_open = true;
  pst_load_index(&f->pf);
  // The node map, walked without recursion.
  std::vector<pst_desc_tree*> stack, wide;
  for (pst_desc_tree* d = f->pf.d_head; d; d = d->next) stack.push_back(d);
  while (!stack.empty()) {
    pst_desc_tree* d = stack.back();
    stack.pop_back();
    f->nodes.emplace(d->d_id, d);
    if (d->d_id > UINT32_MAX) wide.push_back(d);
    for (pst_desc_tree* c = d->child; c; c = c->next) stack.push_back(c);
  }
  // An entry id names a node by 32 bits: one whose wider identifier has
  // damaged high bits is found by its low ones, unless a node has them.
  for (pst_desc_tree* d : wide) f->nodes.emplace(d->d_id & UINT32_MAX, d);
  pst_item* store = ParseNode(*f, kStoreNid);
  if (!store || !store->message_store) {
    if (store) pst_freeItem(store);
    if (f->damage_text.empty()) f->damage_text = "the file holds no message store";
    return MAPI_E_CORRUPT_STORE;
  }
  f->display_name = Text(store, &store->file_as);
  if (store->record_key.data && store->record_key.size == 16)
    f->provider.assign(store->record_key.data, 16);
  else
    f->provider = ProviderOfPath(path);
  const pst_item_message_store* ms = store->message_store;
  const uint32_t top = ms->top_of_personal_folder ? ms->top_of_personal_folder->id : kTopOfFoldersDefault;
  f->ipm_subtree = MakeEntryId(f->provider, top);
  f->wastebasket = EntryIdOf(ms->deleted_items_folder, f->provider);
  f->sent_mail = EntryIdOf(ms->sent_items_folder, f->provider);
  pst_freeItem(store);
  *out = std::move(f);
  return S_OK;
}

std::string NativePath(const std::string& p) {
  if (p.empty() || p[0] == '/') return p;
  std::string native;
  return plat::ResolvePath(p, plat::ResolveMode::kExisting, &native) == 0 ? native : p;
}

LogonHook& Hook() {
  static LogonHook hook;
  return hook;
}
std::mutex g_hook;

}  // namespace

TrialWork StoreTrialWork(const std::string& path) {
  TrialWork work;
  work.kind = kStoreTrial;
  work.args = {path};
  auto store = std::make_shared<MsgStore>();
  work.setup = [path, store] {
    g_in_helper = true;
    return OpenStoreFile(path, false, {}, &store->file_) == S_OK;
  };
  work.visit = [store](uint64_t nid) { ExerciseNode(*store, nid); };
  work.fork_lock = &g_libpst;
  return work;
}

const char* ResultText(HResult hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case MAPI_E_CALL_FAILED: return "MAPI_E_CALL_FAILED: the call failed";
    case MAPI_E_NO_ACCESS: return "MAPI_E_NO_ACCESS: the file may not be read";
    case MAPI_E_NOT_ENOUGH_MEMORY: return "MAPI_E_NOT_ENOUGH_MEMORY: out of memory";
    case MAPI_E_INVALID_PARAMETER: return "MAPI_E_INVALID_PARAMETER: invalid argument";
    case MAPI_E_NO_SUPPORT: return "MAPI_E_NO_SUPPORT: not supported";
    case MAPI_E_INVALID_ENTRYID: return "MAPI_E_INVALID_ENTRYID: not an entry identifier of this session";
    case MAPI_E_NOT_FOUND: return "MAPI_E_NOT_FOUND: no such profile, file or item";
    case MAPI_E_LOGON_FAILED: return "MAPI_E_LOGON_FAILED: the profile names no store";
    case MAPI_E_USER_CANCEL: return "MAPI_E_USER_CANCEL: the logon was cancelled";
    case MAPI_E_DISK_ERROR: return "MAPI_E_DISK_ERROR: the file cannot be read";
    case MAPI_E_CORRUPT_DATA: return "MAPI_E_CORRUPT_DATA: the item is damaged";
    case MAPI_E_CORRUPT_STORE: return "MAPI_E_CORRUPT_STORE: not a personal folders file, or damaged beyond use";
    case MAPI_E_NOT_INITIALIZED: return "MAPI_E_NOT_INITIALIZED: not logged on";
    default: return "MAPI error";
  }
}

// --- entry identifiers ---------------------------------------------------------

std::string MakeEntryId(std::string_view provider, uint32_t nid) {
  std::string e(4, '\0');
  e.append(provider.substr(0, 16));
  e.resize(20, '\0');
  for (int i = 0; i < 4; ++i) e.push_back(static_cast<char>((nid >> (8 * i)) & 0xFF));
  return e;
}

bool SplitEntryId(std::string_view e, std::string* provider, uint32_t* nid) {
  if (e.size() != kEntryIdSize || e.substr(0, 4) != std::string_view("\0\0\0\0", 4)) return false;
  *provider = std::string(e.substr(4, 16));
  *nid = 0;
  for (int i = 3; i >= 0; --i) *nid = (*nid << 8) | static_cast<uint8_t>(e[20 + i]);
  return true;
}

// --- profiles --------------------------------------------------------------------

bool ReadProfile(std::string_view name, std::vector<std::string>* files) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return false;
  RegKey key;
  if (key.Open(RegRoot::kCurrentUser, std::string(kProfilesKey) + "\\" + std::string(name), kRegRead) != kRegOk)
    return false;
  files->clear();
  for (int i = 1;; ++i) {
    std::string v;
    if (!key.ReadString("Store" + std::to_string(i), &v)) break;
    if (!v.empty()) files->push_back(v);
  }
  return true;
}

int32_t WriteProfile(std::string_view name, const std::vector<std::string>& files, bool default_profile) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return kRegInvalidParameter;
  RegKey key;
  const std::string path = std::string(kProfilesKey) + "\\" + std::string(name);
  RegDeleteKey(RegRoot::kCurrentUser, path);
  int32_t r = key.Create(RegRoot::kCurrentUser, path);
  for (size_t i = 0; r == kRegOk && i < files.size(); ++i) r = key.WriteString("Store" + std::to_string(i + 1), files[i]);
  if (r == kRegOk && default_profile) {
    RegKey root;
    r = root.Create(RegRoot::kCurrentUser, kProfilesKey);
    if (r == kRegOk) r = root.WriteString("DefaultProfile", name);
  }
  return r;
}

std::vector<std::string> ProfileNames() {
  RegKey key;
  std::vector<std::string> names;
  if (key.Open(RegRoot::kCurrentUser, kProfilesKey, kRegRead) == kRegOk) key.EnumSubKeys(&names);
  return names;
}

std::string DefaultProfileName() {
  RegKey key;
  std::string v;
  if (key.Open(RegRoot::kCurrentUser, kProfilesKey, kRegRead) == kRegOk) key.ReadString("DefaultProfile", &v);
  return v;
}

LogonHook SetLogonHook(LogonHook hook) {
  std::lock_guard<std::mutex> lock(g_hook);
  LogonHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

// --- messages ----------------------------------------------------------------------

Message::~Message() {
  if (item_) {
    LibpstLock lock;
    pst_freeItem(static_cast<pst_item*>(item_));
  }
}

namespace {

// The attachment table's rows of a libpst item (g_libpst held), and their
// libpst attachments when wanted.
void AttachmentRows(pst_item* item, std::vector<AttachmentRow>* rows, std::vector<void*>* attach) {
  // libpst lists the attachments from the table's last row to its first.
  std::vector<pst_item_attach*> list;
  for (pst_item_attach* a = item->attach; a; a = a->next)
    if (IsAttachment(a)) list.push_back(a);
  std::reverse(list.begin(), list.end());
  for (size_t i = 0; i < list.size(); ++i) {
    pst_item_attach* a = list[i];
    AttachmentRow row;
    row.attach_num = static_cast<int32_t>(i);
    row.filename = Text(item, &a->filename1);
    row.long_filename = Text(item, &a->filename2);
    row.method = a->method;
    row.size = static_cast<int64_t>(a->data.size);
    rows->push_back(row);
    if (attach) attach->push_back(a);
  }
}

// Fills a message from its libpst item (g_libpst held); sub_bid is the
// message's subnode list in the file, 0 when unknown.
void FillMessage(Message& m, pst_item* item, std::vector<void*>* attach, const PstCheck& file, uint64_t sub_bid) {
  m.subject = Text(item, &item->subject);
  m.message_class = item->ascii_type ? item->ascii_type : "";
  m.message_flags = item->flags;
  if (item->message_size) m.message_size = item->message_size;
  m.last_modification_time = Time(item->modify_date);
  m.body = Text(item, &item->body);
  if (pst_item_email* e = item->email) {
    m.sender_name = Text(item, &e->outlook_sender_name2);
    if (m.sender_name.empty()) m.sender_name = Text(item, &e->outlook_sender_name);
    m.sender_email = Text(item, &e->sender2_address);
    if (m.sender_email.empty()) m.sender_email = Text(item, &e->sender_address);
    m.display_to = Text(item, &e->sentto_address);
    m.display_cc = Text(item, &e->cc_address);
    m.display_bcc = Text(item, &e->bcc_address);
    m.transport_headers = Text(item, &e->header);
    m.delivery_time = Time(e->arrival_date);
    m.submit_time = Time(e->sent_date);
    if (e->htmlbody.str) {
      char cs[64];
      m.html_charset = e->htmlbody.is_utf8 ? "utf-8" : pst_default_charset(item, sizeof cs, cs);
      m.html = Text(item, &e->htmlbody);
    }
  }
  if (m.body.empty() && m.html) {
    m.body = HtmlToText(*m.html);
    m.body_from_html = true;
  }
  if (!TableRecipients(file, sub_bid, item, &m.recipients)) m.recipients = RecipientsOf(m);
  AttachmentRows(item, &m.attachments, attach);
}

}  // namespace

HResult Message::OpenAttachmentData(int32_t attach_num, std::string* data) {
  if (attach_num < 0 || static_cast<size_t>(attach_num) >= attach_.size()) return MAPI_E_NOT_FOUND;
  auto* a = static_cast<pst_item_attach*>(attach_[static_cast<size_t>(attach_num)]);
  if (a->method == ATTACH_EMBEDDED_MSG) return MAPI_E_NOT_FOUND;
  LibpstLock lock;
  if (a->data.data) {
    data->assign(a->data.data, a->data.size);
    return S_OK;
  }
  if (!a->i_id || a->i_id == static_cast<uint64_t>(-1)) return MAPI_E_NOT_FOUND;
  pst_binary b = pst_attach_to_mem(&file_->pf, a);
  if (!b.data) return MAPI_E_CORRUPT_DATA;
  data->assign(b.data, b.size);
  free(b.data);
  return S_OK;
}

HResult Message::OpenAttachedMessage(int32_t attach_num, std::unique_ptr<Message>* out) {
  if (attach_num < 0 || static_cast<size_t>(attach_num) >= attach_.size()) return MAPI_E_NOT_FOUND;
  auto* a = static_cast<pst_item_attach*>(attach_[static_cast<size_t>(attach_num)]);
  if (a->method != ATTACH_EMBEDDED_MSG || !a->i_id || a->i_id == static_cast<uint64_t>(-1)) return MAPI_E_NOT_FOUND;
  if (depth_ >= kMaxAttachedDepth) return MAPI_E_NOT_FOUND;
  LibpstLock lock;
  pst_desc_tree d{};
  d.desc = pst_getID(&file_->pf, a->i_id);
  if (!d.desc) return MAPI_E_CORRUPT_DATA;
  pst_item* item = pst_parse_item(&file_->pf, &d, a->id2_head);
  if (!item) return MAPI_E_CORRUPT_DATA;
  std::unique_ptr<Message> m(new Message());
  m->file_ = file_;
  m->item_ = item;
  m->depth_ = depth_ + 1;
  m->sub_bid_ = AttachedSubNodes(file_->check, sub_bid_, a->i_id);
  FillMessage(*m, item, &m->attach_, file_->check, m->sub_bid_);
  *out = std::move(m);
  return S_OK;
}

// --- folders ------------------------------------------------------------------------

HResult Folder::GetHierarchyTable(std::vector<FolderRow>* rows) {
  rows->clear();
  LibpstLock lock;
  auto it = file_->nodes.find(nid_);
  if (it == file_->nodes.end()) return MAPI_E_NOT_FOUND;
  for (pst_desc_tree* c = it->second->child; c; c = c->next) {
    const uint32_t type = NidType(c->d_id);
    if (type != kNidNormalFolder && type != kNidSearchFolder) continue;
    pst_item* item = ParseNode(*file_, c->d_id);
    if (!item) continue;
    FolderRow r;
    r.entry_id = MakeEntryId(file_->provider, static_cast<uint32_t>(c->d_id));
    r.display_name = Text(item, &item->file_as);
    r.container_class = item->ascii_type ? item->ascii_type : "";
    if (item->folder) {
      r.content_count = item->folder->item_count;
      r.has_subfolders = item->folder->subfolder != 0;
    }
    pst_freeItem(item);
    rows->push_back(std::move(r));
  }
  return S_OK;
}

size_t Folder::MessageCount() const {
  LibpstLock lock;
  auto it = file_->nodes.find(nid_);
  if (it == file_->nodes.end()) return 0;
  size_t n = 0;
  for (pst_desc_tree* c = it->second->child; c; c = c->next) n += MayBeMessage(c->d_id);
  return n;
}

namespace {

// The node's blocks as libpst's own tree names them are those the check
// found for it (else its recorded row is not taken).
bool LibpstAgrees(const StoreFile& f, const pst_desc_tree* d) {
  const PstNodeRef* n = f.check.FindNode(d->d_id);
  const auto bid = [](uint64_t id) { return id & ~uint64_t{1}; };
  return n && bid(d->desc ? d->desc->i_id : 0) == bid(n->data_bid) &&
         bid(d->assoc_tree ? d->assoc_tree->i_id : 0) == bid(n->sub_bid);
}

}  // namespace

HResult Folder::GetContentsTable(std::vector<ContentsRow>* rows) {
  rows->clear();
  LibpstLock lock;
  auto it = file_->nodes.find(nid_);
  if (it == file_->nodes.end()) return MAPI_E_NOT_FOUND;
  for (pst_desc_tree* c = it->second->child; c; c = c->next) {
    if (!MayBeMessage(c->d_id)) continue;
    // An item whose content the last listing saw is not parsed again.
    const auto known = c->d_id <= UINT32_MAX ? file_->next.entries.find(static_cast<uint32_t>(c->d_id))
                                             : file_->next.entries.end();
    if (known != file_->next.entries.end() && known->second.listed && LibpstAgrees(*file_, c)) {
      rows->push_back(known->second.row);
      rows->back().entry_id = MakeEntryId(file_->provider, static_cast<uint32_t>(c->d_id));
      continue;
    }
    pst_item* item = ParseNode(*file_, c->d_id);
    if (item && !IsMessageItem(c->d_id, item)) {
      pst_freeItem(item);
      continue;
    }
    if (!item) continue;
    ContentsRow r;
    r.entry_id = MakeEntryId(file_->provider, static_cast<uint32_t>(c->d_id));
    r.subject = Text(item, &item->subject);
    if (item->email) r.delivery_time = Time(item->email->arrival_date);
    if (item->message_size) r.message_size = item->message_size;
    r.message_flags = item->flags;
    r.has_attach = (item->flags & MSGFLAG_HASATTACH) != 0;
    for (pst_item_attach* a = item->attach; a && !r.has_attach; a = a->next) r.has_attach = IsAttachment(a);
    // The item is parsed here anyway: a listing that names the attachments
    // need not open the message again.
    if (r.has_attach) AttachmentRows(item, &r.attachments, nullptr);
    pst_freeItem(item);
    if (known != file_->next.entries.end()) {
      known->second.row = r;
      known->second.row.entry_id.clear();
      known->second.listed = true;
      file_->record_changed = true;
    }
    rows->push_back(std::move(r));
  }
  return S_OK;
}

// --- stores ---------------------------------------------------------------------------

HResult MsgStore::OpenFile(const std::string& path, std::shared_ptr<MsgStore>* out, const std::string& record_folder) {
  std::shared_ptr<StoreFile> f;
  const HResult hr = OpenStoreFile(NativePath(path), true, record_folder.empty() ? "" : NativePath(record_folder), &f);
  if (hr != S_OK) return hr;
  auto s = std::make_shared<MsgStore>();
  s->file_ = std::move(f);
  *out = std::move(s);
  return S_OK;
}

int MsgStore::SaveListingRecord() {
  LibpstLock lock;
  StoreFile& f = *file_;
  if (f.record_path.empty() || !f.record_changed) return 0;
  // A file changed while it was open may have been listed partly as it is
  // now: its digests are of the file opened, so nothing is kept.
  struct stat now {}, at {};
  const auto same = [&](const struct stat& a) {
    return a.st_dev == f.opened.st_dev && a.st_ino == f.opened.st_ino && a.st_size == f.opened.st_size &&
           a.st_mtim.tv_sec == f.opened.st_mtim.tv_sec && a.st_mtim.tv_nsec == f.opened.st_mtim.tv_nsec;
  };
  if (fstat(f.fd, &now) != 0 || stat(f.path.c_str(), &at) != 0 || !same(now) || !same(at)) return 0;
  f.next.kind = f.check.kind();
  f.next.crypt_method = f.check.crypt_method();
  f.next.trees_digest = f.check.trees_digest();
  f.next.path = f.path;
  const int err = WritePstListingRecord(f.record_path, f.next);
  if (err == 0) f.record_changed = false;
  return err;
}

const std::string& MsgStore::display_name() const { return file_->display_name; }
const std::string& MsgStore::provider() const { return file_->provider; }
const std::string& MsgStore::path() const { return file_->path; }
const std::string& MsgStore::ipm_subtree() const { return file_->ipm_subtree; }
const std::string& MsgStore::wastebasket() const { return file_->wastebasket; }
const std::string& MsgStore::sent_mail() const { return file_->sent_mail; }

int MsgStore::damaged_items() const {
  LibpstLock lock;
  return static_cast<int>(file_->damaged.size()) + file_->damaged_pages;
}

std::string MsgStore::damage_text() const {
  LibpstLock lock;
  if (!file_->damage_text.empty()) return file_->damage_text;
  return file_->damaged_pages ? "pages of the index are damaged" : "";
}

uint32_t MsgStore::ObjectType(std::string_view entry_id) const {
  std::string provider;
  uint32_t nid = 0;
  if (!SplitEntryId(entry_id, &provider, &nid) || provider != file_->provider) return 0;
  LibpstLock lock;
  if (!file_->nodes.count(nid)) return 0;
  const uint32_t t = NidType(nid);
  return t == kNidNormalFolder || t == kNidSearchFolder ? MAPI_FOLDER : MayBeMessage(nid) ? MAPI_MESSAGE : 0;
}

HResult MsgStore::OpenFolder(std::string_view entry_id, std::unique_ptr<Folder>* out) {
  std::string provider;
  uint32_t nid = 0;
  if (!SplitEntryId(entry_id, &provider, &nid) || provider != file_->provider) return MAPI_E_INVALID_ENTRYID;
  const uint32_t type = NidType(nid);
  if (type != kNidNormalFolder && type != kNidSearchFolder) return MAPI_E_NOT_FOUND;
  LibpstLock lock;
  if (!file_->nodes.count(nid)) {
    // A file without the named top folder: libpst adds one that gathers
    // the folders without a parent.
    if (entry_id != file_->ipm_subtree) return MAPI_E_NOT_FOUND;
    pst_item root{};
    pst_item_message_store ms{};
    pst_entryid top{};
    top.id = nid;
    ms.top_of_personal_folder = &top;
    root.message_store = &ms;
    pst_desc_tree* d = pst_getTopOfFolders(&file_->pf, &root);
    if (!d) return MAPI_E_NOT_FOUND;
    file_->nodes.emplace(nid, d);
    auto f = std::make_unique<Folder>();
    f->file_ = file_;
    f->nid_ = nid;
    f->entry_id_ = std::string(entry_id);
    *out = std::move(f);
    return S_OK;
  }
  pst_item* item = ParseNode(*file_, nid);
  // The top of the folders holds the others whatever its own properties
  // (libpst's tree gives its children): damaged, it opens without a name.
  if (!item && entry_id != file_->ipm_subtree) return MAPI_E_CORRUPT_DATA;
  auto f = std::make_unique<Folder>();
  f->file_ = file_;
  f->nid_ = nid;
  f->entry_id_ = std::string(entry_id);
  if (item) {
    f->display_name = Text(item, &item->file_as);
    f->container_class = item->ascii_type ? item->ascii_type : "";
    pst_freeItem(item);
  }
  *out = std::move(f);
  return S_OK;
}

HResult MsgStore::OpenMessage(std::string_view entry_id, std::unique_ptr<Message>* out) {
  std::string provider;
  uint32_t nid = 0;
  if (!SplitEntryId(entry_id, &provider, &nid) || provider != file_->provider) return MAPI_E_INVALID_ENTRYID;
  if (!MayBeMessage(nid)) return MAPI_E_NOT_FOUND;
  LibpstLock lock;
  if (!file_->nodes.count(nid)) return MAPI_E_NOT_FOUND;
  pst_item* item = ParseNode(*file_, nid);
  if (!item) return MAPI_E_CORRUPT_DATA;
  if (!IsMessageItem(nid, item)) {
    pst_freeItem(item);
    return MAPI_E_NOT_FOUND;
  }
  std::unique_ptr<Message> m(new Message());
  m->file_ = file_;
  m->item_ = item;
  m->entry_id_ = std::string(entry_id);
  const uint64_t id = file_->nodes.at(nid)->d_id;
  const PstNodeRef* node = file_->check.FindNode(id);
  m->sub_bid_ = node && file_->check.NodeIsSound(id) ? node->sub_bid : 0;
  FillMessage(*m, item, &m->attach_, file_->check, m->sub_bid_);
  *out = std::move(m);
  return S_OK;
}

// --- sessions ---------------------------------------------------------------------------

HResult Session::Logon(std::string_view profile, uint32_t flags, std::shared_ptr<Session>* out,
                       const std::string& record_folder) {
  std::string name(profile);
  std::vector<std::string> files;
  const bool known = ReadProfile(name, &files);
  if (!known && (flags & MAPI_LOGON_UI)) {
    LogonHook hook;
    {
      std::lock_guard<std::mutex> lock(g_hook);
      hook = Hook();
    }
    bool chosen = false;
    if (hook) {
      chosen = hook(&name);
    } else {
      name = DefaultProfileName();
      chosen = !name.empty();
    }
    if (!chosen) return MAPI_E_USER_CANCEL;
    if (!ReadProfile(name, &files)) return MAPI_E_NOT_FOUND;
  } else if (!known) {
    return MAPI_E_NOT_FOUND;
  }
  if (files.empty()) return MAPI_E_LOGON_FAILED;
  auto s = std::make_shared<Session>();
  s->profile_ = name;
  std::set<std::string> providers;
  for (size_t i = 0; i < files.size(); ++i) {
    StoreRow row;
    row.path = NativePath(files[i]);
    row.default_store = i == 0;
    std::shared_ptr<MsgStore> store;
    if (MsgStore::OpenFile(row.path, &store, record_folder) == S_OK) {
      // A copy of a file has the same record key: the second gets its own.
      if (!providers.insert(store->provider()).second) {
        StoreFile& f = *store->file_;
        f.provider = ProviderOfPath(row.path);
        providers.insert(f.provider);
        std::string p;
        uint32_t nid = 0;
        for (std::string* e : {&f.ipm_subtree, &f.wastebasket, &f.sent_mail})
          if (SplitEntryId(*e, &p, &nid)) *e = MakeEntryId(f.provider, nid);
      }
      row.provider = store->provider();
      row.display_name = store->display_name();
      s->opened_.push_back(store);
    } else {
      row.provider = ProviderOfPath(row.path);
      const size_t slash = row.path.find_last_of('/');
      row.display_name = slash == std::string::npos ? row.path : row.path.substr(slash + 1);
      s->opened_.push_back(nullptr);
    }
    row.entry_id = MakeEntryId(row.provider, kStoreNid);
    s->stores_.push_back(std::move(row));
  }
  *out = std::move(s);
  return S_OK;
}

HResult Session::OpenMsgStore(std::string_view entry_id, std::shared_ptr<MsgStore>* out) {
  for (size_t i = 0; i < stores_.size(); ++i) {
    if (stores_[i].entry_id != entry_id) continue;
    if (opened_[i]) {
      *out = opened_[i];
      return S_OK;
    }
    std::shared_ptr<MsgStore> store;
    return MsgStore::OpenFile(stores_[i].path, &store);  // the reason it failed
  }
  return MAPI_E_INVALID_ENTRYID;
}

HResult Session::StoreOfEntry(std::string_view entry_id, std::shared_ptr<MsgStore>* out) {
  std::string provider;
  uint32_t nid = 0;
  if (!SplitEntryId(entry_id, &provider, &nid)) return MAPI_E_INVALID_ENTRYID;
  for (size_t i = 0; i < stores_.size(); ++i)
    if (stores_[i].provider == provider) return OpenMsgStore(stores_[i].entry_id, out);
  return MAPI_E_INVALID_ENTRYID;
}

HResult Session::OpenMessage(std::string_view entry_id, std::unique_ptr<Message>* out) {
  std::shared_ptr<MsgStore> store;
  const HResult hr = StoreOfEntry(entry_id, &store);
  return hr != S_OK ? hr : store->OpenMessage(entry_id, out);
}

HResult Session::OpenFolder(std::string_view entry_id, std::unique_ptr<Folder>* out) {
  std::shared_ptr<MsgStore> store;
  const HResult hr = StoreOfEntry(entry_id, &store);
  return hr != S_OK ? hr : store->OpenFolder(entry_id, out);
}

void Session::Logoff() {
  for (const std::shared_ptr<MsgStore>& store : opened_)
    if (store) store->SaveListingRecord();
  opened_.clear();
  stores_.clear();
}

}  // namespace kelm::plat::mapi
