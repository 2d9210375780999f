#include "engine/input/readers/office/winword_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_page_casing.h"
#include "engine/core/files/storage.h"
#include "engine/input/input_settings.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/office/ole_compound_text.h"
#include "engine/input/readers/office/ole_property_sets.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

// File-information block (little-endian, offsets from the start of the main
// stream or file).
constexpr size_t kFibIdent = 0;
constexpr size_t kFibFlags = 11;        // bit 0 encrypted, bit 1 "1Table"
constexpr size_t kFibTextStart = 0x18;
// Character counts of the stories, in the order their text follows one
// another: main text, footnotes, headers, then (versions 6 and 97) macros,
// comments, endnotes, text boxes and header text boxes.
constexpr size_t kFibCounts = 0x34;     // versions 2 and 6
constexpr size_t kFibCounts97 = 0x4C;   // the version 97 layout
constexpr int kStories2 = 3;
constexpr int kStories = 8;
constexpr size_t kFibPages2 = 0x82;     // version 2: page descriptors, position and length
constexpr size_t kFibPieces2 = 0x11E;   // piece-table position (32) and length (16)
constexpr size_t kFibPieces6 = 0x160;
constexpr size_t kFibPieces97 = 0x1A2;  // in the table stream
constexpr size_t kFibBytes = 0x1A8;

constexpr uint16_t kIdent2 = 0xA5DB;
constexpr uint16_t kIdent97 = 0xA5EC;
constexpr uint16_t kIdent6[] = {0xA5DC, 0x8098, 0x8099, 0xA698, 0xA699};
constexpr int kMaxPages = 640;

constexpr uint8_t kFieldBegin = 19, kFieldSeparator = 20, kFieldEnd = 21;

struct Word {
  OleBytes main;     // "WordDocument", or the whole version 2 file
  OleBytes table;    // "0Table" or "1Table"; empty for versions 2 and 6
  uint16_t ident = 0;
  int layout = 0;    // 0 version 2, 2 later
  uint32_t text_start = 0;
  uint64_t text_length = 0;
  uint64_t piece_position = 0;  // 0x10000000 and on: in the table stream
  uint32_t piece_length = 0;
  std::vector<uint32_t> pages;  // character counts at which pages begin (version 2)
  bool in_field = false;
  std::string out;
  CharsetConverter* wide = nullptr;
  // The 8-bit text of a version 8 file (compressed pieces, and characters
  // below 256) is Windows-1252, whatever the engine's code page.
  CharsetConverter* latin = nullptr;

  uint8_t Byte(uint64_t at) const {
    return at >= 0x10000000 ? table.U8(at - 0x10000000) : main.U8(at);
  }
  uint16_t Word16(uint64_t at) const { return static_cast<uint16_t>(Byte(at) | (Byte(at + 1) << 8)); }
  uint32_t Long(uint64_t at) const { return Word16(at) | (static_cast<uint32_t>(Word16(at + 2)) << 16); }
  bool Double_Byte() const { return ident == 0x8098 || ident == 0x8099; }

  // One character through the character map into the text.
  void Put(uint8_t c) {
    uint8_t code = c;
    switch (c) {
      case 7: case 13: code = kRcParaEnd; break;
      case 9: code = kRcTab; break;
      case 11: code = kRcLineEnd; break;
      case 12: code = layout == 0 ? kRcPage : kRcLineEnd; break;
      case 14: code = kRcTab; break;
      case kFieldBegin: in_field = true; return;
      case kFieldSeparator: in_field = false; return;
      case kFieldEnd: in_field = false; code = ' '; break;
      case 25: code = '\''; break;
      case 30: code = '-'; break;
      case 150: case 151: case 160: code = ' '; break;
      default:
        if (c < 32) return;
    }
    if (in_field) return;
    if (code >= 0x80 && latin) {
      const char ch = static_cast<char>(code);
      latin->Convert(std::string_view(&ch, 1), &out);
    } else {
      out += static_cast<char>(code);
    }
  }
  void Put_Wide(uint16_t v) {
    if (v == 0x2550 || v == 0x2013) return Put('-');
    if (v <= 255) return Put(static_cast<uint8_t>(v));
    if (Double_Byte()) {
      if (!in_field) {
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v & 0xFF);
      }
      return;
    }
    std::string ansi;
    const char16_t ch = static_cast<char16_t>(v);
    wide->Convert(std::string_view(reinterpret_cast<const char*>(&ch), 2), &ansi);
    if (!in_field) out += ansi.substr(0, 20);
  }
};

bool Read_Pieces(Word& w) {
  uint64_t at = w.piece_position;
  const uint64_t end = w.piece_position + w.piece_length;
  uint32_t length = 0;
  for (;;) {
    if (at >= end) return false;
    const uint8_t kind = w.Byte(at);
    if (kind == 1) {
      at += uint64_t{w.Word16(at + 1)} + 3;
    } else if (kind == 2) {
      length = w.Word16(at + 1);
      break;
    } else {
      return false;
    }
  }
  if (length < 4 || (length - 4) % 12 != 0) return false;
  const uint32_t count = (length - 4) / 12;
  const uint64_t table = at + 1 + (w.layout == 2 ? 4 : 2);
  const uint64_t descriptors = table + 4 * (uint64_t{count} + 1);
  // The characters of all pieces never pass the block's text length: a
  // damaged table cannot grow the image beyond the document.
  uint64_t left = w.text_length;
  for (uint32_t i = 0; i < count && left > 0; ++i) {
    const uint32_t from = w.Long(table + 4 * uint64_t{i});
    const uint32_t to = w.Long(table + 4 * (uint64_t{i} + 1));
    const uint64_t chars = std::min<uint64_t>(to > from ? to - from : 0, left);
    left -= chars;
    const uint32_t fc = w.Long(descriptors + 8 * uint64_t{i} + 2);
    const bool compressed = fc & 0x40000000u;
    const uint64_t position = compressed ? (fc & 0x3FFFFFFFu) / 2 : fc;
    const bool wide = !compressed && !w.table.empty();
    const bool widened = w.ident == 0xA698 || w.ident == 0x8098;
    for (uint64_t k = 0; k < chars; ++k) {
      if (wide || widened) {
        if (position + 2 * k + 1 >= w.main.size()) break;
        w.Put_Wide(w.Word16(position + 2 * k));
      } else {
        if (position + k >= w.main.size()) break;
        w.Put(w.Byte(position + k));
      }
    }
  }
  return true;
}

void Read_Double_Byte(Word& w) {
  for (uint64_t k = 0; k < w.text_length && w.text_start + 2 * k + 1 < w.main.size(); ++k) {
    const uint16_t v = w.Word16(w.text_start + 2 * k);
    if (v > 255) {
      if (!w.in_field) {
        w.out += static_cast<char>(v >> 8);
        w.out += static_cast<char>(v & 0xFF);
      }
    } else {
      w.Put(static_cast<uint8_t>(v));
    }
  }
}

void Read_In_Place(Word& w) {
  size_t page = 0;
  for (uint64_t k = 0; k < w.text_length && w.text_start + k < w.main.size(); ++k) {
    uint8_t c = w.main.U8(w.text_start + k);
    const uint64_t counter = k + 1;
    if (w.layout == 0) {
      while (page < w.pages.size() && w.pages[page] < counter) ++page;
      if (page < w.pages.size() && w.pages[page] == counter) c = 12;
    }
    w.Put(c);
  }
}

}  // namespace

bool Winword_Check_Fib() {
  ReaderState& r = Rdr();
  r.Format = kFmtWinWord;
  Word w;
  TStgStorage storage = r.ole_sub_storage ? r.ole_sub_storage : r.ole_storage;
  if (r.ole_stream) {
    w.main = Ole_Read_Stream(r.ole_stream);
  } else if (r.file) {
    w.main = Ole_Read_File(*r.file);
  }
  if (w.main.size() < kFibPages2 + 6) return false;
  if (w.main.U8(kFibFlags) & 1) return false;
  w.ident = w.main.U16(kFibIdent);
  uint64_t pages_at = 0;
  int page_count = 0;
  size_t counts = kFibCounts;
  if (w.ident == kIdent2) {
    w.layout = 0;
    w.piece_position = w.main.U32(kFibPieces2);
    w.piece_length = w.main.U16(kFibPieces2 + 4);
    pages_at = w.main.U32(kFibPages2);
    const int length = w.main.U16(kFibPages2 + 4);
    if (length != 0) page_count = std::max(0, (length - 4) / 14 - 1);
  } else if (std::find(std::begin(kIdent6), std::end(kIdent6), w.ident) != std::end(kIdent6)) {
    w.layout = 2;
    w.piece_position = w.main.U32(kFibPieces6);
    w.piece_length = w.main.U16(kFibPieces6 + 4);
  } else if (w.ident == kIdent97) {
    if (w.main.size() < kFibBytes) return false;
    w.layout = 2;
    w.piece_position = uint64_t{w.main.U32(kFibPieces97)} + 0x10000000u;
    w.piece_length = w.main.U16(kFibPieces97 + 4);
    counts = kFibCounts97;
    TStgStream zero = nullptr, one = nullptr;
    Stg_Open_Stream(storage, zero, "0Table");
    Stg_Open_Stream(storage, one, "1Table");
    if (!zero && !one) return false;
    TStgStream chosen = (one && (!zero || (w.main.U8(kFibFlags) & 2))) ? one : zero;
    w.table = Ole_Read_Stream(chosen);
    Stg_Release(zero);
    Stg_Release(one);
  } else {
    return false;
  }
  page_count = std::min(page_count, kMaxPages);
  const int stories = w.layout == 0 ? kStories2 : kStories;
  for (int i = 0; i < stories; ++i) w.text_length += w.main.U32(counts + 4 * static_cast<size_t>(i));
  w.text_start = w.main.U32(kFibTextStart);
  for (int i = 1; i <= page_count; ++i) w.pages.push_back(w.main.U32(pages_at + 4 * static_cast<uint64_t>(i)));

  std::string summary;
  const bool collect = Input_Settings().document_properties;
  if (storage && (collect || Input_Meta_Titles())) Ole2_Read_Summary(storage, collect, Input_Meta_Titles(), summary);
  for (char c : summary)
    if (c != '\n') w.out += c;

  CharsetConverter wide("UTF-16LE");
  w.wide = &wide;
  CharsetConverter latin(Charset_Code_Page_Name(kCp1252));
  if (w.layout == 2) w.latin = &latin;
  if (w.piece_length != 0) {
    if (!Read_Pieces(w)) return false;
  } else if (w.Double_Byte()) {
    Read_Double_Byte(w);
  } else {
    Read_In_Place(w);
  }
  MemImage_Reset(r.image);
  MemImage_Append_String(r.image, w.out);
  MemImage_Set_Valid(r.image);
  r.ReaderProc = MemImage_Next_Char;
  r.DocumentSize = r.image.length;
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  return true;
}

}  // namespace kelm
