#include "mailstore/systems/mapi_mail_system.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mailstore/civil_time.h"
#include "mailstore/entry_id_text.h"
#include "mailstore/files/fcabinet_file.h"
#include "mailstore/systems/mail_doc_name.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/systems/mail_system_kind.h"
#include "mailstore/mail_temp_file.h"
#include "mailstore/native_path.h"
#include "mailstore/read_ahead.h"
#include "mailstore/files/mbox_text.h"
#include "mailstore/time_zone.h"
#include "platform/fs/dos_time.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/msg_file_writer.h"
#include "platform/registry/registry.h"
#include "platform/win/message_box.h"

namespace kelm::mail {

namespace mapi = kelm::plat::mapi;

namespace {

constexpr size_t kShortenLimit = 60;
constexpr size_t kFolderNameMax = 80;
constexpr size_t kStoreNameMax = 128;
constexpr size_t kDefaultProfileMax = 120;
constexpr size_t kShortMax = 255;
constexpr int kMaxFolderDepth = 64;
constexpr int32_t kNoDate = 1;
constexpr char kParagraph = 14;
const char* const kChangeProfile = "KELMChangeProfileNow";
const char* const kProfilesKeys[] = {"SOFTWARE\\Microsoft\\Windows messaging subsystem\\Profiles\\",
                                     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows messaging subsystem\\Profiles\\"};
const char* const kSkippedClasses[] = {"Appointment", "Contact", "Journal", "Task", "StickyNote"};
const char* const kBoxCaption = "MAPI";

// Text of the layer (UTF-8) in the mail store's code page.
std::string Ansi(const std::string& utf8) {
  std::string out;
  if (!MailStoreConvert("UTF-8", utf8, &out)) out = utf8;
  return out;
}

// Attached messages are written with the bytes of the rest of the mail text:
// Ansi's code page, the mail store's.
mapi::MsgFileOptions MsgOptions() { return {Ansi, static_cast<uint32_t>(MailStoreCodePage())}; }

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

void Box(const std::string& text) { plat::MessageBox(0, text.c_str(), kBoxCaption, plat::MB_OK | plat::MB_ICONERROR); }

std::string Hex8Of(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// A system time of the store (UTC) as the packed DOS date-time of local
// time; unconverted when the zone rules fail; 0 when it has no DOS form.
int32_t DosDate(uint64_t file_time) {
  uint64_t local = file_time;
  if (!UtcToLocalFileTime(file_time, &local, true)) local = file_time;
  return DosDateOfCivil(CivilOfFileTime(local));
}

// The shared binding: the use count and the session of the first logon.
struct Binding {
  int use_count = 0;
  std::shared_ptr<mapi::Session> session;
};
Binding& Shared() {
  static Binding b;
  return b;
}

}  // namespace

uint32_t MapiLoad() {
  ++Shared().use_count;
  return 0;
}

void MapiUnload() {
  Binding& b = Shared();
  if (b.use_count > 0 && --b.use_count == 0 && b.session) {
    b.session->Logoff();
    b.session.reset();
  }
}

std::optional<std::string> MapiSessionProfile() {
  const Binding& b = Shared();
  if (!b.session) return std::nullopt;
  return Ansi(b.session->profile());
}

namespace {

uint32_t MapiLogon(const std::string& profile, uint32_t flags, const std::string& record_folder,
                   std::shared_ptr<mapi::Session>* out) {
  Binding& b = Shared();
  if (b.session) {
    *out = b.session;
    return 0;
  }
  const uint32_t hr = mapi::Session::Logon(profile, flags, &b.session, record_folder);
  if (hr == 0) *out = b.session;
  return hr;
}

}  // namespace

std::string ShortenFolderName(std::string_view path) {
  std::string s(path);
  const size_t slashes = static_cast<size_t>(std::count(s.begin(), s.end(), '\\'));
  if (s.size() <= kShortenLimit || slashes == 0) return s;
  const size_t k = (s.size() - kShortenLimit) / slashes;
  size_t p = s.rfind('\\');
  while (p != std::string::npos) {
    // The next backslash is sought from k + 1 characters before this one.
    const bool more = p >= k + 1;
    const size_t from = more ? p - k - 1 : 0;
    if (p >= k) s.erase(p - k, k);
    if (!more) break;
    p = s.rfind('\\', from);
  }
  return s;
}

bool IsPublicStore(std::string_view provider, std::string_view display_name) {
  (void)provider;
  std::string up(display_name);
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up.find("PUBLIC ") != std::string::npos || up.find("SHARED ") != std::string::npos;
}

namespace {

// A message of a listing as the thread that prepares it ahead finds it.
struct TMapiListed {
  std::shared_ptr<mapi::MsgStore> store;
  std::string entry_id;
};

// What the open of a message and of each of its attachments would make.
struct TMapiPrepared {
  bool rendered = false;  // the message's own text (the work was asked for it in full)
  std::optional<int32_t> size;
  int32_t date = 0;
  std::string text;
  struct Attachment {
    int32_t num = 0;
    bool by_value = false;  // false: neither data nor attached message (the open fails)
    bool taken = false;
    std::string bytes, ext;
  };
  // Those of an attached message are not prepared: the open writes them.
  std::vector<Attachment> attachments;
  std::vector<int32_t> embedded;
};

int32_t MessageDate(const mapi::Message& m) {
  int32_t d = 0;
  if (m.delivery_time) d = DosDate(*m.delivery_time);
  if (d == 0 && m.last_modification_time) d = DosDate(*m.last_modification_time);
  return d == 0 ? kNoDate : d;
}

// A message's text: From, To, CC, Subject, BCC and Date lines, the body.
std::string RenderMessage(const mapi::Message& m, int32_t date) {
  std::string from = Ansi(m.sender_name);
  const std::string address = Ansi(m.sender_email);
  // One blank before the address, as the recipients have.
  if (!address.empty() && from != "'" + address + "'") from += " <" + address + ">";
  std::string to, cc, bcc;
  for (const mapi::Recipient& r : m.recipients) {
    std::string one = Ansi(r.display_name);
    const std::string a = Ansi(r.email_address);
    if (!a.empty() && one != "'" + a + "'") one += " <" + a + ">";
    std::string* list = r.recipient_type == mapi::MAPI_TO ? &to
                        : r.recipient_type == mapi::MAPI_CC ? &cc
                        : r.recipient_type == mapi::MAPI_BCC ? &bcc : nullptr;
    if (!list) continue;
    // Each list is whole: the To line of a long list names everyone on it.
    if (!list->empty()) *list += ";  ";
    *list += one;
  }
  // From, To, CC and Subject are paragraphs 1 to 4 on every mail road, so
  // that a field search names its header by number.
  std::string t;
  t += "From: " + from + kParagraph;
  t += "To: " + to + kParagraph;
  t += "CC: " + cc + kParagraph;
  t += "Subject: " + Ansi(m.subject) + kParagraph;
  if (!bcc.empty()) t += "BCC: " + bcc + kParagraph;
  const std::string date_text = FcabDateText(date);
  t += "Date: " + (date_text.empty() ? std::string("?") : date_text) + kParagraph;
  t += kParagraph;
  t += Ansi(m.body);
  // The text ends at its first zero byte.
  return t.substr(0, t.find('\0'));
}

// The engine reads an item up to the size it is given: the stored message
// size, unless that is missing or damaged below the text rendered (the end
// mark after it included).
int32_t SizeToRead(int32_t size, const std::string& text) {
  const size_t whole = text.size() + 1;
  return whole > static_cast<size_t>(std::max(size, 0)) && whole <= INT32_MAX ? static_cast<int32_t>(whole) : size;
}

std::string AttachmentExtension(const mapi::AttachmentRow& a) {
  return SafeExtension(a.long_filename.empty() ? a.filename : a.long_filename);
}

// The work of the thread ahead: the message opened, its text rendered (in
// full) and the data of its attachments read.
bool PrepareMessage(const TMapiListed& item, bool full, TMapiPrepared* out) {
  std::unique_ptr<mapi::Message> m;
  if (!item.store || item.store->OpenMessage(item.entry_id, &m) != 0) return false;
  out->size = m->message_size;
  out->date = MessageDate(*m);
  if (full) {
    out->text = RenderMessage(*m, out->date);
    out->rendered = true;
  }
  for (const mapi::AttachmentRow& a : m->attachments) {
    TMapiPrepared::Attachment p;
    p.num = a.attach_num;
    if (m->OpenAttachmentData(a.attach_num, &p.bytes) == 0) {
      p.by_value = true;
      p.ext = AttachmentExtension(a);
    } else if (a.method == mapi::ATTACH_EMBEDDED_MSG) {
      out->embedded.push_back(a.attach_num);
      continue;
    }
    out->attachments.push_back(std::move(p));
  }
  return true;
}

struct TMAPIMsgStore {
  std::string DisplayName;
  std::string Path;  // the store's file
  std::shared_ptr<mapi::MsgStore> Store;  // null when opening failed
  int reported_damage = 0;
};

class TMAPIMailSystem : public TMailSystem {
 public:
  explicit TMAPIMailSystem(TMailSystemKind kind) : kind_(kind) {}
  ~TMAPIMailSystem() override { Logoff(); }

  bool Logon(const TMailSettings& Settings) override {
    if (LoggedOn) return true;
    public_mode_ = Settings.Dir == "PUBLIC";
    if (Settings.Dir == "NONE") return false;
    std::string default_profile;
    for (const char* key : kProfilesKeys) {
      plat::RegKey k;
      if (k.Open(plat::RegRoot::kCurrentUser, key, plat::kRegRead) != plat::kRegOk) continue;
      k.ReadString("DefaultProfile", &default_profile);
      break;
    }
    if (default_profile.size() > kDefaultProfileMax) default_profile.resize(kDefaultProfileMax);
    if (default_profile.empty()) return false;
    // Both systems use the profile of system 1; an empty one becomes the
    // default, which KELM.MAL then keeps.
    std::shared_ptr<TMailState> state = CurrentMailState();
    std::string profile = Settings.Profile;
    int32_t logon_flags = kDefaultMapiLogonFlags;
    if (state) {
      std::string& p = state->MailSystems[kMapi].Profile;
      if (p.empty()) p = default_profile;
      profile = p;
      logon_flags = state->mapi_logon_flags;
    } else if (profile.empty()) {
      profile = default_profile;
    }
    if (profile == kChangeProfile) profile.clear();
    if (MapiLoad() != 0) return false;
    loaded_ = true;
    const uint32_t hr = MapiLogon(profile, static_cast<uint32_t>(logon_flags), ListingRecordFolder(state.get()), &session_);
    if (hr != 0) {
      Box("MapiLogon failure: RC=" + Hex8Of(hr) + " Flags=" + Hex8Of(static_cast<uint32_t>(logon_flags)));
      Release();
      return false;
    }
    for (const mapi::StoreRow& row : session_->GetMsgStoresTable()) {
      const std::string name = Cut(Ansi(row.display_name), kStoreNameMax);
      if (IsPublicStore(row.provider, name) != public_mode_) continue;
      TMAPIMsgStore s;
      s.DisplayName = name;
      s.Path = Ansi(row.path);
      const uint32_t open = session_->OpenMsgStore(row.entry_id, &s.Store);
      // A store file that cannot be read is said once, not passed over in
      // silence: its mail would be missing from the index unexplained.
      if (open != 0) ListingIncomplete = true;
      if (open != 0)
        Box("Mapi: the store file " + Ansi(row.path) + " cannot be read (" + Hex8Of(open) + "): " +
            mapi::ResultText(open));
      stores_.push_back(std::move(s));
    }
    LoggedOn = true;
    current_store_ = 0;
    return !stores_.empty();
  }

  void Logoff() override {
    if (!LoggedOn) return;
    LoggedOn = false;
    ReportDamage();
    ahead_.Stop();
    contents_.clear();
    folder_.reset();
    stores_.clear();
    attach_rows_ = nullptr;
    attach_total_ = 0;
    session_.reset();
    Release();
  }

  std::unique_ptr<TFolderList> GetFolderList() override {
    auto list = std::make_unique<TFolderList>();
    EmptyStores.clear();
    if (!LoggedOn) return list;
    for (size_t i = 0; i < stores_.size(); ++i) {
      current_store_ = static_cast<int>(i);
      TMAPIMsgStore& s = stores_[i];
      if (!s.Store) continue;
      std::unique_ptr<mapi::Folder> top;
      if (s.Store->OpenFolder(s.Store->ipm_subtree(), &top) != 0) {
        ListingIncomplete = true;
        break;
      }
      wastebasket_ = s.Store->wastebasket();
      sent_mail_ = s.Store->sent_mail();
      // Some programs leave messages in the top folder itself, beside the
      // Inbox: that folder is offered too, under the store's name, before
      // its subfolders. Without messages it is not (the walk alone).
      const int before = list->Count();
      if (top->MessageCount() > 0) {
        std::string name = s.DisplayName.empty() ? Ansi(top->display_name) : s.DisplayName;
        list->Add(Cut(ShortenFolderName(name), kShortMax), EntryIdToText(s.Store->ipm_subtree()));
      }
      Walk(*s.Store, stores_.size() == 1 ? std::string() : s.DisplayName, *top, *list, 0);
      if (list->Count() == before) EmptyStores.push_back(s.Path);
    }
    return list;
  }

  bool FindFirstHeader(std::string_view Path, std::string_view FolderName, TMailHeader& Header,
                       bool WithAttachments) override {
    std::string id;
    // A folder that cannot be listed hides its mail: the listing says so.
    const auto unread = [this] {
      ListingIncomplete = true;
      return false;
    };
    if (!LoggedOn || !TextToEntryId(Path, &id)) return unread();
    std::shared_ptr<mapi::MsgStore> store;
    if (session_->StoreOfEntry(id, &store) != 0) return unread();
    std::unique_ptr<mapi::Folder> folder;
    if (store->OpenFolder(id, &folder) != 0) return unread();
    folder_name_ = Cut(std::string(FolderName), kFolderNameMax);
    attach_rows_ = nullptr;
    attach_total_ = 0;
    contents_.clear();
    if (folder->GetContentsTable(&contents_) != 0) return unread();
    folder_ = std::move(folder);
    listing_store_ = store;
    for (const mapi::ContentsRow& row : contents_)
      ahead_.Listed(EntryIdToText(row.entry_id), TMapiListed{store, row.entry_id}, row.has_attach);
    next_row_ = 0;
    attach_total_ = 0;
    next_attach_ = 0;
    attach_rows_ = nullptr;
    return FindNextHeader(Header, WithAttachments);
  }

  bool FindNextHeader(TMailHeader& Header, bool WithAttachments) override {
    if (!LoggedOn) return false;
    if (WithAttachments && attach_total_ > 0) {
      if (next_attach_ > attach_total_ || !attach_rows_) {
        attach_rows_ = nullptr;
        attach_total_ = 0;
      } else {
        const mapi::AttachmentRow& a = (*attach_rows_)[static_cast<size_t>(next_attach_ - 1)];
        std::string file = Ansi(a.filename);
        if (file.empty()) file = "Attachment";
        Header = saved_header_;
        std::string display = saved_header_.DocName.substr(0, saved_header_.DocName.find('['));
        while (!display.empty() && display.back() == ' ') display.pop_back();
        Header.DocName = MakeDocName(display + " (" + file + ")", saved_key_ + "-" + std::to_string(a.attach_num));
        Header.IsAttachment = true;
        ++next_attach_;
        return true;
      }
    }
    if (next_row_ >= contents_.size()) {
      ReportDamage();
      return false;
    }
    const mapi::ContentsRow& row = contents_[next_row_++];
    Header.Size = row.message_size.value_or(0);
    Header.Date = row.delivery_time ? DosDate(*row.delivery_time) : kNoDate;
    saved_key_ = EntryIdToText(row.entry_id);
    const std::string prefix(kMailSystemKinds[public_mode_ ? kPublicMapi : kMapi].prefix);
    Header.DocName = MakeDocName(prefix + folder_name_ + " - " + Ansi(row.subject), saved_key_);
    Header.IsAttachment = false;
    saved_header_ = Header;
    attach_total_ = 0;
    attach_rows_ = nullptr;
    // The contents table's row names the attachments: the message is not
    // opened for them.
    if (WithAttachments && row.has_attach && listing_store_) {
      attach_total_ = static_cast<int32_t>(row.attachments.size());
      next_attach_ = 1;
      attach_rows_ = &row.attachments;
    }
    return true;
  }

  bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) override {
    std::string id;
    const std::string key = ExtractDocKey(DocName);
    if (!LoggedOn || !TextToEntryId(key, &id)) return false;
    ReleaseListing();
    if (TMapiPrepared* p = ahead_.Take(key, false, true); p && p->rendered) {
      if (p->size) Size = *p->size;
      Date = p->date;
      text_ = std::move(p->text);
      p->rendered = false;
      position_ = 1;
      Size = SizeToRead(Size, text_);
      return true;
    }
    std::unique_ptr<mapi::Message> m;
    if (session_->OpenMessage(id, &m) != 0) return false;
    if (m->message_size) Size = *m->message_size;
    Date = MessageDate(*m);
    text_ = RenderMessage(*m, Date);
    position_ = 1;
    Size = SizeToRead(Size, text_);
    return true;
  }

  bool SupportsAttachments() const override { return true; }

  bool OpenAttachment(std::string_view DocName, std::string& TempFile, int32_t MaxLen) override {
    std::string path;
    try {
      // The attachment number follows the last "-": an identifier's text
      // may itself begin with "-".
      const std::string key = ExtractDocKey(DocName);
      const size_t dash = key.rfind('-');
      if (!LoggedOn || dash == std::string::npos || dash + 1 >= key.size()) return false;
      const std::string number = key.substr(dash + 1);
      if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return false;
      const int32_t num = std::stoi(number);
      std::string id;
      const std::string message_key = key.substr(0, dash);
      if (!TextToEntryId(message_key, &id)) return false;
      std::string bytes, ext;
      std::unique_ptr<mapi::Message> inner;
      int32_t date = kNoDate;
      bool prepared = false;
      if (TMapiPrepared* p = ahead_.Take(message_key, true, false)) {
        const auto a = std::find_if(p->attachments.begin(), p->attachments.end(),
                                    [&](const TMapiPrepared::Attachment& r) { return r.num == num; });
        // An attached message is written at its turn, from the message opened again.
        if (a != p->attachments.end() && !a->taken) {
          if (!a->by_value) return false;
          bytes = std::move(a->bytes);
          a->taken = true;
          ext = a->ext;
          date = p->date;
          prepared = true;
        } else if (a != p->attachments.end()) {
          // Opened again: from the message, as before.
        } else if (std::find(p->embedded.begin(), p->embedded.end(), num) == p->embedded.end()) {
          return false;
        }
      }
      if (!prepared) {
        std::unique_ptr<mapi::Message> m;
        if (session_->OpenMessage(id, &m) != 0) return false;
        date = MessageDate(*m);
        auto a = std::find_if(m->attachments.begin(), m->attachments.end(),
                              [&](const mapi::AttachmentRow& r) { return r.attach_num == num; });
        if (a == m->attachments.end()) return false;
        if (m->OpenAttachmentData(num, &bytes) == 0) {
          ext = AttachmentExtension(*a);
        } else if (m->OpenAttachedMessage(num, &inner) == 0) {
          ext = "MSG";
        } else {
          return false;
        }
      }
      // The data goes into the file made for it, not truncated again: a file
      // truncated and closed is written out at once by some file systems,
      // and an attachment's copy lives only until the engine has read it.
      if (!(inner ? CreateMailTempFile(ext, &path) : WriteMailTempFile(ext, bytes, &path))) return false;
      if (MaxLen < 0 || path.size() > static_cast<size_t>(MaxLen)) return Fail(path);
      // The attached message with all its properties, texts in the code page
      // of the rest of the mail text.
      if (inner && mapi::WriteMsgFile(*inner, MsgOptions(), path) != 0) return Fail(path);
      time_t when = 0;
      if (date != kNoDate && plat::DosTimeToUnix(static_cast<uint32_t>(date), &when)) {
        struct timeval tv[2] = {{when, 0}, {when, 0}};
        utimes(path.c_str(), tv);
      }
      TempFile = path;
      return true;
    } catch (...) {
      if (!path.empty()) unlink(path.c_str());
      return false;
    }
  }

  bool SetReadPosition(int32_t Position) override {
    position_ = Position;
    return true;
  }

  int32_t ReadChar(TMailReadState& State) override {
    if (position_ < 1 || static_cast<size_t>(position_) > text_.size()) return KELMU_CODE_END;
    return MapMailChar(static_cast<uint8_t>(text_[static_cast<size_t>(position_++ - 1)]), State);
  }

  void CloseMessage() override {
    text_.clear();
    position_ = 1;
  }

 private:
  static bool Fail(const std::string& path) {
    unlink(path.c_str());
    return false;
  }

  void Walk(mapi::MsgStore& store, std::string prefix, mapi::Folder& container, TFolderList& list, int depth) {
    if (depth > kMaxFolderDepth) return;
    if (!prefix.empty()) prefix += '\\';
    std::vector<mapi::FolderRow> rows;
    if (container.GetHierarchyTable(&rows) != 0) return;
    for (const mapi::FolderRow& row : rows) {
      if (row.object_type != mapi::MAPI_FOLDER) continue;
      if (row.entry_id == wastebasket_ || row.entry_id == sent_mail_) continue;
      std::unique_ptr<mapi::Folder> f;
      if (store.OpenFolder(row.entry_id, &f) != 0) continue;
      const std::string cls = f->container_class.size() > 4 ? f->container_class.substr(4) : std::string();
      if (std::any_of(std::begin(kSkippedClasses), std::end(kSkippedClasses),
                      [&](const char* c) { return cls == c; }))
        continue;
      const std::string path = prefix + Ansi(f->display_name);
      list.Add(Cut(ShortenFolderName(path), kShortMax), EntryIdToText(row.entry_id));
      Walk(store, path, *f, list, depth + 1);
    }
  }

  void ReleaseListing() {
    attach_rows_ = nullptr;
    attach_total_ = 0;
    contents_.clear();
    next_row_ = 0;
    folder_.reset();
  }

  // Items of a store that could not be read are said once for each store.
  void ReportDamage() {
    for (TMAPIMsgStore& s : stores_) {
      if (!s.Store) continue;
      const int n = s.Store->damaged_items();
      if (n > 0) ListingIncomplete = true;
      if (n <= s.reported_damage) continue;
      if (s.reported_damage == 0)
        Box("Mapi: " + std::to_string(n) + " item(s) of the store " + Ansi(s.Store->path()) +
            " cannot be read (" + Hex8Of(mapi::MAPI_E_CORRUPT_DATA) + "): " + Ansi(s.Store->damage_text()));
      s.reported_damage = n;
    }
  }

  void Release() {
    session_.reset();
    if (loaded_) MapiUnload();
    loaded_ = false;
  }

  TMailSystemKind kind_;
  bool public_mode_ = false;
  bool loaded_ = false;
  std::shared_ptr<mapi::Session> session_;
  std::vector<TMAPIMsgStore> stores_;
  int current_store_ = 0;
  std::string wastebasket_, sent_mail_;
  // The listing in progress.
  std::unique_ptr<mapi::Folder> folder_;
  std::shared_ptr<mapi::MsgStore> listing_store_;
  std::vector<mapi::ContentsRow> contents_;
  size_t next_row_ = 0;
  std::string folder_name_;
  const std::vector<mapi::AttachmentRow>* attach_rows_ = nullptr;  // in contents_
  int32_t attach_total_ = 0, next_attach_ = 0;
  TMailHeader saved_header_;
  std::string saved_key_;
  // Messages of the listings prepared ahead of their opens.
  using Ahead = TReadAhead<TMapiListed, TMapiPrepared>;
  class Prepare_Source final : public Ahead::Source {
   public:
    bool Prepare(const TMapiListed& item, bool full, TMapiPrepared* out) override {
      return PrepareMessage(item, full, out);
    }
  };
  Ahead ahead_{[] { return std::make_unique<Prepare_Source>(); }, 8};
  // The open message.
  std::string text_;
  int32_t position_ = 1;
};

}  // namespace

std::unique_ptr<TMailSystem> NewMapiMailSystem(TMailSystemKind kind) {
  return std::make_unique<TMAPIMailSystem>(kind);
}

}  // namespace kelm::mail
