#include "engine/input/mail/eml_documents.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/mail/mail_text.h"
#include "engine/input/memory_image.h"
#include "engine/input/zip/zip_kept_copy.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr int16_t kMailLineWidth = 92;

// What the report says of a message file longer than the engine reads.
ShortString Cut_Note() { return ShortString("only the first " + std::to_string(kEmlMaxBytes >> 20) + " MB of its message read"); }

bool Read_All(plat::File& f, std::string* out, bool* cut = nullptr) {
  int64_t size = 0;
  if (f.Size(&size) != 0 || size <= 0) return false;
  if (cut) *cut = size > kEmlMaxBytes;
  size = std::min(size, kEmlMaxBytes);
  out->resize(static_cast<size_t>(size));
  size_t done = 0;
  if (f.ReadAt(0, out->data(), out->size(), &done) != 0) return false;
  out->resize(done);
  return !out->empty();
}

bool Has_Message_Extension(std::string_view path) {
  const ShortString ext = Str_Upper(Path_Extension(path).view());
  return ext.view() == "EML" || ext.view() == "MHT";
}

// The text of the last "(...)" when the path ends with it; the path is cut
// before it and trimmed.
bool Cut_Parenthesised(std::string& path, std::string* inside) {
  if (path.empty() || path.back() != ')') return false;
  const size_t open = path.rfind('(');
  if (open == std::string::npos) return false;
  *inside = path.substr(open + 1, path.size() - open - 2);
  path = Str_Trim(std::string_view(path).substr(0, open)).str();
  return true;
}

// The message whose parts are being read, one for the process, so that
// reading each of its parts parses it once, not once a part nor once a
// worker: a parse is read from any thread, and a worker that needs the
// message while another parses it waits for that parse (the parser's tree of
// a message of many parts is large while it is built). Other messages are
// parsed side by side. Let go with its last part; a message larger than
// kKeptBytes is parsed again for each part.
struct EmlPartsSource {
  static constexpr int64_t kKeptBytes = int64_t{32} << 20;
  std::mutex lock;
  std::condition_variable parsed;
  std::string path;
  plat::FileInfo file;
  std::shared_ptr<const MailMessage> message;
  bool parsing = false;  // path and file name the message being parsed
};

EmlPartsSource& Parts_Source() {
  static EmlPartsSource* source = new EmlPartsSource;  // never destroyed: workers may outlive statics
  return *source;
}

// `for_parts`: kept whatever it holds; else (the message's own text) kept
// only when parts of it are to be read.
std::shared_ptr<const MailMessage> Shared_Message(const std::string& path, bool for_parts) {
  EmlPartsSource& s = Parts_Source();
  plat::FileInfo file;
  if (plat::GetFileInfo(path, &file) != 0) return nullptr;
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    const bool same = s.path == path && plat::SameFileUnchanged(s.file, file);
    if (same && s.message) return s.message;
    if (!(same && s.parsing)) break;
    s.parsed.wait(hold);
  }
  const bool mine = !s.parsing;
  if (mine) {
    s.message.reset();
    s.path = path;
    s.file = file;
    s.parsing = true;
  }
  hold.unlock();
  std::shared_ptr<const MailMessage> m = Eml_Load_Message(path);
  hold.lock();
  if (mine) {
    s.parsing = false;
    if (m && file.size <= EmlPartsSource::kKeptBytes && (for_parts || !m->attachments().empty())) s.message = m;
    else s.path.clear();
    s.parsed.notify_all();
  }
  return m;
}

void Let_Go_Parts_Message(const std::shared_ptr<const MailMessage>& m) {
  EmlPartsSource& s = Parts_Source();
  const std::lock_guard<std::mutex> hold(s.lock);
  if (s.message == m) s.message.reset();
}

}  // namespace

std::unique_ptr<MailMessage> Eml_Load_Message(std::string_view path) {
  plat::File f;
  plat::FileOptions o;  // read, deny none
  if (f.Open(path, o) != 0) return nullptr;
  std::string bytes;
  if (!Read_All(f, &bytes)) return nullptr;
  f.Close();
  return Mail_Parse_Message(bytes);
}

bool Eml_Convert() {
  ReaderState& r = Rdr();
  int64_t size = 0;
  if (!r.file || r.file->Size(&size) != 0 || size <= 0) return false;
  if (size > kEmlMaxBytes) r.text_cut = Cut_Note();
  // The parse its parts will share, when the document is a message file.
  std::shared_ptr<const MailMessage> m = Shared_Message(r.DocumentPath.str(), false);
  if (!m) {
    std::string bytes;
    if (!Read_All(*r.file, &bytes)) return false;
    m = Mail_Parse_Message(bytes);
  }
  if (!m) return false;
  // A message file that the scanner does not walk for parts (a Maildir file,
  // named by a rule) carries its attachments' names and the text of its text
  // attachments itself.
  MailTextOptions options;
  options.attachment_text = !Has_Message_Extension(r.DocumentPath.view());
  options.list_attachments = options.attachment_text;
  MemImage_Set_Valid(r.image);
  Mail_Format_Message(*m, r.image, options);
  std::string text(reinterpret_cast<const char*>(r.image.bytes), static_cast<size_t>(r.image.length));
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  // A blank line is a paragraph end; other line breaks are line ends.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "\r\n\r\n") == 0) {
      out += '\r';
      out += static_cast<char>(kRcParaEnd);
      i += 4;
    } else if (text.compare(i, 2, "\r\n") == 0) {
      out += '\r';
      i += 2;
    } else {
      out += text[i++];
    }
  }
  MemImage_Reset(r.image);
  MemImage_Append_String(r.image, out);
  r.LineWidth = kMailLineWidth;
  return true;
}

std::string Eml_Part_Extension(std::string_view part_name) {
  const size_t slash = part_name.find_last_of("/\\");
  if (slash != std::string_view::npos) part_name.remove_prefix(slash + 1);
  const size_t dot = part_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = part_name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return {};
  std::string out = ".";
  for (char c : ext) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    out += c;
  }
  return out;
}

ShortString Eml_Write_Temp(std::string_view ext, std::string_view bytes) {
  const ShortString temp = ext.empty() ? Path_Temp_File_Name() : Path_Temp_File_With_Ext(ext);
  if (temp.empty()) return {};
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  // Path_Temp_File_Name made its file already; a name with an extension is
  // created here, never over an existing file or through a link.
  o.create = ext.empty() ? plat::FileCreate::kTruncateExisting : plat::FileCreate::kCreateNew;
  o.mode = 0600;
  o.no_follow = true;
  if (f.Open(temp.view(), o) != 0) {
    Path_Temp_File_Remove(temp.view());
    return {};
  }
  size_t done = 0;
  const int rc = bytes.empty() ? 0 : f.Write(bytes.data(), bytes.size(), &done);
  if (f.Close() != 0 || rc != 0 || done != bytes.size()) {
    plat::DeleteFile(temp.view());
    Path_Temp_File_Remove(temp.view());
    return {};
  }
  return temp;
}

ShortString Eml_Part_Document_Name(std::string_view message_name, std::string_view part_name, size_t n) {
  const std::string tail = ")   [" + std::to_string(n) + "]";
  const size_t head = message_name.size() + 2;
  if (head + tail.size() >= ShortString::kMax) return {};
  std::string name(part_name.substr(0, ShortString::kMax - head - tail.size()));
  for (char& c : name)
    if (c == '(' || c == ')' || static_cast<unsigned char>(c) < 32) c = ' ';
  return ShortString(std::string(message_name) + " (" + name + tail);
}

void Eml_Extract_Part(ShortString& path, size_t max_length, ShortString& temp) {
  temp.clear();
  std::string p = path.str();
  std::string tail;
  std::string inside;
  // An inner name after the part mark: "... [n] (inner)".
  if (!p.empty() && p.back() == ')') {
    const size_t open = p.rfind('(');
    const size_t mark = p.rfind(']');
    if (open != std::string::npos && mark != std::string::npos && mark < open) {
      tail = p.substr(open);
      p = Str_Trim(std::string_view(p).substr(0, open)).str();
    }
  }
  if (p.empty() || p.back() != ']') return;
  const size_t bracket = p.rfind('[');
  if (bracket == std::string::npos) return;
  const std::string digits = p.substr(bracket + 1, p.size() - bracket - 2);
  if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return;
  const size_t n = static_cast<size_t>(std::stoul(digits));
  p = Str_Trim(std::string_view(p).substr(0, bracket)).str();
  std::string part_name;
  if (!Cut_Parenthesised(p, &part_name)) return;

  // A member of an archive part: the archive's copy serves all its members,
  // and the member's own date is the document's (as the scan lists it).
  const bool member = !tail.empty();
  std::string key;
  Rdr().part_time_stamp = false;
  if (member) {
    plat::FileInfo file;
    if (plat::GetFileInfo(p, &file) != 0) return;
    key = "eml\n" + p + "\n" + std::to_string(n) + "\n" + std::to_string(file.inode) + "\n" +
          std::to_string(file.size) + "\n" + std::to_string(file.write_ns) + "\n" + std::to_string(file.change_ns);
    if (const ZipCopyHold kept = Zip_Kept_Copy(key)) temp = Zip_Copy_Path(*kept);
  }
  if (temp.empty()) {
    const std::shared_ptr<const MailMessage> m = Shared_Message(p, true);
    if (!m || n >= m->attachments().size()) return;
    if (n + 1 == m->attachments().size()) Let_Go_Parts_Message(m);
    if (!member) {
      int32_t stamp = m->date() != 0 ? Dos_Stamp_From_Time(m->date()) : 0;
      if (stamp == 0) {
        plat::File f;
        if (f.Open(p, plat::FileOptions{}) != 0 || Dos_Get_FTime(f, &stamp) != 0) stamp = 0;
      }
      Rdr().DocumentTimeStamp = stamp;
      Rdr().part_time_stamp = stamp != 0;
    }
    // A part of a message longer than what is read of it may be cut.
    plat::FileInfo file;
    if (plat::GetFileInfo(p, &file) == 0 && file.size > kEmlMaxBytes) Rdr().text_cut = Cut_Note();
    std::string data;
    if (!m->Attachment_Data(n, &data)) return;
    // The stored name may have lost its parentheses; the part's own name gives
    // the extension.
    const ShortString written = Eml_Write_Temp(Eml_Part_Extension(m->attachments()[n].name), data);
    if (written.empty()) return;
    if (member) Zip_Keep_Copy(key, written);
    temp = written;
  }
  const ShortString written = temp;
  std::string next = written.str();
  if (!tail.empty()) next += " " + tail;
  if (next.size() > max_length) next.resize(max_length);
  path = ShortString(next);
  Rdr().DocumentPath = path;
}

bool Eml_Pre_Open_Step(ShortString& path) {
  ShortString temp;
  Eml_Extract_Part(path, ShortString::kMax, temp);
  if (temp.empty()) return false;
  if (!Zip_Is_Kept_Copy(temp.view())) Rdr().delete_at_close = temp;
  return true;
}

FormatReaderEntry Eml_Reader_Entry() {
  FormatReaderEntry e;
  e.open_step = Eml_Convert;
  e.fail_result = 1;
  return e;
}

}  // namespace kelm
