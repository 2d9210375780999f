#include "engine/input/readers/data/compuserve_reader.h"

#include <string_view>

#include "engine/core/config/locale_date.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/byte_source.h"
#include "engine/input/reader_registry.h"
#include "engine/input/reader_state.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr int kEnd = -1;
constexpr std::string_view kHead("VIS000\x1A", 7);
constexpr size_t kKindSkip = 2;  // after the head, before the kind
constexpr size_t kPrintableRun = 12;
constexpr std::string_view kNoContents = "Error: CIS interface could not find message contents ***";
// Lines of the text file end as the text reader wants them: a lone line feed
// is a line end, a blank line a paragraph end.
constexpr std::string_view kLineEnd = "\r\n";

enum Kind : int { kMail = 1, kForumMessage = 2, kThread = 3, kNews = 5 };

int Read() {
  Rdr_Next_Byte();
  return Rdr().end_flag ? kEnd : Rdr().CurrentChar;
}

bool At_End() { return Rdr().end_flag; }

void Skip(size_t n) {
  for (size_t i = 0; i < n && Read() != kEnd; ++i) {
  }
}

uint32_t Read16() {
  const int a = Read(), b = Read();
  return a == kEnd || b == kEnd ? 0 : static_cast<uint32_t>(a | (b << 8));
}

uint32_t Read32() {
  const uint32_t lo = Read16();
  return lo | (Read16() << 16);
}

// A length byte and that many characters (as many as there are).
std::string Cis_Read_String() {
  const int n = Read();
  std::string s;
  for (int i = 0; n != kEnd && i < n; ++i) {
    const int c = Read();
    if (c == kEnd) break;
    s += static_cast<char>(c);
  }
  return s;
}

ShortString Cis_Read_Date() {
  uint8_t d[6] = {};
  for (uint8_t& b : d) {
    const int c = Read();
    b = c == kEnd ? 0 : static_cast<uint8_t>(c);
  }
  return Cis_Date_Text(d);
}

// Writes the message's text as the text reader reads it.
class TextOut {
 public:
  void Line(std::string_view a, std::string_view b = {}, std::string_view c = {}, std::string_view d = {}) {
    text_.append(a).append(b).append(c).append(d).append(kLineEnd);
    after_cr_ = false;
  }
  // A byte of a message's text: a carriage return, a line feed and the pair
  // of them each end a line. A 26 is no end here (the length says where the
  // text ends), so it is not written.
  void Text_Byte(int c) {
    if (c == 10 && after_cr_) {
      after_cr_ = false;
      return;
    }
    after_cr_ = c == 13;
    if (c == 13 || c == 10) {
      text_ += '\n';
    } else if (c != 26) {
      text_ += static_cast<char>(c);
    }
  }
  void Raw(char c) {
    text_ += c;
    after_cr_ = false;
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
  bool after_cr_ = false;
};

// An at sign: "@b" is a tab, any other byte stays with its at sign. Reads
// the byte after it; false at the end of the data.
bool At_Escape(TextOut& out) {
  const int d = Read();
  if (d == kEnd) {
    out.Raw('@');
    return false;
  }
  if (d == 'b') {
    out.Raw('\t');
  } else {
    out.Raw('@');
    out.Text_Byte(d);
  }
  return true;
}

// A text of n bytes (an escape counts two).
void Cis_Write_Body(TextOut& out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const int c = Read();
    if (c == kEnd) return;
    if (c == '@') {
      ++i;
      if (!At_Escape(out)) return;
    } else {
      out.Text_Byte(c);
    }
  }
}

// A 16-bit count and as many {name, address, 4 bytes not used}.
void Recipients(TextOut& out) {
  const uint32_t count = Read16();
  for (uint32_t i = 0; i < count && !At_End(); ++i) {
    const std::string name = Cis_Read_String();
    const std::string address = Cis_Read_String();
    out.Line("To: ", name, ", ", address);
    Skip(4);
  }
}

// Mail: the recipients, then the text from the first run of printable bytes
// long enough to be no record field.
void Mail(TextOut& out) {
  Skip(2);
  Skip(12);  // two dates
  for (int i = 0; i < 3; ++i) Cis_Read_String();
  Recipients(out);
  std::string run;
  while (run.size() < kPrintableRun) {
    const int c = Read();
    if (c == kEnd) break;
    if (c == 10 || c == 13 || (c >= 32 && c <= 126)) {
      run += static_cast<char>(c);
    } else {
      run.clear();
    }
  }
  out.Line("");
  out.Raw('\x02');
  if (run.size() < kPrintableRun) {
    out.Line(kNoContents);
    return;
  }
  for (char c : run) out.Text_Byte(static_cast<uint8_t>(c));
  for (;;) {
    const int c = Read();
    if (c == kEnd) return;
    if (c == 26) {
      out.Raw('\x1a');
      return;
    }
    if (c >= 3 && c <= 6) {
      out.Raw('\x02');
    } else if (c == '@') {
      if (!At_Escape(out)) return;
    } else if (c != 0) {
      out.Text_Byte(c);
    }
  }
}

// Forum message: the recipients; a byte, 1 when the forum's name follows
// the body's 32-bit length; the section and service names; the body.
void Forum_Message(TextOut& out) {
  Recipients(out);
  uint32_t length = 0;
  if (Read() == 1) {
    Skip(2);
    Read32();
    Skip(15);
    out.Line("Section: ", Cis_Read_String());
    out.Line("Service: ", Cis_Read_String());
    Skip(5);
    length = Read32();
    out.Line("Forum: ", Cis_Read_String());
  } else {
    Skip(1);
    Read32();
    Skip(14);
    out.Line("Section: ", Cis_Read_String());
    out.Line("Service: ", Cis_Read_String());
    Skip(5);
    length = Read32();
  }
  out.Line("");
  Cis_Write_Body(out, length);
}

// Forum thread: the service's name among fields not used, then each message
// {19 not used, date, date not used, sender, recipient (name and address
// each), 1 not used, 16-bit length, body}.
void Thread(TextOut& out) {
  Skip(3);
  out.Line("Service: ", Cis_Read_String());
  Skip(4);
  Cis_Read_String();
  Cis_Read_String();
  Skip(2);
  Cis_Read_String();
  Skip(4);
  // Each message begins with 19 bytes not used: one that is not there ends
  // the thread.
  while (Read() != kEnd) {
    out.Line("");
    out.Line("");
    out.Line(std::string(35, '-'));
    out.Line("");
    Skip(18);
    out.Line("Date: ", Cis_Read_Date().view());
    Skip(6);
    const std::string from = Cis_Read_String();
    out.Line("From: ", from, ", ", Cis_Read_String());
    const std::string to = Cis_Read_String();
    out.Line("To: ", to, ", ", Cis_Read_String());
    Skip(1);
    Cis_Write_Body(out, Read16());
  }
}

// News: the text up to a 0 or 26.
void News(TextOut& out) {
  for (;;) {
    const int c = Read();
    if (c == kEnd || c == 0 || c == 26) return;
    if (c == '@') {
      if (!At_Escape(out)) return;
    } else {
      out.Text_Byte(c);
    }
  }
}

const char* Kind_Title(int kind) {
  switch (kind) {
    case kMail: return "Email: ";
    case kForumMessage: return "Forum Message: ";
    case kThread: return "Thread: ";
    case kNews: return "News: ";
    default: return "Undefined Message: ";
  }
}

// The text of the message after its head.
std::string Message_Text() {
  Skip(kKindSkip);
  const int kind = Read();
  TextOut out;
  const ShortString date = Cis_Read_Date();
  Skip(6 + 4);  // D2 and four bytes not used
  const std::string subject = Cis_Read_String();
  const std::string a = Cis_Read_String();
  const std::string b = Cis_Read_String();
  Cis_Read_String();
  out.Line(Kind_Title(kind), subject);
  out.Line("Date: ", date.view());
  if (kind == kThread) {
    out.Line("Section: ", a);
    out.Line("Forum: ", b);
  } else {
    out.Line("From: ", a, ", ", b);
  }
  switch (kind) {
    case kMail: Mail(out); break;
    case kForumMessage: Forum_Message(out); break;
    case kThread: Thread(out); break;
    case kNews: News(out); break;
    default: break;
  }
  return std::move(out.text());
}

}  // namespace

ShortString Cis_Date_Text(const uint8_t d[6]) {
  if (d[5] == 0) return {};
  const int hour = d[2];
  // The 12-hour clock: midnight is 12 AM and noon 12 PM.
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  ShortString t = Date_To_Text(d[5] + 70, d[4], d[3]);
  t += "  ";
  t += Str_From_Int(shown).view();
  t += ":";
  t += Str_From_Int_Width(d[1], 2, true).view();
  t += ":";
  t += Str_From_Int_Width(d[0], 2, true).view();
  t += hour >= 12 ? " PM" : " AM";
  if (t.size() > 23) t.resize(23);
  return t;
}

bool Cis_Open_Step() {
  for (char h : kHead) {
    if (Read() != static_cast<uint8_t>(h)) return false;
  }
  return Cis_Convert();
}

bool Cis_Convert() {
  ReaderState& r = Rdr();
  const std::string text = Message_Text();
  if (!r.file) return false;
  const ShortString temp = Path_Temp_File_Name();
  if (temp.empty()) return false;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.create = plat::FileCreate::kTruncateExisting;
  o.no_follow = true;
  plat::File out;
  size_t done = 0;
  plat::FileTimes times;
  bool ok = out.Open(temp.view(), o) == 0 && out.Write(text.data(), text.size(), &done) == 0 &&
            done == text.size();
  // The text file carries the message's date.
  if (ok && r.file->GetTimes(&times) == 0) out.SetWriteTime(times.write_ns);
  ok = out.Close() == 0 && ok;
  if (!ok) {
    Path_Temp_File_Remove(temp.view());
    return false;
  }
  r.file->Close();
  delete r.file;
  r.file = nullptr;
  // A copy the open made (an archive's member) is replaced by the text file.
  if (r.temporary_copy) {
    plat::DeleteFile(r.DocumentPath.view());
    r.temporary_copy = false;
  }
  if (Doc_Open_File(temp) != 0) {
    Path_Temp_File_Remove(temp.view());
    return false;
  }
  // From here the document is the text file, erased at close.
  r.DocumentPath = temp;
  r.temporary_copy = true;
  r.DocumentSize = static_cast<int32_t>(text.size());
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  Rdr_Fill_Buffer();
  return true;
}

}  // namespace kelm
