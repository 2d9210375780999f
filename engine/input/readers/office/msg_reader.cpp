#include "engine/input/readers/office/msg_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/input/byte_source.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/office/ole_compound_text.h"
#include "engine/input/readers/text/text_readers.h"

namespace kelm {

namespace {

// Property streams are named by a prefix ("__substg1.0_") and the tag:
// property identifier and type (001E: 8-bit string) in hexadecimal.
constexpr std::string_view kTagClass = "001A001E";
constexpr std::string_view kTagSender = "0C1A001E";
constexpr std::string_view kTagTo = "0E04001E";
constexpr std::string_view kTagCc = "0E03001E";
constexpr std::string_view kTagBcc = "0E02001E";
constexpr std::string_view kTagSubject = "0037001E";
constexpr std::string_view kTagBody = "1000001E";
constexpr std::string_view kTagHtmlBody = "1013001E";
constexpr size_t kMaxElements = 100;
constexpr size_t kMaxPrefix = 30;
constexpr int16_t kMessageLineWidth = 92;

ShortString Tag_Name(const ShortString& prefix, std::string_view tag) {
  ShortString name = prefix;
  name += tag;
  return name;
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

}  // namespace

ShortString Msg_Read_String_Stream(TStgStorage storage, const ShortString& name) {
  TStgStream s = nullptr;
  Stg_Open_Stream(storage, s, name);
  if (!s) return {};
  char buffer[255];
  uint32_t got = 0;
  Stg_Stream_Read(s, buffer, sizeof buffer, got);
  Stg_Release(s);
  std::string_view v(buffer, got);
  return ShortString(v.substr(0, v.find('\0')));
}

bool Msgfile_Convert(TStgStorage storage) {
  ReaderState& r = Rdr();
  std::vector<TStgElement> elements;
  Stg_Enum_Elements(storage, elements, kMaxElements);
  ShortString prefix;
  bool found = false;
  for (const TStgElement& e : elements) {
    const ShortString upper = Str_Upper(e.name.view());
    if (upper.size() >= kTagClass.size() && upper.view().ends_with(kTagClass)) {
      prefix = ShortString(e.name.view().substr(0, std::min(e.name.size() - kTagClass.size(), kMaxPrefix)));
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
    const ShortString value = Msg_Read_String_Stream(storage, Tag_Name(prefix, tag));
    if (!always && value.empty()) return;
    MemImage_Append_String(im, label);
    MemImage_Append_Short(im, value);
    MemImage_Push_Byte(im, end);
  };
  line("From: ", kTagSender, kRcParaEnd, true);
  line("To: ", kTagTo, kRcParaEnd, true);
  line("CC: ", kTagCc, kRcLineEnd, false);
  line("BCC: ", kTagBcc, kRcLineEnd, false);
  line("Subject: ", kTagSubject, kRcParaEnd, true);
  MemImage_Push_Byte(im, kRcParaEnd);

  TStgStream body = nullptr;
  Stg_Open_Stream(storage, body, Tag_Name(prefix, kTagBody));
  if (body) {
    Append_Plain_Body(im, Ole_Read_Stream(body).str());
    Stg_Release(body);
  } else {
    TStgStream html = nullptr;
    Stg_Open_Stream(storage, html, Tag_Name(prefix, kTagHtmlBody));
    if (html) Append_Html_Body(html);
    Stg_Release(html);
  }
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
