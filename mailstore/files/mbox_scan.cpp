#include "mailstore/files/mbox_scan.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "mailstore/files/mbox_date.h"
#include "mailstore/files/mbox_text.h"
#include "platform/hash64.h"

namespace kelm::mail {

namespace {

constexpr uint32_t kJmf6Marker = 0x007F007F;          // the bytes 00 7F 00 7F
constexpr size_t kMboxHeaderMax = size_t{2} << 20;  // header bytes of a message carried to the parse
constexpr size_t kSubjectMax = 2048;

bool Ends_With(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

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

uint32_t Read_U32(TMboxFile& f, bool* ok) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = f.NextByte();
    if (c < 0) *ok = false;
    v |= static_cast<uint32_t>(c < 0 ? 0 : c) << (8 * i);
  }
  return v;
}

// A line as the file holds it: the zero byte that ended it is hashed too.
void Hash_Line(plat::Hash64& h, const TMboxFile& f, std::string_view line) {
  h.Add(line);
  if (f.EndedAtZero()) h.Add('\0');
}

// The hash a listing gives an mbox message: its "From " line and the lines
// after it, a blank line hashed only once a line after it shows it is not
// the last.
class Message_Hash {
 public:
  explicit Message_Hash(std::string_view from_line) { hash_.Add(from_line); }
  void Add(const TMboxFile& f, const std::string& line) {
    ++lines_;
    if (holding_) {
      hash_.Add(held_);
      holding_ = false;
    }
    if (f.AtLineStart() && Is_Empty_Line(line) && !f.EndedAtZero()) {
      held_ = line;
      holding_ = true;
    } else {
      Hash_Line(hash_, f, line);
    }
  }
  int Lines() const { return lines_; }
  uint64_t Value() const { return hash_.Value(); }

 private:
  plat::Hash64 hash_;
  std::string held_;
  bool holding_ = false;
  int lines_ = 0;
};

}  // namespace

void TMboxScan::Start() {
  last_line_pos_ = 0;
  pending_from_ = false;
  file_.Seek(jmf6_ ? static_cast<int64_t>(kJmf6HeaderBytes) : 0);
}

void TMboxScan::Start_At(int64_t position) {
  last_line_pos_ = position;
  pending_from_ = false;
  file_.Seek(position);
}

void TMboxScan::Start_At_From(int64_t from, int64_t position) {
  last_line_pos_ = position;
  pending_from_ = false;
  file_.Seek(from);
}

bool TMboxScan::Next(TMboxListed* out) { return jmf6_ ? Next_Jmf6(out) : Next_Mbox(out); }

// The subject is that of the header's Subject line, unfolded; without one it
// is empty. The message ends at the next "From " line, which starts the next
// message; a "From " line right before another is no message. Every line is
// read to the next "From " line, for the hash.
bool TMboxScan::Next_Mbox(TMboxListed* out) {
  std::string line;
  for (;;) {
    int64_t at = 0;
    TMboxSpan span;
    plat::Hash64 raw;
    if (pending_from_) {
      pending_from_ = false;
      line = pending_line_;
      at = pending_pos_;
      span.from = pending_from_at_;
      raw.Add(line);
      if (pending_zero_) raw.Add('\0');
    } else {
      at = last_line_pos_;
      if (!file_.ReadLine(&line)) return false;
      last_line_pos_ = file_.LineStart();
      if (!IsFromLine(file_, line)) continue;
      span.from = file_.LineStart();
      Hash_Line(raw, file_, line);
    }
    span.lead = raw.Value();
    const std::string from_line = line;
    Message_Hash hash(from_line);
    bool in_header = true, in_subject = false;
    std::string value;
    out->subject.clear();
    for (;;) {
      const int64_t before = last_line_pos_;
      if (!file_.ReadLine(&line)) {
        span.length = file_.Position() - span.from;
        span.tail = static_cast<uint32_t>(file_.Position() - last_line_pos_);
        break;
      }
      last_line_pos_ = file_.LineStart();
      if (IsFromLine(file_, line)) {
        pending_from_ = true;
        pending_line_ = line;
        pending_pos_ = before;
        pending_from_at_ = file_.LineStart();
        pending_zero_ = file_.EndedAtZero();
        span.length = pending_from_at_ - span.from;
        span.tail = static_cast<uint32_t>(pending_from_at_ - before);
        break;
      }
      Hash_Line(raw, file_, line);
      hash.Add(file_, line);
      const bool line_start = file_.AtLineStart();
      if (in_subject) {
        if (Continues_Header(file_, line)) {
          if (value.size() < kSubjectMax) value += line;
          continue;
        }
        // The first Subject line names the message: the header is done with.
        in_subject = in_header = false;
        out->subject = MboxDecodeHeader(Unfolded(value));
      }
      if (!in_header) continue;
      // The header ends at the first empty line: a Subject line of the body
      // names nothing.
      if (line_start && Is_Empty_Line(line)) in_header = false;
      else if (line_start && Is_Subject_Line(line)) {
        in_subject = true;
        value = line.substr(8);
      }
    }
    if (in_subject) out->subject = MboxDecodeHeader(Unfolded(value));
    if (hash.Lines() == 0) {
      if (pending_from_) continue;
      return false;
    }
    out->position = at;
    out->date = MboxParseDate(Trim_Controls(from_line.substr(5)), false);
    out->hash = hash.Value();
    span.hash = raw.Value();
    out->span = span;
    return true;
  }
}

// The next record of a JMF6 file that lies wholly within the file.
bool TMboxScan::Next_Jmf6(TMboxListed* out) {
  uint32_t last4 = 0;
  int count = 0;
  for (;;) {
    const int c = file_.NextByte();
    if (c < 0) return false;
    last4 = (last4 << 8) | static_cast<uint32_t>(c);
    if (++count >= 4 && last4 == kJmf6Marker) break;
  }
  out->position = file_.Position() - 4;
  bool ok = true;
  Read_U32(file_, &ok);
  Read_U32(file_, &ok);
  const int64_t remaining = Read_U32(file_, &ok);
  if (!ok || file_.Position() + remaining > file_.Size()) return false;
  const int64_t text_at = file_.Position();
  const int64_t end = text_at + remaining;
  out->subject.clear();
  out->date = 0;
  std::string line, value;
  bool in_subject = false;
  while (file_.Position() < end && file_.ReadLine(&line)) {
    if (in_subject && Continues_Header(file_, line)) {
      if (value.size() < kSubjectMax) value += line;
      continue;
    }
    in_subject = false;
    if (line.compare(0, 6, "Date: ") == 0) out->date = MboxParseDate(Trim_Controls(line.substr(6)), true);
    if (file_.AtLineStart() && Is_Subject_Line(line)) {
      in_subject = true;
      value = line.substr(8);
    }
    if (Is_Empty_Line(line)) break;
  }
  if (!value.empty()) out->subject = MboxDecodeHeader(Unfolded(value));
  // The record's text, hashed in pieces of a bounded size.
  file_.Seek(text_at);
  plat::Hash64 hash;
  for (int64_t left = remaining; left > 0;) {
    const std::string piece = file_.ReadBytes(static_cast<size_t>(std::min<int64_t>(left, int64_t{1} << 16)));
    if (piece.empty()) break;
    hash.Add(piece);
    left -= static_cast<int64_t>(piece.size());
  }
  out->hash = hash.Value();
  if (file_.Position() != end) file_.Seek(end);
  return true;
}

bool MboxReadMessage(TMboxFile& f, bool jmf6, int64_t position, std::string* bytes, int32_t* date,
                     std::optional<uint64_t>* listed_hash) {
  bytes->clear();
  *date = 0;
  if (listed_hash) listed_hash->reset();
  f.Seek(position);
  if (jmf6) {
    bool ok = true;
    if (Read_U32(f, &ok) != 0x7F007F00u || !ok) return false;  // 00 7F 00 7F read little-endian
    Read_U32(f, &ok);
    Read_U32(f, &ok);
    const uint32_t length = Read_U32(f, &ok);
    if (!ok) return false;
    *bytes = f.ReadBytes(std::min<size_t>(length, kMboxMessageMax));
    if (listed_hash && bytes->size() == length) *listed_hash = plat::HashBytes64(*bytes);
    return true;
  }
  std::string line, from_line;
  bool found = false, more = false;
  // The position the listing gives the message: that of the line read in
  // front of its "From " line, or where the reading began.
  int64_t before = position, at = position;
  while ((more = f.ReadLine(&line))) {
    // Of "From " lines in a row, the last starts the message.
    if (IsFromLine(f, line)) {
      from_line = line;
      found = true;
      at = before;
      before = f.LineStart();
      continue;
    }
    before = f.LineStart();
    if (found) break;
  }
  if (!found) return false;
  std::optional<Message_Hash> hash;
  if (listed_hash && at == position) hash.emplace(from_line);
  *date = MboxParseDate(Trim_Controls(from_line.substr(5)), false);
  // A header of millions of lines is not carried whole: past its bound the
  // header's lines are passed over (the parse bounds it the same way), so
  // that the body after it is still read.
  bool in_header = true;
  size_t header_bytes = 0;
  while (more && !IsFromLine(f, line) && bytes->size() < kMboxMessageMax) {
    if (hash) hash->Add(f, line);
    if (in_header && f.AtLineStart() && Is_Empty_Line(line)) in_header = false;
    if (in_header) header_bytes += line.size();
    if (!in_header || header_bytes <= kMboxHeaderMax) {
      bytes->append(line);
      // A zero byte keeps the words on either side of it apart.
      if (f.EndedAtZero()) *bytes += ' ';
    } else if (!bytes->empty() && bytes->back() != '\n') {
      *bytes += '\n';  // the last piece kept ends its line
    }
    more = f.ReadLine(&line);
  }
  // Read to its end, the message is the one the listing gives there.
  if (hash && hash->Lines() > 0 && (!more || IsFromLine(f, line))) *listed_hash = hash->Value();
  // The blank line in front of the next "From " line belongs to it.
  if (more) {
    for (std::string_view sep : {"\r\n", "\n"})
      if (Ends_With(*bytes, std::string("\n") + std::string(sep))) {
        bytes->erase(bytes->size() - sep.size());
        break;
      }
  }
  return true;
}

}  // namespace kelm::mail
