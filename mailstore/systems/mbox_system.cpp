#include "mailstore/systems/mbox_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "mailstore/systems/mail_doc_name.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/mail_temp_file.h"
#include "mailstore/native_path.h"
#include "mailstore/read_ahead.h"
#include "mailstore/files/mbox_date.h"
#include "mailstore/files/mbox_file.h"
#include "mailstore/files/mbox_key.h"
#include "mailstore/files/mbox_listing.h"
#include "mailstore/files/mbox_listing_record.h"
#include "mailstore/files/mbox_scan.h"
#include "mailstore/files/mbox_text.h"
#include "mailstore/files/mime_outline.h"
#include "mailstore/files/message_ahead.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find.h"

namespace kelm::mail {

namespace {

constexpr char kPrefix[] = "INet: ";
constexpr int32_t kListedSize = 10000;
constexpr int kNoPermission = 5;  // the file layer's result for a file that may not be read

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

bool Ends_With(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// Whether a mailbox just opened is a JMF6 file: an .MBX name and the marker
// in its first four bytes (read, so the caller seeks where it wants next).
bool Is_Jmf6(TMboxFile& f, std::string_view path) {
  return Ends_With(Upper(path), ".MBX") && f.ReadBytes(4) == "JMF6";
}

// The extension a temporary copy gets: "EXT", letters and digits only.
std::string Part_Extension(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 9) return {};
  std::string ext;
  for (char c : Upper(name.substr(dot + 1))) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    ext += c;
  }
  return ext;
}

std::string Cut_Note() { return "only the first " + std::to_string(kMboxMessageMax >> 20) + " MB of its message read"; }

std::string Header_Note() {
  return "header cut, fields past " + std::to_string(MailMessage::kMaxFieldBytes / 1024) + " KB or past " +
         std::to_string(MailMessage::kMaxHeaderBytes / (1024 * 1024)) + " MB of header not read";
}

std::string Parts_Note(size_t left_out) {
  return "only the first " + std::to_string(MailMessage::kMaxParts) + " parts of its message read, " +
         std::to_string(left_out) + " left out";
}

// How far into a file whose first line is no "From " line a mailbox's
// first message is looked for.
constexpr int64_t kDamagedHeadBytes = 64 * 1024;

class TUnixMailSystem final : public TMailSystem {
 public:
  std::unique_ptr<TFolderList> GetFolderList() override {
    auto list = std::make_unique<TFolderList>();
    // Never the whole file system: an empty root, or the root of a drive.
    if (!LoggedOn || root_.empty() || root_ == "\\" || root_ == "/" || (root_.size() == 3 && root_[1] == ':'))
      return list;
    Scan_Folder("", 0, *list);
    return list;
  }

  bool FindFirstHeader(std::string_view Path, std::string_view FolderName, TMailHeader& Header,
                       bool WithAttachments) override {
    queued_.clear();
    listed_ahead_.clear();
    scan_.reset();
    listing_ = nullptr;
    // A listing opens its mailbox anew: a handle left from an earlier one
    // reads a mailbox that may since have been replaced or made unreadable.
    file_.Close();
    open_path_.clear();
    if (!Open_Mailbox(Path)) {
      ListingIncomplete = true;
      return false;
    }
    folder_name_ = Cut(FolderName, kMboxPathMax);
    ahead_.Listing_Starts();
    listing_ = &listings_[open_path_];
    listing_->Clear();
    Start_Listing();
    return FindNextHeader(Header, WithAttachments);
  }

  bool FindNextHeader(TMailHeader& Header, bool WithAttachments) override {
    if (!queued_.empty()) {
      Header = queued_.front();
      queued_.pop_front();
      return true;
    }
    if (!file_.IsOpen() || !scan_ || !listing_) return false;
    // With their parts, the next few messages are listed ahead of the engine,
    // so that while it copies the parts of one, those of the next messages
    // that have parts are parsed and decoded ahead.
    List_Ahead(WithAttachments ? 2 * kMessagesAhead + 1 : 1, WithAttachments);
    if (listed_ahead_.empty()) return false;
    const Listed_Message l = std::move(listed_ahead_.front());
    listed_ahead_.pop_front();
    const TMboxListed& m = l.m;
    const uint32_t occurrence = l.occurrence;
    const int64_t position = m.position;
    const int32_t date = m.date;
    if (l.has_parts) ahead_.Passed(Ahead_Item(root_ + open_path_, jmf6_, position).Key(), true, false);
    const std::string key = MboxMessageKey(open_path_, m.hash, occurrence);
    const std::string display = Display_Text(m.subject);
    Header.Size = kListedSize;
    Header.Date = date;
    Header.IsAttachment = false;
    Header.DocName = MakeDocName(display, key);
    if (WithAttachments && l.named) Queue_Attachments(l.names, display, key, date);
    return true;
  }

  bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) override {
    CloseMessage();
    TMboxKey k;
    if (!MboxParseKey(ExtractDocKey(DocName), &k)) return false;
    k.path = Cut(k.path, kMboxPathMax);
    const std::string& path = k.path;
    std::string bytes;
    int32_t date = 0;
    // Where the listing found it, one read gives the message and tells it
    // is still there; else it is sought as Position_Of seeks it.
    int64_t position = Listed_Position(k);
    if (!Read_Held(k, position, &bytes, &date)) {
      if (!Position_Of(k, &position) || !Item_File(path) ||
          !MboxReadMessage(item_file_, item_jmf6_, position, &bytes, &date))
        return false;
    }
    // Attachments that are no items of their own give their text here.
    TMboxRendered r;
    TMessageAhead* ahead = ahead_.Take(Ahead_Item(root_ + path, item_jmf6_, position).Key());
    const bool made = ahead && ahead->Take_Text(bytes, &r);
    if (!made) r = MboxRenderMessage(bytes, !attachments_);
    if (item_jmf6_) date = MboxParseDate(r.date_line, true);
    // What the bounds left out is said with the message; a cut that falls in
    // an attachment listed apart is said with that attachment.
    const bool cut = bytes.size() >= kMboxMessageMax;
    const size_t attached = r.message ? r.message->attachments().size() : 0;
    if (cut && (!attachments_ || attached == 0)) ItemNote = Cut_Note();
    if (r.message && r.message->header_cut()) ItemNote += (ItemNote.empty() ? "" : "; ") + Header_Note();
    if (r.message && r.message->nesting_cut())
      ItemNote += std::string(ItemNote.empty() ? "" : "; ") + "parts nested more than " +
                  std::to_string(MailMessage::kMaxDepth) + " deep not read";
    if (r.message && r.message->parts_left_out())
      ItemNote += (ItemNote.empty() ? "" : "; ") + Parts_Note(r.message->parts_left_out());
    Keep_Parse(std::move(bytes), std::move(r.message));
    // Its parts' copies that follow take their data decoded ahead with it.
    if (made) parsed_made_ = std::move(*ahead);
    text_ = std::move(r.text);
    read_pos_ = 0;
    Size = static_cast<int32_t>(text_.size());
    Date = date;
    return true;
  }

  bool SupportsAttachments() const override { return true; }

  bool OpenAttachment(std::string_view DocName, std::string& TempFile, int32_t MaxLen) override {
    std::string message_key;
    int number = 0;
    TMboxKey k;
    int64_t position = 0;
    if (!SplitAttachmentKey(ExtractDocKey(DocName), &message_key, &number) || !MboxParseKey(message_key, &k))
      return false;
    int32_t date = 0;
    std::shared_ptr<const MailMessage> m;
    if ((position = Listed_Position(k)) >= 0) m = Parse_At(k.path, position, &date, &k);
    if (!m && Position_Of(k, &position)) m = Parse_At(k.path, position, &date);
    if (!m || number < 0 || static_cast<size_t>(number) >= m->attachments().size()) return false;
    std::string data;
    if (std::optional<std::string> made; parsed_made_.Take_Part(static_cast<size_t>(number), &made)) {
      if (!made) return false;
      data = std::move(*made);
    } else if (!m->Attachment_Data(static_cast<size_t>(number), &data)) {
      return false;
    }
    // The message's bytes ended at the bound inside its last part.
    if (parsed_bytes_.size() >= kMboxMessageMax && static_cast<size_t>(number) + 1 == m->attachments().size())
      ItemNote = Cut_Note();
    std::string native;
    if (!WriteMailTempFile(Part_Extension(m->attachments()[static_cast<size_t>(number)].name), data, &native))
      return false;
    // The copy carries its message's date, so the engine sees the document it
    // indexed, however long ago the copy it read then was made.
    time_t t = 0;
    if (date != 0 && plat::DosTimeToUnix(static_cast<uint32_t>(date), &t)) {
      struct timeval tv[2] = {{t, 0}, {t, 0}};
      utimes(native.c_str(), tv);
    }
    const std::optional<std::string> win = plat::NativeToWin(native);
    if (!win || win->size() > static_cast<size_t>(MaxLen < 0 ? 0 : MaxLen)) {
      unlink(native.c_str());
      return false;
    }
    TempFile = *win;
    return true;
  }

  bool SetReadPosition(int32_t Position) override {
    if (Position < 0 || static_cast<size_t>(Position) > text_.size()) return false;
    read_pos_ = static_cast<size_t>(Position);
    return true;
  }

  int32_t ReadChar(TMailReadState& State) override {
    if (read_pos_ >= text_.size() || text_[read_pos_] == '\0') {
      read_pos_ = text_.size();
      return KELMU_CODE_END;
    }
    return MapMailChar(static_cast<uint8_t>(text_[read_pos_++]), State);
  }

  void CloseMessage() override {
    text_.clear();
    read_pos_ = 0;
  }

  void Logoff() override {
    if (!LoggedOn) return;
    LoggedOn = false;
    file_.Close();
    names_file_.Close();
    item_file_.Close();
    open_path_.clear();
    item_path_.clear();
    queued_.clear();
    listed_ahead_.clear();
    scan_.reset();
    listing_ = nullptr;
    listings_.clear();
    passes_.clear();
    check_file_.Close();
    check_path_.clear();
    ahead_.Stop();
    Keep_Parse({}, nullptr);
    CloseMessage();
  }

  bool Logon(const TMailSettings& Settings) override {
    if (LoggedOn) return true;
    root_ = Cut(Settings.Dir, kMboxPathMax);
    if (!root_.empty() && root_.back() != '\\') {
      if (root_.size() >= kMboxPathMax) root_.resize(kMboxPathMax - 1);
      root_ += '\\';
    }
    attachments_ = Settings.Attachments;
    open_path_.clear();
    LoggedOn = true;
    return true;
  }

 private:
  // Mailboxes whose passes are kept; the search program opens few at a time.
  static constexpr size_t kPassesKept = 8;

  // The position of a key's message: where its mailbox's listing found it,
  // or where a read of the whole mailbox finds it (kept while the mailbox's
  // stamp holds), each taken only where the bytes there still hash to the
  // key. A listed message that the mailbox no longer holds unchanged is read
  // where it stood (what stands there now, which the next listing names anew).
  bool Position_Of(const TMboxKey& k, int64_t* position) {
    if (!k.by_bytes) {
      *position = k.position;
      return true;
    }
    const std::string stamp = File_Stamp(root_ + k.path);
    if (stamp.empty()) return false;
    const auto listed = listings_.find(k.path);
    const int64_t at_listing = listed == listings_.end() ? -1 : listed->second.Find(k.hash, k.occurrence);
    if (Holds(k, stamp, *position = at_listing)) return true;
    auto it = passes_.find(k.path);
    // A pass of the mailbox as it stands that knows no such message is not
    // made again: a stale index's keys cost no read of the mailbox each.
    const bool fresh = it != passes_.end() && it->second.stamp == stamp;
    const int64_t at_pass = fresh ? it->second.index.Find(k.hash, k.occurrence) : -1;
    if (fresh && Holds(k, stamp, *position = at_pass)) return true;
    if (!fresh || at_pass >= 0) {
      if (it == passes_.end() && passes_.size() >= kPassesKept) passes_.erase(passes_.begin());
      Pass& p = passes_[k.path];
      p.stamp = stamp;
      p.index.Clear();
      TMboxFile f;
      if (f.Open(root_ + k.path)) {
        const bool jmf6 = Is_Jmf6(f, k.path);
        TMboxScan scan(f, jmf6);
        for (TMboxListed m; scan.Next(&m);) p.index.Add(m.hash, m.position);
      }
      if (Holds(k, stamp, *position = p.index.Find(k.hash, k.occurrence))) return true;
    }
    return (*position = at_listing) >= 0;
  }

  // Whether the message at a position of the mailbox as it now stands
  // hashes to the key.
  bool Holds(const TMboxKey& k, const std::string& stamp, int64_t position) {
    if (position < 0) return false;
    // The attachments of one message ask for it again and again: its check
    // holds while the mailbox's stamp does, instead of a read of it each.
    if (Is_Held(k, stamp, position)) return true;
    if (k.path != check_path_ || stamp != check_stamp_ || !check_file_.IsOpen()) {
      check_path_.clear();
      if (!check_file_.Open(root_ + k.path)) return false;
      check_path_ = k.path;
      check_stamp_ = stamp;
      check_jmf6_ = Is_Jmf6(check_file_, k.path);
    }
    TMboxScan scan(check_file_, check_jmf6_);
    scan.Start_At(position);
    TMboxListed m;
    if (!(scan.Next(&m) && m.position == position && m.hash == k.hash)) return false;
    Note_Held(k, stamp, position);
    return true;
  }

  bool Is_Held(const TMboxKey& k, const std::string& stamp, int64_t position) const {
    return position == held_position_ && k.hash == held_hash_ && k.path == held_path_ && stamp == held_stamp_;
  }
  void Note_Held(const TMboxKey& k, const std::string& stamp, int64_t position) {
    held_path_ = k.path;
    held_stamp_ = stamp;
    held_position_ = position;
    held_hash_ = k.hash;
  }

  // The position where the listing of a key's mailbox found its message; -1
  // when none (or a key of the old form).
  int64_t Listed_Position(const TMboxKey& k) const {
    if (!k.by_bytes) return -1;
    const auto listed = listings_.find(k.path);
    return listed == listings_.end() ? -1 : listed->second.Find(k.hash, k.occurrence);
  }

  // The message at a position read once, when it is the key's message.
  bool Read_Held(const TMboxKey& k, int64_t position, std::string* bytes, int32_t* date) {
    if (position < 0) return false;
    const std::string stamp = File_Stamp(root_ + k.path);
    std::optional<uint64_t> listed;
    if (stamp.empty() || !Item_File(k.path, stamp) ||
        !MboxReadMessage(item_file_, item_jmf6_, position, bytes, date, &listed) || listed != k.hash)
      return false;
    Note_Held(k, stamp, position);
    return true;
  }

  // The mailbox of the messages opened, kept open while it is the same file:
  // a file of its own, so that opening a message leaves a listing where it
  // is. A mailbox written anew (another file under its name) is opened again.
  bool Item_File(const std::string& path) { return Item_File(path, File_Stamp(root_ + path)); }
  bool Item_File(const std::string& path, const std::string& stamp) {
    if (path != item_path_ || stamp != item_stamp_ || !item_file_.IsOpen()) {
      item_path_.clear();
      if (!item_file_.Open(root_ + path)) return false;
      item_path_ = path;
      item_stamp_ = stamp;
      item_jmf6_ = Is_Jmf6(item_file_, path);
    }
    return true;
  }

  std::string Display_Text(const std::string& subject) const {
    std::string d = Cut(std::string(kPrefix) + folder_name_, 86);
    d = Cut(d + " - ", 89);
    return d + subject;
  }

  void Scan_Folder(const std::string& rel, int depth, TFolderList& list) {
    if (depth > kMboxMaxDepth) return;
    plat::FindEntry e;
    int32_t h = 0;
    const uint32_t all = plat::kAttrAnyFile;
    const int found = plat::FindFirst(root_ + rel + "*", all, &e, &h);
    // A folder that is missing or may not be listed hides mailboxes that may
    // still hold mail; an empty one hides nothing.
    if (found != 0 && found != 2) ListingIncomplete = true;
    if (found != 0) return;
    do {
      if (e.name.empty() || e.name[0] == '.') continue;
      if (e.attributes & plat::kAttrDirectory) {
        Scan_Folder(rel + e.name + "\\", depth + 1, list);
        continue;
      }
      const std::string upper = Upper(e.name);
      if (Ends_With(upper, ".SNM") || Ends_With(upper, ".IDX") || e.name == "POPSTATE.DAT") continue;
      // A path too long for a key could never be opened again.
      if (rel.size() + e.name.size() > kMboxPathMax) continue;
      if (Is_Mailbox(root_ + rel + e.name)) list.Add(e.name, rel + e.name);
    } while (plat::FindNext(h, &e) == 0);
    plat::FindClose(h);
  }

  static bool Regular_File(const std::string& path) {
    std::string native;
    struct stat st {};
    return NativeExistingPath(path, &native) && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  // A pipe, device or socket where a mailbox could be (a link to one too):
  // no mail can be read from it.
  static bool Special_File(const std::string& path) {
    std::string native;
    struct stat st {};
    return NativeExistingPath(path, &native) && stat(native.c_str(), &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode));
  }

  static bool Is_Mailbox(const std::string& path) {
    TMboxFile f;
    std::string line;
    // A mailbox that may not be read is offered, so that its listing fails
    // aloud instead of its mail vanishing as if deleted; so is a pipe or a
    // device in its place, which no listing reads (it is never opened).
    if (Special_File(path)) return true;
    if (!f.Open(path)) return f.OpenResult() == kNoPermission && Regular_File(path);
    if (!f.ReadLine(&line)) return false;
    if (line.compare(0, 4, "From") == 0 || line.compare(0, 4, "JMF6") == 0) return true;
    // A mailbox whose first line is damaged is still one, as mail readers
    // read it from its first "From " line: else its messages would go as
    // if the mailbox had been deleted.
    while (f.Position() < kDamagedHeadBytes && f.ReadLine(&line))
      if (line.compare(0, 5, "From ") == 0) return true;
    return false;
  }

  bool Open_Mailbox(std::string_view path_in) {
    const std::string path = Cut(path_in, kMboxPathMax);
    if (path.empty() || !MboxSafeRelative(path)) return false;
    if (path == open_path_ && file_.IsOpen()) return true;
    file_.Close();
    open_path_.clear();
    if (!file_.Open(root_ + path)) return false;
    open_path_ = path;
    jmf6_ = Is_Jmf6(file_, path);
    file_.Seek(0);
    return true;
  }

  // The message at a key's position, parsed. The listing parses each message
  // for its attachments' names, and each attachment is then fetched on its
  // own: the same bytes are parsed once.
  // A message of many attachments is not read again for each of them: the
  // parse is kept with the place it came from and the mailbox's size and
  // time, and serves while they hold.
  // With `key`, the message there must be the key's (else null).
  std::shared_ptr<const MailMessage> Parse_At(const std::string& path, int64_t position, int32_t* date_out = nullptr,
                                              const TMboxKey* key = nullptr) {
    const std::string stamp = File_Stamp(root_ + path);
    if (parsed_ && !stamp.empty() && path == parsed_path_ && position == parsed_position_ && stamp == parsed_stamp_ &&
        (!key || Is_Held(*key, stamp, position))) {
      if (date_out) *date_out = parsed_date_;
      return parsed_;
    }
    if (!Item_File(path, stamp)) return nullptr;
    const bool jmf6 = item_jmf6_;
    std::string bytes;
    int32_t date = 0;
    std::optional<uint64_t> listed;
    if (!MboxReadMessage(item_file_, jmf6, position, &bytes, &date, key ? &listed : nullptr)) return nullptr;
    if (key) {
      if (listed != key->hash) return nullptr;
      Note_Held(*key, stamp, position);
    }
    if (date_out) *date_out = date;
    if (!parsed_ || bytes != parsed_bytes_) {
      // The parse made ahead of the very same bytes, with its parts' data.
      TMessageAhead* ahead = ahead_.Peek(Ahead_Item(root_ + path, jmf6, position).Key());
      std::shared_ptr<const MailMessage> m = ahead ? ahead->Parse_Of(bytes) : nullptr;
      const bool made = m != nullptr;
      if (!made) m = MboxParseMessage(bytes);
      Keep_Parse(std::move(bytes), std::move(m));
      if (made) parsed_made_ = std::move(*ahead);
    }
    parsed_path_ = path;
    parsed_position_ = position;
    parsed_stamp_ = stamp;
    parsed_date_ = date;
    return parsed_;
  }

  // The names of the attachments of the listed mailbox's message at a
  // position: from the outline of its structure, or its parse where the
  // outline cannot tell (kept for the attachments' copies).
  bool Attachment_Names_At(int64_t position, std::vector<std::string>* names) {
    std::string bytes;
    int32_t date = 0;
    if (!names_file_.IsOpen() || !MboxReadMessage(names_file_, jmf6_, position, &bytes, &date)) return false;
    if (std::optional<std::vector<std::string>> outline = MimeAttachmentNames(bytes)) {
      *names = std::move(*outline);
      return true;
    }
    const std::shared_ptr<const MailMessage> m = Parse_At(open_path_, position);
    if (!m) return false;
    for (const MailAttachment& a : m->attachments()) names->push_back(a.name);
    return true;
  }

  // Size and last write of a mailbox; empty when it cannot be looked at.
  static std::string File_Stamp(const std::string& path) {
    plat::FileInfo info;
    if (plat::GetFileInfo(path, &info) != 0) return {};
    return std::to_string(info.size) + ":" + std::to_string(info.write_ns) + ":" + std::to_string(info.inode);
  }

  void Keep_Parse(std::string bytes, std::shared_ptr<const MailMessage> message) {
    // What was kept goes on the read-ahead's thread: taking a parse apart
    // costs nearly what making it did.
    if (parsed_ || !parsed_bytes_.empty())
      ahead_.Dispose(
          std::make_shared<const Kept>(Kept{std::move(parsed_bytes_), std::move(parsed_), std::move(parsed_made_)}));
    parsed_bytes_ = std::move(bytes);
    parsed_ = std::move(message);
    parsed_made_ = TMessageAhead();
    parsed_path_.clear();  // known again only through Parse_At
    if (!parsed_) parsed_bytes_.clear();
  }

  // Messages of the listing read from the mailbox, up to `n` of them ahead
  // of the engine, each with its occurrence of its bytes and, when parts are
  // listed, their names.
  void List_Ahead(size_t n, bool with_parts) {
    const std::vector<std::string>* recorded = nullptr;
    for (TMboxListed m; listed_ahead_.size() < n && scan_->Next(&m, &recorded);) {
      Listed_Message l;
      // The opens of this listing's messages find them here, not by a pass.
      l.occurrence = listing_->Add(m.hash, m.position);
      if (with_parts && recorded) {
        l.names = *recorded;
        l.named = true;
      } else if (with_parts) {
        l.named = Attachment_Names_At(m.position, &l.names);
        if (l.named) scan_->Set_Names(l.names);
      }
      l.has_parts = !l.names.empty();
      const TAheadItem item = Ahead_Item(root_ + open_path_, jmf6_, m.position);
      ahead_.Listed(item.Key(), item, l.has_parts);
      l.m = std::move(m);
      listed_ahead_.push_back(std::move(l));
    }
    if (scan_->Done()) Keep_Record();
  }

  // The listing of the open mailbox, through the record of its last listing
  // in the index folder where there is one.
  void Start_Listing() {
    record_file_.clear();
    listing_stamp_ = File_Stamp(root_ + open_path_);
    // The listed messages are read for their parts' names through a file of
    // their own, the mailbox as it was when the listing began.
    names_file_.Open(root_ + open_path_);
    TMboxListingRecord last;
    const std::string folder = ListingRecordFolder(CurrentMailState().get());
    if (!jmf6_ && !folder.empty()) {
      record_file_ = MboxListingRecordPath(folder, root_ + open_path_);
      if (!ReadMboxListingRecord(record_file_, &last) || last.path != root_ + open_path_) last = TMboxListingRecord{};
    }
    scan_.emplace(file_, jmf6_, std::move(last));
  }

  // A listing that went to the end of a mailbox that did not change under
  // it leaves its record for the next one, once.
  void Keep_Record() {
    if (record_file_.empty() || !scan_->Changed() || File_Stamp(root_ + open_path_) != listing_stamp_) return;
    TMboxListingRecord& r = scan_->Record();
    r.path = root_ + open_path_;
    // A record that cannot be written costs the next listing its time only.
    WriteMboxListingRecord(record_file_, r);
    record_file_.clear();
  }

  // Each attachment of the message becomes an item after it: the message's
  // display text with the attachment's name, its key with "-" and the number.
  void Queue_Attachments(const std::vector<std::string>& names, const std::string& display, const std::string& key,
                         int32_t date) {
    for (size_t n = 0; n < names.size(); ++n) {
      const std::string akey = key + "-" + std::to_string(n);
      // A name is the sender's text: no controls in a document name.
      std::string name = names[n];
      for (char& c : name)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
      std::string suffix = " (" + name + ")";
      const size_t room = kDocNameLength - 5 - EscapeDocKey(akey).size();
      if (suffix.size() > room / 2) suffix = " (" + Cut(name, room / 2) + ")";
      std::string head = display;
      if (head.size() + suffix.size() > room) head = Cut(head, room - suffix.size() - 3) + "...";
      TMailHeader h;
      h.Size = kListedSize;
      h.Date = date;
      h.IsAttachment = true;
      h.DocName = MakeDocName(head + suffix, akey);
      queued_.push_back(std::move(h));
    }
  }

  std::string root_;
  std::string open_path_;
  TMboxFile file_;
  bool jmf6_ = false;
  bool attachments_ = false;
  std::string folder_name_;
  // The listing of the open mailbox, and the positions of the messages it
  // gave by their keys.
  std::optional<TMboxListing> scan_;
  TMboxFile names_file_;
  // Where the listing's record is kept (empty: nowhere, or written), and the
  // mailbox's stamp when the listing began.
  std::string record_file_, listing_stamp_;
  TMboxKeyIndex* listing_ = nullptr;
  struct Listed_Message {
    TMboxListed m;
    uint32_t occurrence = 0;
    bool named = false, has_parts = false;
    std::vector<std::string> names;
  };
  std::deque<Listed_Message> listed_ahead_;
  // Every mailbox listed since the logon: the engine lists a store's
  // mailboxes before it opens their messages.
  std::map<std::string, TMboxKeyIndex> listings_;
  // Mailboxes read through to find messages by key: by path, with the stamp
  // they had then.
  struct Pass {
    std::string stamp;
    TMboxKeyIndex index;
  };
  std::map<std::string, Pass> passes_;
  TMboxFile check_file_;
  std::string check_path_, check_stamp_;
  bool check_jmf6_ = false;
  // The last message found to hold its key, in the mailbox as it stood.
  std::string held_path_, held_stamp_;
  int64_t held_position_ = -1;
  uint64_t held_hash_ = 0;
  std::deque<TMailHeader> queued_;
  // The mailbox of the open message.
  TMboxFile item_file_;
  std::string item_path_, item_stamp_;
  bool item_jmf6_ = false;
  // The bytes of the message parsed last, and its parse.
  struct Kept {
    std::string bytes;
    std::shared_ptr<const MailMessage> parse;
    TMessageAhead made;
  };
  std::string parsed_bytes_;
  std::shared_ptr<const MailMessage> parsed_;
  TMessageAhead parsed_made_;  // what was made ahead with that parse (its parts' data)
  std::string parsed_path_, parsed_stamp_;
  int64_t parsed_position_ = -1;
  int32_t parsed_date_ = 0;
  // The rendered message.
  std::string text_;
  size_t read_pos_ = 0;
  // The messages after the one opened, rendered while the engine reads it,
  // by two threads.
  static constexpr size_t kMessagesAhead = 6;
  static constexpr uint32_t kAheadJmf6 = 1, kAheadAttachmentText = 2;
  TAheadItem Ahead_Item(std::string file, bool jmf6, int64_t position) const {
    return {std::move(file), static_cast<uint64_t>(position),
            (jmf6 ? kAheadJmf6 : 0) | (attachments_ ? 0 : kAheadAttachmentText)};
  }
  // The rendering thread's own reading of the mailboxes: for the reading,
  // a message rendered; for the scan, which copies the parts alone, a message
  // that has parts parsed (the outline of its structure says so). The parts'
  // data is decoded where they are items of their own.
  using Ahead = TReadAhead<TAheadItem, TMessageAhead>;
  class Ahead_Source final : public Ahead::Source {
   public:
    bool Prepare(const TAheadItem& item, bool full, TMessageAhead* out) override {
      if (open_ != item.file || !file_.IsOpen()) {
        open_.clear();
        if (file_.Open(item.file)) open_ = item.file;
      }
      int32_t date = 0;
      if (open_.empty() ||
          !MboxReadMessage(file_, (item.flags & kAheadJmf6) != 0, static_cast<int64_t>(item.position), &out->bytes,
                           &date))
        return false;
      const bool parts_apart = (item.flags & kAheadAttachmentText) == 0;
      if (full) {
        out->rendered = MboxRenderMessage(out->bytes, !parts_apart);
      } else {
        const std::optional<std::vector<std::string>> outline = MimeAttachmentNames(out->bytes);
        if (!outline || !outline->empty()) out->rendered.message = MboxParseMessage(out->bytes);
      }
      if (parts_apart) out->Decode_Parts();
      return true;
    }

   private:
    TMboxFile file_;
    std::string open_;
  };
  Ahead ahead_{[] { return std::make_unique<Ahead_Source>(); }, kMessagesAhead, 2};
};

}  // namespace

std::unique_ptr<TMailSystem> NewUnixMailSystem(TMailSystemKind) { return std::make_unique<TUnixMailSystem>(); }

}  // namespace kelm::mail
