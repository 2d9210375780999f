#include "engine/input/readers/office/excel_reader.h"

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_page_casing.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/office/ole_compound_text.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

// BIFF records: 16-bit type, 16-bit length, then the data.
constexpr uint64_t kRecordHeader = 4;
constexpr uint16_t kRecBof = 2057;
constexpr uint16_t kRecHeader = 20;
constexpr uint16_t kRecFooter = 21;
constexpr uint16_t kRecCodePage = 66;
constexpr uint16_t kRecSheetName = 133;
constexpr uint16_t kRecRichString = 214;
constexpr uint16_t kRecLabel = 516;
constexpr uint16_t kRecStringResult = 519;
constexpr uint16_t kRecSharedStrings = 252;
constexpr uint16_t kRecSeriesText = 4109;
constexpr uint16_t kRecContinue = 60;
// BOF versions from this one on store strings with an option byte.
constexpr uint16_t kBiff8 = 0x600;
constexpr size_t kCellPad = 20;

struct Biff {
  const OleBytes& in;
  uint64_t pos = 0;      // the next byte to read
  uint64_t rec_end = 0;  // the end of the current record's data
  bool option_form = false;
  CharsetConverter wide{"UTF-16LE"};
  // 8-bit characters: Latin-1 in the option form (BIFF8), else in the code
  // page of the workbook's CODEPAGE record (Windows-1252 until one is read).
  std::unique_ptr<CharsetConverter> narrow = std::make_unique<CharsetConverter>(Charset_Code_Page_Name(kCp1252));
  std::string narrow_pending;
  std::string out;

  explicit Biff(const OleBytes& bytes) : in(bytes) {}

  uint64_t Data_End() const { return std::min(rec_end, in.size()); }
  bool Left() const { return pos < Data_End(); }

  // Moves into the next record, which must continue the current one; a
  // record of any other type is passed over whole and ends the string.
  bool Continue() {
    for (;;) {
      if (rec_end + kRecordHeader > in.size()) {
        pos = rec_end = in.size();
        return false;
      }
      const uint16_t type = in.U16(rec_end);
      const uint64_t length = in.U16(rec_end + 2);
      pos = rec_end + kRecordHeader;
      rec_end = pos + length;
      if (type != kRecContinue) {
        pos = rec_end;
        return false;
      }
      if (length > 0) return true;
    }
  }
  bool Byte(uint8_t& b) {
    if (!Left() && !Continue()) return false;
    b = in.U8(pos++);
    return true;
  }
  bool Word(uint16_t& w) {
    uint8_t lo = 0, hi = 0;
    if (!Byte(lo) || !Byte(hi)) return false;
    w = static_cast<uint16_t>(lo | (hi << 8));
    return true;
  }
  bool Long(uint32_t& v) {
    uint16_t lo = 0, hi = 0;
    if (!Word(lo) || !Word(hi)) return false;
    v = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
  }
  bool Skip(uint64_t n) {
    while (n > 0) {
      if (!Left() && !Continue()) return false;
      const uint64_t step = std::min(n, Data_End() - pos);
      pos += step;
      n -= step;
    }
    return true;
  }
  // Skips within the current record only (fixed fields before a string).
  void Skip_Here(uint64_t n) { pos = std::min(pos + n, Data_End()); }

  void Put_Wide(uint16_t v) {
    Flush_Narrow();
    if (v < 0x80) {
      out += static_cast<char>(v);
      return;
    }
    const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    std::string ansi;
    wide.Convert(std::string_view(bytes, 2), &ansi);
    out += ansi.empty() ? std::string("?") : ansi;
  }
  // 8-bit characters wait for the end of their run, so that the two bytes
  // of a double-byte character are converted together.
  void Put_Narrow(uint8_t b) {
    if (b < 0x80 && narrow_pending.empty()) {
      out += static_cast<char>(b);
      return;
    }
    narrow_pending += static_cast<char>(b);
  }
  void Flush_Narrow() {
    if (narrow_pending.empty()) return;
    narrow->Convert(narrow_pending, &out);
    narrow_pending.clear();
  }
  void Set_Code_Page(uint16_t cp) {
    // 1200 (UTF-16) is the option form's own mark; 32769 is Windows-1252.
    if (cp == 0 || cp == 1200 || cp == 32769) return;
    auto conv = std::make_unique<CharsetConverter>(cp == 367 ? "US-ASCII" : cp == 32768 ? "MACINTOSH" : Charset_Code_Page_Name(cp));
    if (conv->ok()) narrow = std::move(conv);
  }

  // One string: its character count (`length_size` bytes), in the option
  // form its option byte with rich-text runs and extra data, then its
  // characters, each record boundary bringing a new option byte. False when
  // the string was cut by a record that does not continue it.
  bool Read_String(int length_size, bool option_byte, bool in_list) {
    // A record of one string that has no bytes left holds an empty one
    // (an empty header): only a list of strings goes on in the next record.
    if (!in_list && !Left()) return true;
    uint16_t count = 0;
    if (length_size == 2) {
      if (!Word(count)) return false;
    } else {
      uint8_t c = 0;
      if (!Byte(c)) return false;
      count = c;
    }
    uint8_t option = 0;
    uint16_t runs = 0;
    uint32_t extra = 0;
    if (option_byte) {
      if (!Byte(option)) return false;
      if ((option & 8) && !Word(runs)) return false;
      if ((option & 4) && !Long(extra)) return false;
      if (extra > in.size()) extra = 0;
    }
    bool sixteen = option_byte && (option & 1);
    for (uint16_t i = 0; i < count; ++i) {
      if (!Left()) {
        if (!Continue()) return false;
        if (option_byte) {
          uint8_t o = 0;
          if (!Byte(o)) return false;
          sixteen = o & 1;
        }
      }
      if (sixteen) {
        uint16_t v = 0;
        if (!Word(v)) return false;
        Put_Wide(v);
      } else {
        uint8_t b = 0;
        if (!Byte(b)) return false;
        Put_Narrow(b);
      }
    }
    Flush_Narrow();
    return Skip(4 * uint64_t{runs} + extra);
  }

  // A string appended with the codes the record type wants; `min_length`:
  // taken only when longer; `pad`: cell text padded to 20.
  bool Take_String(int length_size, bool option_byte, size_t min_length, bool para_before, bool pad,
                   bool in_list = false) {
    const size_t start = out.size();
    if (para_before) out += static_cast<char>(kRcParaEnd);
    const size_t text = out.size();
    const bool whole = Read_String(length_size, option_byte, in_list);
    Flush_Narrow();  // a string cut short
    const size_t n = out.size() - text;
    if (n <= min_length) {
      out.resize(start);
      return whole;
    }
    if (pad && n < kCellPad) out.append(kCellPad - n, ' ');
    if (!para_before) out += static_cast<char>(kRcParaEnd);
    return whole;
  }

  void Record(uint16_t type, bool& seen_bof) {
    switch (type) {
      case kRecBof: {
        if (!seen_bof) option_form = in.U16(pos) >= kBiff8 && Data_End() >= pos + 2;
        seen_bof = true;
        break;
      }
      case kRecHeader:
      case kRecFooter:
        // In the option form the header and footer carry a 16-bit count.
        Take_String(option_form ? 2 : 1, option_form, 7, false, false);
        break;
      case kRecCodePage: {
        uint16_t cp = 0;
        if (!option_form && Word(cp)) Set_Code_Page(cp);
        break;
      }
      case kRecSheetName:
        Skip_Here(6);
        Take_String(1, option_form, 8, false, false);
        break;
      case kRecRichString:
      case kRecLabel: {
        Skip_Here(6);
        if (!Take_String(2, option_form, 0, true, true)) break;
        if (type == kRecRichString) {
          uint8_t runs = 0;
          if (Byte(runs)) Skip(2 * uint64_t{runs});
        }
        break;
      }
      case kRecStringResult:
        Take_String(2, option_form, 0, false, true);
        break;
      case kRecSharedStrings: {
        Skip_Here(4);
        uint32_t count = 0;
        if (!Long(count)) break;
        // Each string takes at least two bytes: a count beyond what is left
        // is damage.
        for (uint32_t i = 0; i < count && pos < in.size(); ++i)
          if (!Take_String(2, option_form, 0, false, false, true)) break;
        break;
      }
      case kRecSeriesText:
        Skip_Here(2);
        Take_String(1, option_form, 0, false, false);
        break;
      default:
        break;
    }
  }

  void Convert() {
    bool seen_bof = false;
    rec_end = 0;
    while (rec_end + kRecordHeader <= in.size()) {
      const uint16_t type = in.U16(rec_end);
      const uint64_t length = in.U16(rec_end + 2);
      pos = rec_end + kRecordHeader;
      rec_end = pos + length;
      Record(type, seen_bof);
    }
  }
};

}  // namespace

std::string Exc_Convert_Bytes(std::string_view stream) {
  const OleBytes bytes{std::string(stream)};
  Biff b(bytes);
  b.Convert();
  return std::move(b.out);
}

bool Exc_Convert() {
  ReaderState& r = Rdr();
  // A workbook that is no compound file is its records from the start.
  const OleBytes bytes = r.ole_stream ? Ole_Read_Stream(r.ole_stream) : r.file ? Ole_Read_File(*r.file) : OleBytes();
  Biff b(bytes);
  b.Convert();
  MemImage_Reset(r.image);
  MemImage_Append_String(r.image, b.out);
  MemImage_Set_Valid(r.image);
  r.AbsolutePosition = 0;
  return true;
}

}  // namespace kelm
