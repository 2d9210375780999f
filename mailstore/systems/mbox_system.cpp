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
#include <optional>
#include <vector>

#include "mailstore/systems/mail_doc_name.h"
#include "mailstore/mail_key.h"
#include "mailstore/mail_temp_file.h"
#include "mailstore/native_path.h"
#include "mailstore/files/mbox_date.h"
#include "mailstore/files/mbox_file.h"
#include "mailstore/files/mbox_render_ahead.h"
#include "mailstore/files/mbox_text.h"
#include "mailstore/files/mime_outline.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find.h"

namespace kelm::mail {

namespace {

constexpr char kPrefix[] = "INet: ";
constexpr int32_t kListedSize = 10000;
constexpr int kNoPermission = 5;
constexpr size_t kMboxHeaderMax = size_t{2} << 20;  // header bytes of a message carried to the parse  // the file layer's result for a file that may not be read
constexpr uint32_t kJmf6Marker = 0x007F007F;  // the bytes 00 7F 00 7F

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

// Trailing characters below 32 go.
std::string Trim_Controls(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 32) s.pop_back();
  return s;
}

bool Is_Empty_Line(std::string_view line) { return line.empty() || line == "\n" || line == "\r\n"; }

// Header names are compared without regard to case (RFC 5322).
bool Is_Subject_Line(std::string_view line) {
  constexpr std::string_view kName = "subject:";
  if (line.size() < kName.size()) return false;
  for (size_t i = 0; i < kName.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != kName[i]) return false;
  return true;
}

// A line read right after a header line continues it: a folded line, or the
// rest of a line longer than one read.
bool Continues_Header(const TMboxFile& f, std::string_view line) {
  return !f.AtLineStart() || (!line.empty() && (line[0] == ' ' || line[0] == '\t'));
}

// A folded header value unfolded (RFC 5322: the line breaks go, the blanks
// that began the continued lines stay), without the blanks around it.
constexpr size_t kSubjectMax = 2048;
std::string Unfolded(std::string_view raw) {
  std::string v;
  for (char c : raw.substr(0, kSubjectMax))
    if (c != '\r' && c != '\n') v.push_back(c);
  size_t start = 0;
  while (start < v.size() && (v[start] == ' ' || v[start] == '\t')) ++start;
  v.erase(0, start);
  while (!v.empty() && (static_cast<unsigned char>(v.back()) < 32 || v.back() == ' ')) v.pop_back();
  return v;
}

// A mailbox path from a key never leaves Dir: no drive, no root, no "..".
bool Safe_Relative(std::string_view path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The position and mailbox path of a message key; false when the last eight
// characters are not hexadecimal.
bool Split_Message_Key(std::string_view key, std::string* path, int64_t* position) {
  if (key.size() < 8) return false;
  const std::string hex(key.substr(key.size() - 8));
  char* end = nullptr;
  const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
  if (!end || *end != '\0' || hex.find_first_of("+- ") != std::string::npos) return false;
  *position = static_cast<int64_t>(v);
  *path = std::string(key.substr(0, key.size() - 8));
  return Safe_Relative(*path);
}

uint32_t Read_U32(TMboxFile& f, bool* ok) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = f.NextByte();
    if (c < 0) *ok = false;
    v |= static_cast<uint32_t>(c < 0 ? 0 : c) << (8 * i);
  }
  return v;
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

std::string Parts_Note(size_t left_out) {
  return "only the first " + std::to_string(MailMessage::kMaxParts) + " parts of its message read, " +
         std::to_string(left_out) + " left out";
}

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
    pending_from_ = false;
    if (!Open_Mailbox(Path)) {
      ListingIncomplete = true;
      return false;
    }
    folder_name_ = Cut(FolderName, kMboxPathMax);
    ahead_.Listing_Starts(open_path_);
    last_line_pos_ = 0;
    file_.Seek(jmf6_ ? static_cast<int64_t>(kJmf6HeaderBytes) : 0);
    return FindNextHeader(Header, WithAttachments);
  }

  bool FindNextHeader(TMailHeader& Header, bool WithAttachments) override {
    if (!queued_.empty()) {
      Header = queued_.front();
      queued_.pop_front();
      return true;
    }
    if (!file_.IsOpen()) return false;
    int64_t position = 0;
    std::string subject;
    int32_t date = 0;
    if (!(jmf6_ ? Next_Jmf6(&position, &subject, &date) : Next_Mbox(&position, &subject, &date))) return false;
    // A key holds the position in eight hex digits: past 4 GB the listing
    // ends rather than name a message that would open another.
    if (position > static_cast<int64_t>(UINT32_MAX)) return false;
    ahead_.Listed(open_path_, position);
    const std::string key = open_path_ + Hex8(static_cast<uint32_t>(position));
    const std::string display = Display_Text(subject);
    Header.Size = kListedSize;
    Header.Date = date;
    Header.IsAttachment = false;
    Header.DocName = MakeDocName(display, key);
    if (WithAttachments) Queue_Attachments(position, display, key, date);
    return true;
  }

  bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) override {
    CloseMessage();
    std::string path;
    int64_t position = 0;
    if (!Split_Message_Key(ExtractDocKey(DocName), &path, &position)) return false;
    // A file of its own, so that opening a message leaves a listing where it is.
    path = Cut(path, kMboxPathMax);
    if (path != item_path_ || !item_file_.IsOpen()) {
      item_path_.clear();
      if (!item_file_.Open(root_ + path)) return false;
      item_path_ = path;
      item_jmf6_ = Ends_With(Upper(path), ".MBX") && item_file_.ReadBytes(4) == "JMF6";
    }
    std::string bytes;
    int32_t date = 0;
    if (!Read_Message(item_file_, item_jmf6_, position, &bytes, &date)) return false;
    // Attachments that are no items of their own give their text here.
    TMboxRendered r;
    if (!ahead_.Take(root_ + path, path, item_jmf6_, position, bytes, !attachments_, &r))
      r = MboxRenderMessage(bytes, !attachments_);
    if (item_jmf6_) date = MboxParseDate(r.date_line, true);
    // What the bounds left out is said with the message; a cut that falls in
    // an attachment listed apart is said with that attachment.
    const bool cut = bytes.size() >= kMboxMessageMax;
    const size_t attached = r.message ? r.message->attachments().size() : 0;
    if (cut && (!attachments_ || attached == 0)) ItemNote = Cut_Note();
    if (r.message && r.message->parts_left_out())
      ItemNote += (ItemNote.empty() ? "" : "; ") + Parts_Note(r.message->parts_left_out());
    Keep_Parse(std::move(bytes), std::move(r.message));
    text_ = std::move(r.text);
    read_pos_ = 0;
    Size = static_cast<int32_t>(text_.size());
    Date = date;
    return true;
  }

  bool SupportsAttachments() const override { return true; }

  bool OpenAttachment(std::string_view DocName, std::string& TempFile, int32_t MaxLen) override {
    std::string message_key, path;
    int number = 0;
    int64_t position = 0;
    if (!SplitAttachmentKey(ExtractDocKey(DocName), &message_key, &number) ||
        !Split_Message_Key(message_key, &path, &position))
      return false;
    int32_t date = 0;
    const std::shared_ptr<const MailMessage> m = Parse_At(path, position, &date);
    if (!m || number < 0 || static_cast<size_t>(number) >= m->attachments().size()) return false;
    std::string data;
    if (!m->Attachment_Data(static_cast<size_t>(number), &data)) return false;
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
    item_file_.Close();
    open_path_.clear();
    item_path_.clear();
    queued_.clear();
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

  static bool Is_Mailbox(const std::string& path) {
    TMboxFile f;
    std::string line;
    // A mailbox that may not be read is offered, so that its listing fails
    // aloud instead of its mail vanishing as if deleted.
    if (!f.Open(path)) return f.OpenResult() == kNoPermission && Regular_File(path);
    if (!f.ReadLine(&line)) return false;
    return line.compare(0, 4, "From") == 0 || line.compare(0, 4, "JMF6") == 0;
  }

  bool Open_Mailbox(std::string_view path_in) {
    const std::string path = Cut(path_in, kMboxPathMax);
    if (path.empty() || !Safe_Relative(path)) return false;
    if (path == open_path_ && file_.IsOpen()) return true;
    file_.Close();
    open_path_.clear();
    if (!file_.Open(root_ + path)) return false;
    open_path_ = path;
    jmf6_ = false;
    if (Ends_With(Upper(path), ".MBX")) jmf6_ = file_.ReadBytes(4) == "JMF6";
    file_.Seek(0);
    return true;
  }

  // The next message of an mbox file. The position is that of the line in
  // front of its "From " line (0 for the first). Its subject is that of its
  // header's Subject line, unfolded; without one the subject is empty. The
  // message ends at the next "From " line, which starts the next message; a
  // "From " line right before another is no message.
  bool Next_Mbox(int64_t* position, std::string* subject, int32_t* date) {
    std::string line;
    for (;;) {
      int64_t at = 0;
      if (pending_from_) {
        pending_from_ = false;
        line = pending_line_;
        at = pending_pos_;
      } else {
        at = last_line_pos_;
        if (!file_.ReadLine(&line)) return false;
        last_line_pos_ = file_.LineStart();
        if (!IsFromLine(file_, line)) continue;
      }
      std::string from_line = line;
      int lines_after = 0;
      subject->clear();
      for (;;) {
        const int64_t before = last_line_pos_;
        if (!file_.ReadLine(&line)) break;
        last_line_pos_ = file_.LineStart();
        if (IsFromLine(file_, line)) {
          pending_from_ = true;
          pending_line_ = line;
          pending_pos_ = before;
          break;
        }
        ++lines_after;
        const bool line_start = file_.AtLineStart();
        // The header ends at the first empty line: a Subject line of the
        // body names nothing.
        if (line_start && Is_Empty_Line(line)) break;
        if (line_start && Is_Subject_Line(line)) {
          std::string value = line.substr(8);
          for (;;) {
            const int64_t previous = last_line_pos_;
            if (!file_.ReadLine(&line)) break;
            last_line_pos_ = file_.LineStart();
            if (!Continues_Header(file_, line)) {
              if (IsFromLine(file_, line)) {
                pending_from_ = true;
                pending_line_ = line;
                pending_pos_ = previous;
              }
              break;
            }
            if (value.size() < kSubjectMax) value += line;
          }
          *subject = MboxDecodeHeader(Unfolded(value));
          break;
        }
      }
      if (lines_after == 0) {
        if (pending_from_) continue;
        return false;
      }
      *position = at;
      *date = MboxParseDate(Trim_Controls(from_line.substr(5)), false);
      return true;
    }
  }

  // The next record of a JMF6 file that lies wholly within the file.
  bool Next_Jmf6(int64_t* position, std::string* subject, int32_t* date) {
    uint32_t last4 = 0;
    int count = 0;
    for (;;) {
      const int c = file_.NextByte();
      if (c < 0) return false;
      last4 = (last4 << 8) | static_cast<uint32_t>(c);
      if (++count >= 4 && last4 == kJmf6Marker) break;
    }
    *position = file_.Position() - 4;
    bool ok = true;
    Read_U32(file_, &ok);
    Read_U32(file_, &ok);
    int64_t remaining = Read_U32(file_, &ok);
    if (!ok || file_.Position() + remaining > file_.Size()) return false;
    const int64_t end = file_.Position() + remaining;
    subject->clear();
    *date = 0;
    std::string line, value;
    bool in_subject = false;
    while (file_.Position() < end && file_.ReadLine(&line)) {
      if (in_subject && Continues_Header(file_, line)) {
        if (value.size() < kSubjectMax) value += line;
        continue;
      }
      in_subject = false;
      if (line.compare(0, 6, "Date: ") == 0) *date = MboxParseDate(Trim_Controls(line.substr(6)), true);
      if (file_.AtLineStart() && Is_Subject_Line(line)) {
        in_subject = true;
        value = line.substr(8);
      }
      if (Is_Empty_Line(line)) break;
    }
    if (!value.empty()) *subject = MboxDecodeHeader(Unfolded(value));
    file_.Seek(end);
    return true;
  }

  // The bytes of the message at a key's position: for mbox the lines after
  // its "From " line up to the next one (the "From " line gives the date);
  // for JMF6 the record's text. False when there is no message there.
  static bool Read_Message(TMboxFile& f, bool jmf6, int64_t position, std::string* bytes, int32_t* date) {
    bytes->clear();
    *date = 0;
    f.Seek(position);
    if (jmf6) {
      bool ok = true;
      if (Read_U32(f, &ok) != 0x7F007F00u || !ok) return false;  // 00 7F 00 7F read little-endian
      Read_U32(f, &ok);
      Read_U32(f, &ok);
      const uint32_t length = Read_U32(f, &ok);
      if (!ok) return false;
      *bytes = f.ReadBytes(std::min<size_t>(length, kMboxMessageMax));
      return true;
    }
    std::string line, from_line;
    bool found = false, more = false;
    while ((more = f.ReadLine(&line))) {
      // Of "From " lines in a row, the last starts the message.
      if (IsFromLine(f, line)) {
        from_line = line;
        found = true;
        continue;
      }
      if (found) break;
    }
    if (!found) return false;
    *date = MboxParseDate(Trim_Controls(from_line.substr(5)), false);
    // A header of millions of lines is not carried whole: past its bound the
    // header's lines are passed over (the parse bounds it the same way), so
    // that the body after it is still read.
    bool in_header = true;
    size_t header_bytes = 0;
    while (more && !IsFromLine(f, line) && bytes->size() < kMboxMessageMax) {
      if (in_header && f.AtLineStart() && Is_Empty_Line(line)) in_header = false;
      if (in_header) header_bytes += line.size();
      if (!in_header || header_bytes <= kMboxHeaderMax) {
        bytes->append(line);
        // A zero byte keeps the words on either side of it apart.
        if (f.EndedAtZero()) *bytes += ' ';
      }
      else if (!bytes->empty() && bytes->back() != '\n') *bytes += '\n';  // the last piece kept ends its line
      more = f.ReadLine(&line);
    }
    // The blank line in front of the next "From " line belongs to it.
    if (more) {
      for (std::string_view sep : {"\r\n", "\n"})
        if (Ends_With(*bytes, std::string("\n") + std::string(sep))) {
          bytes->resize(bytes->size() - sep.size());
          break;
        }
    }
    return true;
  }

  // The message at a key's position, parsed. The listing parses each message
  // for its attachments' names, and each attachment is then fetched on its
  // own: the same bytes are parsed once.
  // A message of many attachments is not read again for each of them: the
  // parse is kept with the place it came from and the mailbox's size and
  // time, and serves while they hold.
  std::shared_ptr<const MailMessage> Parse_At(const std::string& path, int64_t position, int32_t* date_out = nullptr) {
    const std::string stamp = File_Stamp(root_ + path);
    if (parsed_ && !stamp.empty() && path == parsed_path_ && position == parsed_position_ && stamp == parsed_stamp_) {
      if (date_out) *date_out = parsed_date_;
      return parsed_;
    }
    TMboxFile f;
    if (!f.Open(root_ + path)) return nullptr;
    const bool jmf6 = Ends_With(Upper(path), ".MBX") && f.ReadBytes(4) == "JMF6";
    std::string bytes;
    int32_t date = 0;
    if (!Read_Message(f, jmf6, position, &bytes, &date)) return nullptr;
    if (date_out) *date_out = date;
    if (!parsed_ || bytes != parsed_bytes_) {
      std::shared_ptr<const MailMessage> m = MboxParseMessage(bytes);
      Keep_Parse(std::move(bytes), std::move(m));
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
    TMboxFile f;
    if (!f.Open(root_ + open_path_)) return false;
    const bool jmf6 = Ends_With(Upper(open_path_), ".MBX") && f.ReadBytes(4) == "JMF6";
    std::string bytes;
    int32_t date = 0;
    if (!Read_Message(f, jmf6, position, &bytes, &date)) return false;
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
    parsed_bytes_ = std::move(bytes);
    parsed_ = std::move(message);
    parsed_path_.clear();  // known again only through Parse_At
    if (!parsed_) parsed_bytes_.clear();
  }

  // Each attachment of the message becomes an item after it: the message's
  // display text with the attachment's name, its key with "-" and the number.
  void Queue_Attachments(int64_t position, const std::string& display, const std::string& key, int32_t date) {
    std::vector<std::string> names;
    if (!Attachment_Names_At(position, &names)) return;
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
  // Listing: the position of the line read last and a "From " line that
  // ended the message before it.
  int64_t last_line_pos_ = 0;
  bool pending_from_ = false;
  std::string pending_line_;
  int64_t pending_pos_ = 0;
  std::deque<TMailHeader> queued_;
  // The mailbox of the open message.
  TMboxFile item_file_;
  std::string item_path_;
  bool item_jmf6_ = false;
  // The bytes of the message parsed last, and its parse.
  std::string parsed_bytes_;
  std::shared_ptr<const MailMessage> parsed_;
  std::string parsed_path_, parsed_stamp_;
  int64_t parsed_position_ = -1;
  int32_t parsed_date_ = 0;
  // The rendered message.
  std::string text_;
  size_t read_pos_ = 0;
  // The messages after the one opened, rendered while the engine reads it.
  TMboxRenderAhead ahead_{&Read_Message};
};

}  // namespace

std::unique_ptr<TMailSystem> NewUnixMailSystem(TMailSystemKind) { return std::make_unique<TUnixMailSystem>(); }

}  // namespace kelm::mail
