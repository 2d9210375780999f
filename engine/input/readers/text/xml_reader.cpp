#include "engine/input/readers/text/xml_reader.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/strings/string_utils.h"
#include "engine/input/byte_source.h"
#include "engine/input/reader_registry.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

constexpr size_t kTextBufferMax = 255;
constexpr size_t kTitleMax = 150;
// A record's text stops growing here, and indentation stops deepening, so
// that a hostile file cannot make the image huge.
constexpr size_t kOutputMax = size_t{64} << 20;
constexpr int32_t kIndentDepthMax = 64;

// The bytes of the open document (Xml_Next_Byte): one 0 byte is skipped, so
// that text stored as 16-bit characters is read as its low bytes.
class DocumentBytes {
 public:
  explicit DocumentBytes(int32_t base) : base_(base) { Rdr().AbsolutePosition = 0; }
  bool Next(uint8_t& b) {
    ReaderState& r = Rdr();
    if (r.AbsolutePosition >= INT32_MAX - base_ - 2) return false;
    Rdr_Next_Byte();
    if (r.end_flag) return false;
    if (r.CurrentChar == 0) {
      Rdr_Next_Byte();
      if (r.end_flag) return false;
    }
    b = r.CurrentChar;
    return true;
  }
  // The file position of the byte Next gave last.
  int32_t Position() const { return base_ + Rdr().AbsolutePosition - 1; }

 private:
  int32_t base_;
};

class MemoryBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  bool Next(uint8_t& b) {
    if (at_ >= bytes_.size() || at_ >= static_cast<size_t>(INT32_MAX)) return false;
    b = static_cast<uint8_t>(bytes_[at_++]);
    if (b == 0) {
      if (at_ >= bytes_.size()) return false;
      b = static_cast<uint8_t>(bytes_[at_++]);
    }
    return true;
  }
  int32_t Position() const { return static_cast<int32_t>(at_) - 1; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Text of the file in the image: bytes that are reader codes (all below 32
// but tab and CR) would end the document or mark hits, so they become blanks.
void Put_Text(std::string& out, std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    out += (c < 32 && c != 9 && c != 13) ? ' ' : ch;
  }
}

void Put_Indent(std::string& out, int32_t blanks) {
  out.append(static_cast<size_t>(std::clamp(blanks, 0, 2 * kIndentDepthMax + 2)), ' ');
}

void Trim_Trailing_Blanks(std::string& s) {
  while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32) s.pop_back();
}

// Line feeds are dropped from character data; one that ends a line alone
// (no CR before it, the line end of CR LF text) separates words as a blank.
void Put_Data_Byte(std::string& text, uint8_t b) {
  if (b != '\n')
    text += static_cast<char>(b);
  else if (!text.empty() && text.back() != '\r')
    text += ' ';
}

bool Is_Declaration(std::string_view tag) {
  return !tag.empty() && (tag[0] == '?' || tag[0] == '!');
}

// The tag's name: its bytes up to the first at or below 32.
std::string_view Tag_Name(std::string_view tag) {
  size_t n = 0;
  while (n < tag.size() && static_cast<uint8_t>(tag[n]) > 32) ++n;
  return tag.substr(0, n);
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// Xml_Attributes_To_Text: the element's name and ": ", then a paragraph per
// attribute, indented 2 x depth + 2, "name: value" and two blanks.
void Xml_Attributes_To_Text(std::string_view tag, int32_t depth, std::string& out) {
  if (Is_Declaration(tag)) return;
  if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
  const std::string_view name = Tag_Name(tag);
  Put_Text(out, name);
  out += ": ";
  size_t at = name.size();
  while (at < tag.size()) {
    while (at < tag.size() && static_cast<uint8_t>(tag[at]) <= 32) ++at;
    if (at >= tag.size() || tag[at] == '/') break;
    const size_t eq = tag.find('=', at);
    std::string_view attribute =
        tag.substr(at, eq == std::string_view::npos ? std::string_view::npos : eq - at);
    while (!attribute.empty() && static_cast<uint8_t>(attribute.back()) <= 32)
      attribute.remove_suffix(1);
    std::string_view value;
    if (eq == std::string_view::npos) {
      at = tag.size();
    } else {
      // The value is quoted with double quotes, or with single quotes when
      // one follows the "=" directly; without quotes it is empty.
      size_t q = eq + 1;
      while (q < tag.size() && static_cast<uint8_t>(tag[q]) <= 32) ++q;
      const char quote = (q < tag.size() && tag[q] == '\'') ? '\'' : '"';
      const size_t open = tag.find(quote, eq + 1);
      if (open == std::string_view::npos) {
        at = tag.size();
      } else {
        const size_t close = tag.find(quote, open + 1);
        value = tag.substr(
            open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
        at = close == std::string_view::npos ? tag.size() : close + 1;
      }
    }
    if (attribute.empty()) continue;
    out += '\x0e';
    Put_Indent(out, 2 * depth + 2);
    Put_Text(out, attribute);
    out += ": ";
    Put_Text(out, value);
    out += "  ";
  }
}

// Xml_Convert: the walk from the first element (the root of the walk) to its
// closing tag, in scan mode (records reported at the configured level) or
// converting (the text written to `out`).
template <class Source>
class XmlWalk {
 public:
  XmlWalk(Source& source, const TXmlRecordSettings& settings, std::string* out,
          const XmlRecordFound* found, int32_t* count)
      : src_(source), settings_(settings), out_(out), found_(found), count_(count) {}

  void Run() {
    if (settings_.level < 0) settings_.level = 1;
    const bool flag_before = Err_Flag();
    int32_t root_position = 0;
    do {
      if (!Read_Tag(false, root_position)) return;
    } while (Is_Declaration(tag_));
    root_ = std::string(Tag_Name(tag_));
    if (!root_.empty() && root_.back() == '/') root_.pop_back();
    if (out_) Xml_Attributes_To_Text(tag_, 0, *out_);
    // An empty root element is the whole record (walking on for its closing
    // tag would take in every record after it).
    const bool empty_root = !tag_.empty() && tag_.back() == '/';
    const std::string closing = "/" + root_;
    int32_t depth = 0;
    bool tag_since_root = false;
    bool normal_end = empty_root;
    while (!empty_root) {
      if (Tag_Name(tag_) == closing && tag_since_root) {
        normal_end = true;
        break;
      }
      // An interrupt (or an error) that arrives during the walk ends it; one
      // raised before it is the caller's.
      if ((Err_Flag() && !flag_before) || ended_ || Full()) break;
      // Character data up to the next tag.
      uint8_t b = 0;
      bool at_bracket = false;
      std::string text;
      while (src_.Next(b)) {
        if (b < 33 && text.empty()) continue;
        if (b == '<') {
          at_bracket = true;
          break;
        }
        Put_Data_Byte(text, b);
      }
      if (!at_bracket) ended_ = true;
      Trim_Trailing_Blanks(text);
      Character_Data(text);
      if (!out_ && settings_.level == 0 && depth == 0 && !tag_since_root) {
        Report(root_position);
        return;
      }
      int32_t position = 0;
      if (!at_bracket || !Read_Tag(true, position)) break;
      tag_since_root = true;
      if (Cdata()) continue;
      if (tag_.empty() || Is_Declaration(tag_)) continue;  // "<>" is no element
      if (tag_[0] == '/') {
        --depth;
        continue;
      }
      if (tag_.back() == '/') {
        if (out_) Element(depth + 1);
        continue;
      }
      ++depth;
      if (out_) Element(depth);
      if (!out_ && depth == settings_.level) Report(position);
    }
    if (out_ && normal_end) *out_ += '\x0e';
  }

  const ShortString& title() const { return title_; }

 private:
  // Xml_Read_Tag: false when the data ended before a "<". A comment runs to
  // "-->" and a CDATA section to "]]>", whatever they hold.
  bool Read_Tag(bool at_open_bracket, int32_t& position) {
    tag_.clear();
    uint8_t b = 0;
    if (!at_open_bracket) {
      do {
        if (!src_.Next(b)) {
          ended_ = true;
          return false;
        }
      } while (b != '<');
    }
    position = src_.Position();
    bool quoted = false, single = false, after_equals = false;
    while (src_.Next(b)) {
      if (tag_.starts_with("!--")) {
        if (b == '>' && tag_.size() >= 5 && tag_.ends_with("--")) return true;
      } else if (tag_.starts_with("![CDATA[")) {
        if (b == '>' && tag_.ends_with("]]")) return true;
      } else if (b == '"' && !single) {
        quoted = !quoted;
      } else if (b == '\'' && (single || (after_equals && !quoted))) {
        single = !single;
      } else if (b == '>' && !quoted && !single) {
        return true;
      }
      if (b == '=')
        after_equals = true;
      else if (b > 32)
        after_equals = false;
      if (tag_.size() < kOutputMax) tag_ += static_cast<char>(b);
    }
    ended_ = true;
    return true;
  }

  bool Cdata() {
    if (!tag_.starts_with("![CDATA[")) return false;
    std::string text = tag_.substr(8);
    if (text.ends_with("]]")) text.resize(text.size() - 2);
    std::string kept;
    for (char c : text) Put_Data_Byte(kept, static_cast<uint8_t>(c));
    Trim_Trailing_Blanks(kept);
    size_t lead = 0;
    while (lead < kept.size() && static_cast<uint8_t>(kept[lead]) <= 32) ++lead;
    Character_Data(std::string_view(kept).substr(lead));
    return true;
  }

  void Character_Data(std::string_view text) {
    if (!out_ || text.empty()) return;
    Put_Text(*out_, text);
    const std::string_view buffer = text.substr(0, kTextBufferMax);
    const bool title_tag = !settings_.title_element.empty() && !tag_.empty() &&
                           Upper(Tag_Name(tag_)) == settings_.title_element.view();
    if (title_.empty() || title_tag) {
      title_.clear();
      Put_Title(buffer.substr(0, kTitleMax));
    }
  }

  void Put_Title(std::string_view s) {
    std::string t;
    Put_Text(t, s);
    title_ = ShortString(t);
  }

  void Element(int32_t depth) {
    *out_ += '\x0e';
    Put_Indent(*out_, 2 * depth);
    Xml_Attributes_To_Text(tag_, depth, *out_);
  }

  void Report(int32_t position) {
    if (count_) ++*count_;
    Msg_Send_Busy();
    if (found_ && *found_) (*found_)(position);
  }

  bool Full() const { return out_ && out_->size() > kOutputMax; }

  Source& src_;
  TXmlRecordSettings settings_;
  std::string* out_;
  const XmlRecordFound* found_;
  int32_t* count_;
  std::string tag_;
  std::string root_;
  ShortString title_;
  bool ended_ = false;
};

// The charset the record's text is in: the XML declaration's, UTF-8 when
// there is none (the XML default; taken only when the text is sound UTF-8),
// nothing for 16-bit text (its low bytes are read, Latin-1 as it is).
std::string Source_Charset(std::string_view head) {
  if (head.size() >= 2 &&
      (static_cast<uint8_t>(head[0]) == 0xFF || static_cast<uint8_t>(head[0]) == 0xFE))
    return {};
  if (head.size() >= 2 && head[1] == '\0') return {};
  std::string_view h = head;
  if (h.starts_with("\xEF\xBB\xBF")) h.remove_prefix(3);
  if (!h.starts_with("<?xml")) return "utf-8?";
  const size_t end = h.find("?>");
  const std::string_view decl = h.substr(0, end);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return "utf-8?";
  size_t q = decl.find_first_of("\"'", at);
  if (q == std::string_view::npos) return "utf-8?";
  const size_t close = decl.find(decl[q], q + 1);
  if (close == std::string_view::npos) return "utf-8?";
  std::string name(decl.substr(q + 1, close - q - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string cp = std::to_string(Engine_Code_Page());
  if (name == "windows-" + cp || name == "cp" + cp || name == "us-ascii" || name == "ascii" ||
      !Charset_Is_Known(name))
    return {};
  return name;
}

std::string In_Engine_Code_Page(const std::string& charset, const std::string& text) {
  if (charset.empty()) return text;
  if (charset == "utf-8?" && !Charset_Is_Utf8(text)) return text;
  std::string out;
  Charset_Convert(charset == "utf-8?" ? "utf-8" : charset, text, &out);
  return out;
}

// The record's file and position in a record name: split at the last " (",
// so that a folder whose name holds "(" still names its file.
bool Split_Record_Name(std::string_view name, ShortString& file, int32_t& position) {
  const ShortString trimmed = Str_Trim(name);
  const std::string_view n = trimmed.view();
  if (n.empty() || n.back() != ')') return false;
  const size_t open = n.rfind(" (");
  if (open == std::string_view::npos) return false;
  const std::string_view digits = n.substr(open + 2, n.size() - open - 3);
  if (digits.empty() || digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  const int64_t p = std::stoll(std::string(digits));
  if (p > INT32_MAX) return false;
  position = static_cast<int32_t>(p);
  file = Str_Trim(n.substr(0, open));
  return !file.empty();
}

// Lets go of the file that Doc_Open_File opened; the image stays.
void Close_Record_File() {
  ReaderState& r = Rdr();
  if (r.file) {
    r.file->Close();
    delete r.file;
    r.file = nullptr;
  }
}

}  // namespace

TXmlRecordSettings Xml_Record_Settings(std::string_view ident) {
  TXmlRecordSettings s;
  const ShortString t = Str_Trim(ident);
  const std::string_view v = t.view();
  const size_t blank = v.find(' ');
  const std::string_view number = v.substr(0, blank);
  char* end = nullptr;
  const std::string n(number);
  const long level = n.empty() ? 1 : std::strtol(n.c_str(), &end, 10);
  s.level = (n.empty() || (end && *end) || level < 0 || level > INT32_MAX)
                ? 1
                : static_cast<int32_t>(level);
  if (blank != std::string_view::npos)
    s.title_element = ShortString(Upper(Str_Trim(v.substr(blank + 1)).view()));
  return s;
}

ShortString Xml_Record_Name(std::string_view path, int32_t position) {
  const std::string name = std::string(path) + " (" + std::to_string(position) + ")";
  return name.size() > ShortString::kMax ? ShortString() : ShortString(name);
}

void Xml_Scan_Records(const ShortString& path, int32_t& count, int32_t level,
                      const XmlRecordFound& found) {
  // The walk reads through the byte source of the current document: the
  // reader state is kept aside and put back, whatever happens.
  ReaderState& r = Rdr();
  const ReaderState saved = r;
  try {
    if (Doc_Open_File(path) == 0) {
      Rdr_Position(0);
      DocumentBytes bytes(0);
      TXmlRecordSettings settings;
      settings.level = level;
      XmlWalk<DocumentBytes>(bytes, settings, nullptr, &found, &count).Run();
    }
  } catch (const FatalError&) {
    Close_Record_File();
    r = saved;
    throw;
  } catch (...) {
  }
  Close_Record_File();
  r = saved;
}

bool Xml_Open_Record() {
  ReaderState& r = Rdr();
  MemImage_Set_Valid(r.image);
  ShortString file;
  int32_t position = 0;
  if (!Split_Record_Name(r.DocumentPath.view(), file, position)) return false;
  try {
    if (Doc_Open_File(file) != 0) return false;
    int32_t stamp = 0;
    Dos_Get_FTime(*r.file, &stamp);
    Rdr_Position(0);
    const std::string head(reinterpret_cast<const char*>(r.block), r.block_count);
    const std::string charset = Source_Charset(head);
    Rdr_Position(position);
    DocumentBytes bytes(position);
    std::string text;
    XmlWalk<DocumentBytes> walk(bytes, Xml_Record_Settings(r.ident.view()), &text, nullptr,
                                nullptr);
    walk.Run();
    Close_Record_File();
    MemImage_Append_String(r.image, In_Engine_Code_Page(charset, text));
    r.DocumentTitle =
        ShortString(In_Engine_Code_Page(charset, walk.title().str()).substr(0, kTitleMax));
    r.DocumentTimeStamp = stamp;
    MemImage_Set_Valid(r.image);
    r.AbsolutePosition = 0;
    return true;
  } catch (const FatalError&) {
    Close_Record_File();
    throw;
  } catch (...) {
    Close_Record_File();
    return false;
  }
}

XmlConverted Xml_Convert_Bytes(std::string_view bytes, std::string_view ident) {
  MemoryBytes source(bytes);
  XmlConverted out;
  XmlWalk<MemoryBytes> walk(source, Xml_Record_Settings(ident), &out.text, nullptr, nullptr);
  walk.Run();
  const std::string charset = Source_Charset(bytes.substr(0, kBlockBytes));
  out.text = In_Engine_Code_Page(charset, out.text);
  out.title = ShortString(In_Engine_Code_Page(charset, walk.title().str()).substr(0, kTitleMax));
  return out;
}

std::vector<int32_t> Xml_Record_Positions(std::string_view bytes, int32_t level) {
  MemoryBytes source(bytes);
  std::vector<int32_t> positions;
  const XmlRecordFound found = [&](int32_t p) { positions.push_back(p); };
  TXmlRecordSettings settings;
  settings.level = level;
  int32_t count = 0;
  XmlWalk<MemoryBytes>(source, settings, nullptr, &found, &count).Run();
  return positions;
}

}  // namespace kelm
