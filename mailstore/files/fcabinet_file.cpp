/*
 * Reads a file of message records through one cached block and renders a single message as capped
 * plain text. RenderFcabMessage has ReadHeader check the marker and fill the record, then goes on
 * from where the subject ended, so its reads must keep the exact order of the fields on disk. The
 * reads share one position, which Seek and Skip may move past the end; they then give fixed values
 * or short results instead of failing.
 */
#include "mailstore/files/fcabinet_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/fs/dos_time.h"

namespace kelm::mail {

namespace {

constexpr char kPara = 14;

// A line of the header text: a short string whose last character is the
// paragraph code.
std::string Line(std::string s) {
  // Cutting to 254 leaves room for the paragraph code, so a line has at most 255 characters.
  if (s.size() > 254) s.resize(254);
  return s + kPara;
}

void AppendCapped(std::string& text, std::string_view s) {
  if (text.size() >= kFcabTextMax) return;
  text.append(s.substr(0, kFcabTextMax - text.size()));
}

}  // namespace

bool FcabReader::Open(const std::string& native_path) {
  Close();
  fd_ = open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A directory can be opened read-only too, so the file type is checked as well.
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  block_.assign(kFcabBlockSize, 0);
  block_len_ = 0;
  pos_ = 0;
  return true;
}

void FcabReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  block_.clear();
  block_len_ = 0;
}

bool FcabReader::Fill(uint64_t pos) {
  block_pos_ = pos;
  // Emptied first, so that a failed read leaves no old bytes for Byte() to take as those at the
  // new position.
  block_len_ = 0;
  // pread may return fewer bytes than asked, so it is repeated until the block is full or the
  // known size is reached; an error after some bytes keeps them.
  while (block_len_ < block_.size() && pos + block_len_ < size_) {
    const ssize_t got = pread(fd_, block_.data() + block_len_, block_.size() - block_len_,
                              static_cast<off_t>(pos + block_len_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    block_len_ += static_cast<size_t>(got);
  }
  return block_len_ > 0;
}

uint8_t FcabReader::Byte() {
  if (fd_ < 0 || pos_ >= size_) return 26;
  if (pos_ < block_pos_ || pos_ >= block_pos_ + block_len_) {
    if (!Fill(pos_)) {
      size_ = pos_;  // the file shrank: its end is here now
      return 26;
    }
  }
  return block_[pos_++ - block_pos_];
}

uint16_t FcabReader::U16() {
  // The position may already be past the size, where the unsigned subtraction would wrap. A number
  // cut off by the end uses up what is left.
  if (pos_ > size_ || size_ - pos_ < 2) {
    pos_ = std::max(pos_, size_);
    return 0;
  }
  const uint16_t lo = Byte();
  // The low byte is read in a statement of its own because the operands of | have no fixed order;
  // the bytes 34 12 (hex) give 0x1234.
  return static_cast<uint16_t>(lo | Byte() << 8);
}

uint32_t FcabReader::U32() {
  if (pos_ > size_ || size_ - pos_ < 4) {
    pos_ = std::max(pos_, size_);
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
  return v;
}

std::string FcabReader::String() {
  const size_t n = Byte();
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(Byte());
  return s;
}

std::string FcabReader::Bytes(size_t n) {
  std::string s;
  const uint64_t room = pos_ < size_ ? size_ - pos_ : 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, room));
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(Byte());
  return s;
}

bool FcabReader::ReadHeader(uint64_t pos, FcabRecord* rec) {
  Seek(pos);
  if (Bytes(kFcabMarker.size()) != kFcabMarker) return false;
  *rec = FcabRecord();
  rec->position = pos;
  rec->length = U32();
  Seek(pos + kFcabFlags);
  rec->flags = Byte();
  Seek(pos + kFcabFolder);
  rec->folder = Bytes(kFcabFolderSize);
  // A name that fills all 32 bytes has no zero: find gives npos, and the minimum keeps the whole
  // name.
  rec->folder.resize(std::min(rec->folder.find('\0'), rec->folder.size()));
  Seek(pos + kFcabKind);
  rec->kind = Byte();
  Seek(pos + kFcabDate);
  rec->date = static_cast<int32_t>(U32());
  // The subject is read last, as its end is where RenderFcabMessage goes on reading.
  Seek(pos + kFcabSubject);
  rec->subject = String();
  return true;
}

std::string FcabDateText(int32_t dos_date) {
  plat::DosDateTime t;
  if (!plat::UnpackDosTime(static_cast<uint32_t>(dos_date), &t)) return {};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
  const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %02d, %04d,  %02d:%02d:%02d %s", kMonths[t.month - 1], t.day, t.year, h12, t.minute,
                t.second, t.hour < 12 ? "AM" : "PM");
  return buf;
}

bool RenderFcabMessage(FcabReader& r, uint64_t position, std::string* text, FcabRecord* rec) {
  text->clear();
  if (!r.ReadHeader(position, rec) || rec->deleted() || !rec->is_message()) return false;
  const uint64_t end = rec->next();
  // Declarators are evaluated from left to right, so the name is read before the address; two
  // calls in one argument list would not promise that.
  const std::string sender_name = r.String(), sender_address = r.String();
  r.String();
  r.String();
  std::string a = r.String();
  const std::string b = r.String();
  r.Skip(2);
  std::string to;
  uint32_t parts = 1;
  if (rec->kind == 2) {
    r.String();
    r.Skip(5);
    const std::string p = r.String(), q = r.String();
    r.Skip(22);
    to = p + " " + q;
  } else {
    r.String();
    if (rec->kind == 9) {
      parts = r.U16();
      for (uint32_t i = 0; i < parts && !r.AtEnd(); ++i) {
        r.Skip(5);
        r.String();
        const std::string line = r.String();
        if (!line.empty() && a.size() < kFcabTextMax) a += "\r\n" + line;
        r.Skip(1);
      }
    } else {
      r.Skip(1);
      r.String();
      r.String();
      r.Skip(1);
    }
    r.String();
    r.Skip(12);
    const std::string first_name = r.String(), first_address = r.String();
    r.Skip(3);
    to = "To: " + first_name + " " + first_address;
    const uint32_t n = r.U16();
    for (uint32_t i = 0; i < n && !r.AtEnd(); ++i) {
      const std::string name = r.String(), address = r.String();
      r.Skip(3);
      // Line() cuts at 254 characters, so nothing is added once the text is that long. An entry
      // repeating the first recipient's address is left out.
      if (address != first_address && to.size() < 255) to += "\r\n" + name + " " + address;
    }
  }
  std::string date = "Date: " + FcabDateText(rec->date);
  if (date.size() > 50) date.resize(50);
  AppendCapped(*text, Line("From: " + sender_name + " " + sender_address));
  AppendCapped(*text, Line(date));
  if (!to.empty()) AppendCapped(*text, Line(to));
  AppendCapped(*text, Line("Subject: " + rec->subject) + "\r\n");
  if (!a.empty()) AppendCapped(*text, a.substr(0, kFcabTextMax) + kPara + "\r\n");
  if (!b.empty()) AppendCapped(*text, b + kPara + "\r\n");
  // The body parts, each a length and its bytes, as far as the record goes;
  // a zero byte ends the text, the end of the file leaves its 26 there.
  if (rec->kind == 2) parts = 1;
  for (uint32_t i = 0; i < parts && r.Position() < end && text->size() < kFcabTextMax; ++i) {
    uint64_t length = r.U32();
    // A part's length is cut to what remains of the record, so a wrong one cannot pull in the next
    // record's bytes.
    length = std::min<uint64_t>(length, end > r.Position() ? end - r.Position() : 0);
    for (uint64_t k = 0; k < length && text->size() < kFcabTextMax; ++k) {
      // Taken before the read: the last real byte also leaves the reader at the end, and a later
      // test would stop there without the 26.
      const bool past_end = r.AtEnd();
      const char c = static_cast<char>(r.Byte());
      if (c == '\0') return true;
      *text += c;
      if (past_end) return true;
    }
    if (r.AtEnd()) break;
  }
  return true;
}

}  // namespace kelm::mail
