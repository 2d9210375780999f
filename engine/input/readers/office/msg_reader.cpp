#include "engine/input/readers/office/msg_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/input/byte_source.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/office/ole_compound_text.h"
#include "engine/input/readers/text/text_readers.h"

namespace kelm {

namespace {

// Property streams are named by a prefix ("__substg1.0_") and the tag:
// property identifier and type (001E: 8-bit string) in hexadecimal. Outlook
// writes its strings as type 001F (UTF-16LE) instead; each is read where the
// 8-bit one is missing.
constexpr std::string_view kTagClass = "001A001E";
constexpr std::string_view kTagSender = "0C1A001E";
constexpr std::string_view kTagTo = "0E04001E";
constexpr std::string_view kTagCc = "0E03001E";
constexpr std::string_view kTagBcc = "0E02001E";
constexpr std::string_view kTagSubject = "0037001E";
constexpr std::string_view kTagBody = "1000001E";
constexpr std::string_view kTagHtmlBody = "1013001E";
constexpr std::string_view kTagHtmlBinary = "10130102";  // the HTML body as bytes
constexpr std::string_view kString8 = "001E";
constexpr std::string_view kUnicode = "001F";
constexpr size_t kMaxElements = 100;
constexpr size_t kMaxPrefix = 30;
constexpr int16_t kMessageLineWidth = 92;

ShortString Tag_Name(const ShortString& prefix, std::string_view tag) {
  ShortString name = prefix;
  name += tag;
  return name;
}

// The Unicode form of an 8-bit string property's stream name; empty when the
// name is of no 8-bit string.
ShortString Unicode_Name(const ShortString& name) {
  if (!Str_Upper(name.view()).view().ends_with(kString8)) return {};
  ShortString wide(name.view().substr(0, name.size() - kString8.size()));
  wide += kUnicode;
  return wide;
}

// The code page of a storage's 8-bit strings: PR_MESSAGE_CODEPAGE, else
// PR_INTERNET_CPID, in its fixed-size property stream; 0 when it names
// neither. The stream is a header (32 bytes in a message's root storage, 24 in
// an attached message's, a recipient's or an attachment's: so the size tells)
// and entries of 16 bytes: tag, flags, value.
constexpr uint32_t kTagMessageCodePage = 0x3FFD0003;
constexpr uint32_t kTagInternetCodePage = 0x3FDE0003;
constexpr size_t kMaxPropertyEntries = 4096;

int String8_Code_Page(TStgStorage storage) {
  TStgStream s = nullptr;
  Stg_Open_Stream(storage, s, ShortString("__properties_version1.0"));
  if (!s) return 0;
  const OleBytes props = Ole_Read_Stream(s);
  Stg_Release(s);
  const uint64_t header = props.size() % 16 == 8 ? 24 : 32;
  uint32_t message = 0, internet = 0;
  for (uint64_t at = header, n = 0; at + 16 <= props.size() && n < kMaxPropertyEntries; at += 16, ++n) {
    const uint32_t tag = props.U32(at);
    if (tag == kTagMessageCodePage) message = props.U32(at + 8);
    if (tag == kTagInternetCodePage) internet = props.U32(at + 8);
  }
  const uint32_t cp = message ? message : internet;
  return cp > 0 && cp < 65536 ? static_cast<int>(cp) : 0;
}

// An 8-bit string in the engine's code page: from the code page the storage
// names (65001: UTF-8), as it stands when it names none or one no 8-bit
// string is in (1200 and 1201, UTF-16).
std::string From_String8(TStgStorage storage, std::string text) {
  const int cp = String8_Code_Page(storage);
  if (cp == 0 || cp == 1200 || cp == 1201) return text;
  const std::string charset = cp == 65001 ? "UTF-8" : Charset_Code_Page_Name(cp);
  std::string out;
  if (!Charset_Convert(charset, text, &out)) return text;
  return out;
}

// UTF-16LE text in the engine's code page, up to its first NUL character.
std::string From_Utf16(std::string_view bytes) {
  size_t n = 0;
  while (n + 1 < bytes.size() && (bytes[n] != '\0' || bytes[n + 1] != '\0')) n += 2;
  std::string out;
  Charset_Convert("UTF-16LE", bytes.substr(0, n), &out);
  return out;
}

// A string property's whole text: the 8-bit stream, else the Unicode one
// converted; `found` tells whether either exists.
std::string Read_Text_Property(TStgStorage storage, const ShortString& name, bool* found) {
  TStgStream s = nullptr;
  Stg_Open_Stream(storage, s, name);
  if (s) {
    *found = true;
    std::string text = Ole_Read_Stream(s).str();
    Stg_Release(s);
    return From_String8(storage, std::move(text));
  }
  const ShortString wide = Unicode_Name(name);
  if (!wide.empty()) Stg_Open_Stream(storage, s, wide);
  *found = s != nullptr;
  if (!s) return {};
  const std::string text = From_Utf16(Ole_Read_Stream(s).str());
  Stg_Release(s);
  return text;
}

// A header line's value: the whole property (the To line of a long list
// runs to thousands of characters), up to its first NUL.
std::string Read_Header_Value(TStgStorage storage, const ShortString& name) {
  bool found = false;
  std::string text = Read_Text_Property(storage, name, &found);
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

// Where the class stream ends the name of an element: its length, else 0.
size_t Class_Tag_Length(const ShortString& upper) {
  for (std::string_view tag : {std::string_view("001A001E"), std::string_view("001A001F")})
    if (upper.size() >= tag.size() && upper.view().ends_with(tag)) return tag.size();
  return 0;
}

// The plain body's line ends: CR is a filler, LF a line end, and an LF
// after an LF (with only CRs between) a paragraph end.
void Append_Plain_Body(TMemoryImageOfDocument& image, std::string body) {
  const size_t stop = body.find('\x1A');
  bool after_lf = false;
  for (size_t i = 0; i < body.size() && i < stop; ++i) {
    char& c = body[i];
    if (c == 13) {
      c = kRcFiller;
    } else if (c == 10) {
      c = after_lf ? kRcParaEnd : kRcLineEnd;
      after_lf = true;
    } else {
      after_lf = false;
    }
  }
  MemImage_Append_String(image, body);
}

// The HTML body through the HTML reader, with the byte source on its stream.
void Append_Html_Body(TStgStream html) {
  ReaderState& r = Rdr();
  const ReaderState saved = r;
  r.ole_stream = html;
  r.file = nullptr;
  r.converted = nullptr;
  r.block_size = kBlockBytes;
  r.block_count = kBlockBytes;
  r.block_index = kBlockBytes + 1;
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  Rdr_Position(0);
  // The reader takes at least one byte for every code it gives.
  const uint64_t limit = 2 * Stg_Stream_Size(html) + 16;
  std::string text;
  for (uint64_t i = 0; i < limit; ++i) {
    Html_Next_Char();
    if (r.CurrentChar == kRcEnd) break;
    if (r.CurrentChar != 0) text += static_cast<char>(r.CurrentChar);
  }
  TMemoryImageOfDocument image = r.image;
  r = saved;
  r.image = image;
  MemImage_Append_String(r.image, text);
}

// The HTML body, as 8-bit text or as bytes (what Outlook writes); false when
// the message has neither.
bool Append_Any_Html_Body(TStgStorage storage, const ShortString& prefix) {
  for (std::string_view tag : {kTagHtmlBody, kTagHtmlBinary}) {
    TStgStream html = nullptr;
    Stg_Open_Stream(storage, html, Tag_Name(prefix, tag));
    if (!html) continue;
    Append_Html_Body(html);
    Stg_Release(html);
    return true;
  }
  return false;
}

}  // namespace

ShortString Msg_Read_String_Stream(TStgStorage storage, const ShortString& name) {
  TStgStream s = nullptr;
  Stg_Open_Stream(storage, s, name);
  if (s) {
    char buffer[255];
    uint32_t got = 0;
    Stg_Stream_Read(s, buffer, sizeof buffer, got);
    Stg_Release(s);
    std::string_view v(buffer, got);
    const std::string text = From_String8(storage, std::string(v.substr(0, v.find('\0'))));
    return Charset_Cut_Short(text, Engine_Code_Page());
  }
  const ShortString wide = Unicode_Name(name);
  if (wide.empty()) return {};
  Stg_Open_Stream(storage, s, wide);
  if (!s) return {};
  // 255 characters of text take at most twice as many bytes.
  char buffer[2 * ShortString::kMax];
  uint32_t got = 0;
  Stg_Stream_Read(s, buffer, sizeof buffer, got);
  Stg_Release(s);
  return Charset_Cut_Short(From_Utf16(std::string_view(buffer, got)), Engine_Code_Page());
}

bool Msgfile_Convert(TStgStorage storage) {
  ReaderState& r = Rdr();
  std::vector<TStgElement> elements;
  Stg_Enum_Elements(storage, elements, kMaxElements);
  ShortString prefix;
  bool found = false;
  for (const TStgElement& e : elements) {
    const size_t tag = Class_Tag_Length(Str_Upper(e.name.view()));
    if (tag != 0) {
      prefix = ShortString(e.name.view().substr(0, std::min(e.name.size() - tag, kMaxPrefix)));
      found = true;
      break;
    }
  }
  if (!found) return false;
  const ShortString message_class = Str_Upper(Msg_Read_String_Stream(storage, Tag_Name(prefix, kTagClass)).view());
  if (!message_class.view().starts_with("IPM.NOTE")) return false;

  MemImage_Reset(r.image);
  MemImage_Set_Valid(r.image);
  TMemoryImageOfDocument& im = r.image;
  const auto line = [&](std::string_view label, std::string_view tag, TReaderCode end, bool always) {
    const std::string value = Read_Header_Value(storage, Tag_Name(prefix, tag));
    if (!always && value.empty()) return;
    MemImage_Append_String(im, label);
    MemImage_Append_String(im, value);
    MemImage_Push_Byte(im, end);
  };
  // From, To, CC and Subject are paragraphs 1 to 4 on every mail road, so
  // that a field search names its header by number.
  line("From: ", kTagSender, kRcParaEnd, true);
  line("To: ", kTagTo, kRcParaEnd, true);
  line("CC: ", kTagCc, kRcParaEnd, true);
  line("Subject: ", kTagSubject, kRcParaEnd, true);
  line("BCC: ", kTagBcc, kRcParaEnd, false);
  MemImage_Push_Byte(im, kRcParaEnd);

  bool has_body = false;
  std::string body = Read_Text_Property(storage, Tag_Name(prefix, kTagBody), &has_body);
  if (has_body) Append_Plain_Body(im, std::move(body));
  else Append_Any_Html_Body(storage, prefix);
  MemImage_Push_Byte(r.image, kRcEnd);
  r.LineWidth = kMessageLineWidth;
  r.DocumentSize = r.image.length;
  return true;
}

bool Msgfile_Open_Step() {
  ReaderState& r = Rdr();
  TStgStorage storage = r.ole_sub_storage ? r.ole_sub_storage : r.ole_storage;
  return storage && Msgfile_Convert(storage);
}

}  // namespace kelm
