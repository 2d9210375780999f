#include "mailstore/systems/oe5_mail_system.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <strings.h>
#include <vector>

#include "mailstore/civil_time.h"
#include "mailstore/files/dbx_file.h"
#include "mailstore/files/dbx_listing_record.h"
#include "mailstore/files/mime_outline.h"
#include "mailstore/files/message_ahead.h"
#include "mailstore/mail_temp_file.h"
#include "mailstore/native_path.h"
#include "mailstore/read_ahead.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/time_zone.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/drive_map.h"
#include "platform/registry/registry.h"
#include "platform/win/message_box.h"

namespace kelm::mail {

namespace {

constexpr const char* kFoldersFile = "folders.dbx";

std::string UserValue(const std::string& key, std::string_view value) {
  plat::RegKey k;
  std::string out;
  if (k.Open(plat::RegRoot::kCurrentUser, key, plat::kRegRead) != plat::kRegOk) return {};
  if (!k.ReadString(value, &out)) return {};
  return out;
}

bool FolderExists(std::string_view folder) {
  std::string native;
  struct stat st {};
  return NativeExistingPath(folder, &native) && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Field 3 of a folder object names the folder's message file in the store
// folder: a plain file name. One that spells a path names nothing here (the
// store's folders.dbx must not send the reader to files elsewhere).
std::string FolderFileName(const TDBXFldInfo& info) {
  std::string name = info.Text(kDbxFldFileName);
  if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") return {};
  return name;
}

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The folder file of the current folder, opened on first use; what each
// operation gives when it cannot be opened is fixed.
class TOE5Mesg {
 public:
  void SetPath(std::string path) {
    Close();
    path_ = std::move(path);
  }
  void Close() { reader_.reset(); }
  bool EnsureOpen() {
    if (reader_) return true;
    if (path_.empty()) return false;
    try {
      reader_ = std::make_unique<TDBXfile>(path_);
    } catch (const DbxError& e) {
      open_error_ = e.what();
      return false;
    }
    return true;
  }
  const std::string& Path() const { return path_; }
  TDBXfile* File() { return EnsureOpen() ? reader_.get() : nullptr; }
  // Why the folder file is not read whole: empty for a sound one.
  std::string Damage() {
    if (!EnsureOpen()) return open_error_;
    const uint32_t n = reader_->Unlisted();
    return n == 0 ? std::string() : std::to_string(n) + " message(s) cannot be read: its index is damaged";
  }
  std::string FolderName() { return EnsureOpen() ? reader_->FolderName() : std::string(); }
  void First() {
    if (EnsureOpen()) reader_->First();
  }
  void Next() {
    if (EnsureOpen()) reader_->Next();
  }
  bool Eof() { return !EnsureOpen() || reader_->Eof(); }
  uint32_t BodySize() { return EnsureOpen() ? reader_->BodySize() : 0; }
  std::string GetKey() { return EnsureOpen() ? reader_->GetKey() : std::string(); }
  uint32_t Position() { return EnsureOpen() ? reader_->Position() : 0; }
  std::vector<uint32_t> Positions() { return EnsureOpen() ? reader_->Positions() : std::vector<uint32_t>(); }
  bool Locate(std::string_view key) { return EnsureOpen() && reader_->Locate(key); }
  bool DbxAttachmentData(int32_t n, std::string* data) { return EnsureOpen() && reader_->DbxAttachmentData(n, data); }
  std::string DbxAttachmentName(int32_t n) { return EnsureOpen() ? reader_->DbxAttachmentName(n) : std::string(); }
  int32_t DbxAttachmentCount() { return EnsureOpen() ? reader_->DbxAttachmentCount() : -1; }
  std::vector<std::string> DbxAttachmentNames() {
    return EnsureOpen() ? reader_->DbxAttachmentNames() : std::vector<std::string>();
  }
  int ReadMsgInfo(TDBXMsgInfo& info) { return EnsureOpen() ? reader_->ReadMsgInfo(info) : -1; }
  int64_t ReadRawBody(std::string& raw) { return EnsureOpen() ? reader_->ReadRawBody(raw) : -1; }
  std::shared_ptr<const MailMessage> KeepParse(std::string raw, std::shared_ptr<const MailMessage> parsed) {
    return EnsureOpen() ? reader_->KeepParse(std::move(raw), std::move(parsed)) : nullptr;
  }

 private:
  std::string path_;
  std::unique_ptr<TDBXfile> reader_;
  std::string open_error_;
};

// The parts' names of a folder file's messages as its last listing gave
// them, for the messages whose objects are as they were then, and those this
// listing gives, for the next (mailstore/files/dbx_listing_record.h). The
// record of a listing that reached the file's end is written when the next
// listing starts or at logoff, with the copies of parts asked meanwhile.
class TPartNamesRecord {
 public:
  // A listing of the file starts: the record of the last one, when it is of
  // this file. Nothing is kept without a record folder.
  void Starts(const std::string& folder, TDBXfile* file) {
    Write();
    *this = TPartNamesRecord();
    if (folder.empty() || !file) return;
    file_ = DbxListingRecordPath(folder, file->NativePath());
    at_start_ = file->Listed();
    if (!ReadDbxListingRecord(file_, &last_) || last_.path != file->NativePath() ||
        last_.device != at_start_.device || last_.inode != at_start_.inode)
      last_ = DbxListingRecord();
    next_.path = file->NativePath();
    next_.device = at_start_.device;
    next_.inode = at_start_.inode;
  }
  // Whether the parse of the message at `position` made ahead is of no use
  // to the scan: the last listing saw it without parts, or the engine kept
  // its parts without a copy (its object unchecked: a hint only).
  bool NotCopied(uint32_t position) const {
    auto it = last_.entries.find(position);
    return it != last_.entries.end() && (it->second.names.empty() || !it->second.fetched);
  }
  // The names of the message at `position` whose object's digest is
  // `digest`, when the last listing saw that object; null otherwise.
  const std::vector<std::string>* Names(uint32_t position, uint64_t digest) {
    if (file_.empty() || ended_) return nullptr;
    auto it = last_.entries.find(position);
    if (it == last_.entries.end() || it->second.digest != digest) return nullptr;
    auto kept = next_.entries.insert_or_assign(position, std::move(it->second)).first;
    last_.entries.erase(it);
    // Said again by this logon's copies.
    if (kept->second.fetched) were_fetched_.insert(position);
    kept->second.fetched = false;
    return &kept->second.names;
  }
  void Listed(uint32_t position, uint64_t digest, const std::vector<std::string>& names) {
    if (file_.empty() || ended_) return;
    next_.entries.insert_or_assign(position, DbxRecordEntry{digest, names, false});
    fresh_ = true;
  }
  // A copy of part `part` of the message at `position` of `file`.
  void Copied(const TDBXfile* file, uint32_t position, int32_t part) {
    if (file_.empty() || !file || file->NativePath() != next_.path) return;
    ++copies_[uint64_t{position} << 32 | static_cast<uint32_t>(part)];
  }
  // The listing reached the file's end.
  void Ends() {
    if (!file_.empty()) ended_ = true;
  }
  // The record of a listing that ended, when it says anything new and the
  // file is still the one listed.
  void Write() {
    if (!ended_) return;
    for (const auto& [at, n] : copies_) {
      auto e = next_.entries.find(static_cast<uint32_t>(at >> 32));
      if (e != next_.entries.end() && n == 1) e->second.fetched = true;
    }
    for (const auto& [at, e] : next_.entries) fresh_ |= e.fetched != (were_fetched_.count(at) > 0);
    TDBXfile::Identity now;
    if ((fresh_ || !last_.entries.empty()) && TDBXfile::IdentityOfPath(next_.path, &now) && now == at_start_)
      WriteDbxListingRecord(file_, next_);
    *this = TPartNamesRecord();
  }

 private:
  std::string file_;  // the record's file; empty: none kept
  TDBXfile::Identity at_start_;
  DbxListingRecord last_, next_;  // last_: what this listing has not yet met
  std::map<uint64_t, int> copies_;  // by position and part
  std::set<uint32_t> were_fetched_;
  bool fresh_ = false, ended_ = false;
};

// The store: its folder, the reader of folders.dbx and the current folder.
class TOE5mail {
 public:
  TOE5mail() : folder_(FindOe5StoreRoot()) {}

  std::string& StoreFolder() { return folder_; }
  TDBXfile* Folders() { return folders_.get(); }
  TOE5Mesg& Messages() { return messages_; }
  const std::string& FolderKey() const { return current_key_; }

  int Open() {
    if (!FolderExists(folder_)) return -1;
    messages_.Close();
    folders_.reset();
    current_key_.clear();
    try {
      folders_ = std::make_unique<TDBXfile>(WithBackslash(Trimmed()) + kFoldersFile);
      folders_->First();
      TDBXFldInfo info;
      if (folders_->ReadFolderInfo(info) == 0) messages_.SetPath(FolderFilePath(info));
    } catch (...) {
      folders_.reset();
      return -1;
    }
    return 0;
  }

  // Listing a folder starts here: the folder file is closed and the folder
  // list read again, so that what Outlook Express changed since is seen.
  void Close() {
    messages_.Close();
    if (folders_) folders_->Reload();
  }

  bool LocateFolder(std::string_view key) { return folders_ && folders_->Locate(key) && OpenCurrentFolder(); }

  bool OpenCurrentFolder() {
    const std::string key = folders_->GetKey();
    if (key == current_key_) return true;
    current_key_ = key;
    TDBXFldInfo info;
    if (folders_->ReadFolderInfo(info) != 0) return false;
    messages_.SetPath(FolderFilePath(info));
    return true;
  }

 private:
  std::string Trimmed() const {
    size_t a = 0, b = folder_.size();
    while (a < b && folder_[a] == ' ') ++a;
    while (b > a && folder_[b - 1] == ' ') --b;
    return folder_.substr(a, b - a);
  }
  std::string FolderFilePath(const TDBXFldInfo& info) const {
    const std::string name = FolderFileName(info);
    return name.empty() ? std::string() : WithBackslash(Trimmed()) + name;
  }

  std::string folder_;
  std::unique_ptr<TDBXfile> folders_;
  std::string current_key_;
  TOE5Mesg messages_;
};

class TOe5MailSystem final : public TMailSystem {
 public:
  bool SupportsAttachments() const override { return true; }

  bool Logon(const TMailSettings& Settings) override {
    if (LoggedOn) return true;
    if (!store_) store_ = std::make_unique<TOE5mail>();
    if (!Settings.Dir.empty()) store_->StoreFolder() = Settings.Dir;
    LoggedOn = store_->Open() == 0;
    return LoggedOn;
  }

  void Logoff() override {
    record_.Write();
    LoggedOn = false;
    CloseMessage();
    ahead_.Stop();
    parts_ahead_.Stop();
    store_.reset();
    reported_.clear();
  }

  std::unique_ptr<TFolderList> GetFolderList() override {
    auto list = std::make_unique<TFolderList>();
    if (!LoggedOn || !store_->Folders()) return list;
    TDBXfile& folders = *store_->Folders();
    for (folders.First(); !folders.Eof(); folders.Next()) {
      TDBXFldInfo info;
      if (folders.ReadFolderInfo(info) != 0) {
        ListingIncomplete = true;
        continue;
      }
      std::string name = FolderFileName(info);
      if (name.empty()) continue;
      const size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.resize(dot);
      list->Add(Cut(name, kOe5DisplayMax), folders.GetKey());
    }
    return list;
  }

  bool FindFirstHeader(std::string_view Path, std::string_view FolderName, TMailHeader& Header,
                       bool WithAttachments) override {
    (void)FolderName;
    if (!LoggedOn) return false;
    try {
      store_->Close();
      if (!store_->LocateFolder(Path)) {
        ListingIncomplete = true;
        return false;
      }
      ReportDamage(store_->Messages());
      if (!store_->Messages().Damage().empty()) ListingIncomplete = true;
      store_->Messages().First();
      record_.Starts(WithAttachments ? ListingRecordFolder(CurrentMailState().get()) : std::string(),
                     store_->Messages().File());
      ahead_.Listing_Starts();
      // The listing takes each message's parts in list order; a message the
      // scan is not expected to copy a part of is not parsed ahead.
      parts_ahead_.Listing_Starts();
      if (WithAttachments)
        for (const uint32_t at : store_->Messages().Positions()) {
          if (record_.NotCopied(at)) continue;
          const TAheadItem item{store_->Messages().Path(), at, 0};
          parts_ahead_.Listed(item.Key(), item);
        }
      counted_ = false;
      left_ = 0;
      return FindNextHeader(Header, WithAttachments);
    } catch (...) {
      ListingIncomplete = true;
      return false;
    }
  }

  bool FindNextHeader(TMailHeader& Header, bool WithAttachments) override {
    if (!LoggedOn) return false;
    TOE5Mesg& msgs = store_->Messages();
    for (;;) {
      // The parts of the message under the cursor come before it.
      if (WithAttachments && !counted_ && !msgs.Eof()) {
        names_ = PartNames(msgs);
        left_ = static_cast<int32_t>(std::min<size_t>(names_.size(), INT32_MAX));
        counted_ = true;
      }
      if (WithAttachments && left_ > 0) {
        TDBXMsgInfo info;
        const int32_t k = --left_;
        if (msgs.ReadMsgInfo(info) == 0) {
          DescribeAttachment(info, k, Header);
          return true;
        }
        // The message went unreadable under us: the rest of the folder is
        // still listed (its attachments are passed over with it).
        left_ = 0;
        ListingIncomplete = true;
      }
      if (msgs.Eof()) {
        if (WithAttachments) record_.Ends();
        return false;
      }
      TDBXMsgInfo info;
      const bool read = msgs.ReadMsgInfo(info) == 0;
      if (!read) ListingIncomplete = true;
      if (read && info.u32[kDbxMsgBody] != 0) DescribeMessage(info, Header);
      msgs.Next();
      counted_ = false;
      if (read && info.u32[kDbxMsgBody] != 0) return true;
    }
  }

  // The names of the parts of the message under the cursor: the record's
  // while its object is as the last listing saw it, else from the message.
  // The listing does not wait for the parse made ahead: that is for the
  // copies of its parts that the scan asks for next (a message with parts
  // has the next ones prepared in its turn).
  std::vector<std::string> PartNames(TOE5Mesg& msgs) {
    TDBXMsgInfo info;
    const uint32_t at = msgs.Position();
    const bool read = msgs.ReadMsgInfo(info) == 0;
    if (read)
      if (const std::vector<std::string>* known = record_.Names(at, info.digest)) {
        if (!known->empty()) parts_ahead_.Passed(Ahead_Key(msgs));
        return *known;
      }
    parts_ahead_.Passed(Ahead_Key(msgs));
    std::vector<std::string> names = msgs.DbxAttachmentNames();
    if (read) record_.Listed(at, info.digest, names);
    return names;
  }

  // A folder file that cannot be read whole is said once a logon for each
  // fault: the messages it lists are indexed, the others would go unseen.
  void ReportDamage(TOE5Mesg& msgs) {
    if (msgs.Path().empty()) return;
    const std::string damage = msgs.Damage();
    // Another fault of the same file is news.
    if (damage.empty() || !reported_.insert(msgs.Path() + '\n' + damage).second) return;
    const std::string text = "The folder file " + msgs.Path() + " is not read whole: " + damage;
    plat::MessageBox(0, text.c_str(), "Outlook Express", plat::MB_OK | plat::MB_ICONERROR);
  }

  bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) override {
    try {
      CloseMessage();
      int32_t part = 0;
      if (!LocateMessage(DocName, false, &part)) return false;
      TOE5Mesg& msgs = store_->Messages();
      std::string raw;
      if (msgs.ReadRawBody(raw) < 1) return false;
      TMboxRendered r;
      TMessageAhead* ahead = ahead_.Take(Ahead_Key(msgs));
      if (!(ahead && ahead->Take_Text(raw, &r))) r = DbxRenderMessage(raw);
      // The attachments' copies that follow take this parse.
      ahead_.Dispose(msgs.KeepParse(std::move(raw), std::move(r.message)));
      if (r.text.empty()) return false;
      text_ = std::move(r.text);
      has_text_ = true;
      Size = static_cast<int32_t>(std::min<size_t>(text_.size(), INT32_MAX));
      TDBXMsgInfo info;
      Date = store_->Messages().ReadMsgInfo(info) == 0 ? FileTimeToDosDate(info.time[kDbxMsgReceived]) : 0;
      read_pos_ = 0;
      return true;
    } catch (...) {
      CloseMessage();
      return false;
    }
  }

  bool OpenAttachment(std::string_view DocName, std::string& TempFile, int32_t MaxLen) override {
    std::string path;
    try {
      int32_t part = 0;
      if (!LocateMessage(DocName, true, &part)) return false;
      TOE5Mesg& msgs = store_->Messages();
      record_.Copied(msgs.File(), msgs.Position(), part);
      // The parse of the same bytes made ahead, with the part's data decoded:
      // while the scan lists the folder, or (a listing gives a message's parts
      // before the message) while the engine read the message before. What
      // the copy is done with goes on the thread that made it.
      std::string raw;
      std::optional<std::string> data;
      bool decoded = false;
      Ahead* from = nullptr;
      if (msgs.ReadRawBody(raw) > 0) {
        const std::string key = Ahead_Key(msgs);
        for (Ahead* a : {&parts_ahead_, &ahead_}) {
          TMessageAhead* made = a->Peek(key);
          std::shared_ptr<const MailMessage> parsed = made ? made->Parse_Of(raw) : nullptr;
          if (!parsed) continue;
          decoded = part >= 0 && made->Take_Part(static_cast<size_t>(part), &data);
          a->Dispose(msgs.KeepParse(std::move(raw), std::move(parsed)));
          from = a;
          break;
        }
      }
      if (part < 0 || part > 255 || part >= msgs.DbxAttachmentCount()) return false;
      if (!decoded) {
        data.emplace();
        if (!msgs.DbxAttachmentData(part, &*data)) data.reset();
      }
      // A part without data to give is an empty copy. The copy is written to
      // a file made for it, never truncated: a truncated file's close starts
      // its write-back, and the unlink that follows waits for it.
      const std::string_view bytes = data ? std::string_view(*data) : std::string_view();
      const bool written = WriteMailTempFile(SafeExtension(msgs.DbxAttachmentName(part)), bytes, &path);
      if (from && data) from->Dispose(std::make_shared<const std::string>(std::move(*data)));
      if (!written) return false;
      // The engine names the file in Windows form; a path the caller's
      // buffer cannot hold would name another file.
      const std::optional<std::string> win = plat::NativeToWin(path);
      if (!win || MaxLen < 0 || win->size() > static_cast<size_t>(MaxLen)) return Fail(path);
      TDBXMsgInfo info;
      if (msgs.ReadMsgInfo(info) != 0) return Fail(path);
      // The file carries the message's received time; a message without
      // one leaves the file's own time (its attachment is still read).
      const uint32_t stamp = static_cast<uint32_t>(FileTimeToDosDate(info.time[kDbxMsgReceived]));
      time_t t = 0;
      if (stamp != 0 && plat::DosTimeToUnix(stamp, &t)) {
        struct timeval tv[2] = {{t, 0}, {t, 0}};
        if (utimes(path.c_str(), tv) != 0) return Fail(path);
      }
      TempFile = *win;
      return true;
    } catch (...) {
      if (!path.empty()) unlink(path.c_str());
      return false;
    }
  }

  bool SetReadPosition(int32_t Position) override {
    if (!has_text_ || Position < 0 || static_cast<size_t>(Position) > text_.size()) return false;
    read_pos_ = static_cast<size_t>(Position);
    return true;
  }

  int32_t ReadChar(TMailReadState& State) override {
    if (!has_text_ || read_pos_ >= text_.size() || read_pos_ >= kOe5TextMax) return KELMU_CODE_END;
    const uint8_t c = static_cast<uint8_t>(text_[read_pos_++]);
    if (c == KELMU_CODE_END) return KELMU_CODE_NOTHING;
    return MapMailChar(c, State);
  }

  void CloseMessage() override {
    text_.clear();
    text_.shrink_to_fit();
    has_text_ = false;
    read_pos_ = 0;
  }

 private:
  static bool Fail(const std::string& path) {
    unlink(path.c_str());
    return false;
  }

  std::string Display(const TDBXMsgInfo& info) {
    return Cut("OE5: " + store_->Messages().FolderName() + " - " + info.Text(kDbxMsgSubject), kOe5DisplayMax);
  }

  void DescribeMessage(const TDBXMsgInfo& info, TMailHeader& h) {
    TOE5Mesg& msgs = store_->Messages();
    h.IsAttachment = false;
    h.Size = static_cast<int32_t>(std::min<uint32_t>(msgs.BodySize(), INT32_MAX));
    h.Date = FileTimeToDosDate(info.time[kDbxMsgReceived]);
    h.DocName = MakeDocName(Display(info), store_->FolderKey() + ";" + msgs.GetKey());
    ahead_.Listed(Ahead_Key(msgs), {msgs.Path(), msgs.Position(), 0});
  }

  void DescribeAttachment(const TDBXMsgInfo& info, int32_t k, TMailHeader& h) {
    TOE5Mesg& msgs = store_->Messages();
    h.IsAttachment = true;
    h.Size = static_cast<int32_t>(std::min<uint32_t>(msgs.BodySize(), INT32_MAX));
    h.Date = FileTimeToDosDate(info.time[kDbxMsgReceived]);
    std::string display = Display(info);
    // A part past 255 has no name, as DbxAttachmentName gives it.
    const std::string name = k >= 0 && k <= 255 && static_cast<size_t>(k) < names_.size() ? names_[static_cast<size_t>(k)] : "";
    std::string suffix = " (" + name + ")";
    if (display.size() + suffix.size() > kOe5DisplayMax) {
      suffix = "..." + suffix;
      display.resize(suffix.size() < kOe5DisplayMax ? std::min(display.size(), kOe5DisplayMax - suffix.size()) : 0);
    }
    h.DocName = MakeDocName(Cut(display + suffix, kOe5DisplayMax),
                            store_->FolderKey() + ";" + msgs.GetKey() + "-" + std::to_string(k));
  }

  bool LocateMessage(std::string_view DocName, bool attachment, int32_t* part) {
    if (!LoggedOn) return false;
    const std::string key = ExtractDocKey(DocName);
    const size_t semi = key.find(';');
    if (semi == std::string::npos) return false;
    std::string message_key = key.substr(semi + 1);
    if (!store_->LocateFolder(key.substr(0, semi))) return false;
    if (attachment) {
      const size_t dash = message_key.rfind('-');
      if (dash == std::string::npos) return false;
      const std::string number = message_key.substr(dash + 1);
      if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
      *part = std::atoi(number.c_str());
      message_key.resize(dash);
    }
    return store_->Messages().Locate(message_key);
  }

  static std::string Ahead_Key(TOE5Mesg& msgs) { return TAheadItem{msgs.Path(), msgs.Position(), 0}.Key(); }

  // A rendering thread's own reading of the folder files.
  using Ahead = TReadAhead<TAheadItem, TMessageAhead>;
  class FolderFileSource : public Ahead::Source {
   protected:
    bool Read(const TAheadItem& item, std::string* bytes) {
      if (!file_ || path_ != item.file) {
        file_.reset();
        path_ = item.file;
        try {
          file_ = std::make_unique<TDBXfile>(item.file);
        } catch (const DbxError&) {
          return false;
        }
      }
      return item.position <= UINT32_MAX && file_->ReadRawBodyAt(static_cast<uint32_t>(item.position), *bytes) > 0;
    }

   private:
    std::unique_ptr<TDBXfile> file_;
    std::string path_;
  };

  class AheadSource final : public FolderFileSource {
   public:
    bool Prepare(const TAheadItem& item, bool, TMessageAhead* out) override {
      if (!Read(item, &out->bytes)) return false;
      out->rendered = DbxRenderMessage(out->bytes);
      out->Decode_Parts();
      return true;
    }
  };

  std::unique_ptr<TOE5mail> store_;
  // The messages after the one opened, rendered while the engine reads it.
  Ahead ahead_{[] { return std::make_unique<AheadSource>(); }, 6};

  // The parse of the next messages of a listing that have parts, made while
  // the scan copies the parts of the one before: a message the outline of its
  // structure finds without parts is not parsed. The text is not rendered.
  class PartsSource final : public FolderFileSource {
   public:
    bool Prepare(const TAheadItem& item, bool, TMessageAhead* out) override {
      if (!Read(item, &out->bytes)) return false;
      const std::optional<std::vector<std::string>> outline = MimeAttachmentNames(out->bytes);
      if (!outline || !outline->empty()) out->rendered.message = MboxParseMessage(out->bytes);
      out->Decode_Parts();
      return true;
    }
  };
  Ahead parts_ahead_{[] { return std::make_unique<PartsSource>(); }, 6, 2};
  std::set<std::string> reported_;  // folder files whose damage was said this logon
  TPartNamesRecord record_;
  bool counted_ = false;  // names_ are those of the message under the cursor
  int32_t left_ = 0;
  std::vector<std::string> names_;  // the attachments of the message being listed
  std::string text_;
  bool has_text_ = false;
  size_t read_pos_ = 0;
};

}  // namespace

std::string FindOe5StoreRoot() {
  std::string id = UserValue("Identities", "Start As");
  if (id.empty()) id = UserValue("Identities", "Default User ID");
  if (id.empty()) return {};
  std::string root = UserValue("Identities\\" + id + "\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root");
  static constexpr std::string_view kProfile = "%UserProfile%";
  for (size_t i = 0; i + kProfile.size() <= root.size(); ++i) {
    if (strncasecmp(root.c_str() + i, kProfile.data(), kProfile.size()) != 0) continue;
    const char* home = std::getenv("HOME");
    if (!home || !*home) home = std::getenv("USERPROFILE");
    if (!home || !*home) return {};
    const size_t slash = root.find('\\');
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return slash == std::string::npos ? folder : folder + root.substr(slash);
  }
  return root;
}

int32_t FileTimeToDosDate(uint64_t file_time) {
  uint64_t local = 0;
  if (file_time == 0 || !UtcToLocalFileTime(file_time, &local, true)) return 0;
  return DosDateOfCivil(CivilOfFileTime(local));
}

std::unique_ptr<TMailSystem> NewOe5MailSystem(TMailSystemKind kind) {
  (void)kind;
  return std::make_unique<TOe5MailSystem>();
}

}  // namespace kelm::mail
