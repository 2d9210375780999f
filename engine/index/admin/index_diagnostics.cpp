/*
 * Carries out the SUPPORT sub-commands, which print the inner state of an index or change its
 * update flag. Sup_Command hands words 2 to 4 to Sup_Dispatch, which picks a function by exact
 * comparison; most of these open the index, send their findings line by line and close it again.
 * Walks over word chains share ForEachChainBlock, which reads through Read_Chain_Block and so goes
 * on past blocks that cannot be read. The engine's error flag connects the parts: loops poll it
 * through Stopped, and Recover clears it where a failure is a finding and not the end of the
 * command.
 */
#include "engine/index/admin/index_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/dos_date.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/config/index_config.h"
#include "engine/core/files/paths.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/locale_date.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/command_words.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/admin/index_diagnostics_internal.h"
#include "engine/index/database/document_record.h"
#include "engine/index/database/ocr_dictionary.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/update/transaction_run.h"
#include "engine/index/scan/update_scanner.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/input/format_detect.h"
#include "platform/fs/file.h"

namespace kelm {
namespace sup {

// ---- shared helpers ----

bool Open_Index(bool check_sizes) {
  if (check_sizes) Db_Open(false, kShareReaders);
  else Db_Open_For_Diagnosis();
  // Callers return at once on false without calling Close_Index, so whatever a failed open left
  // behind has to be closed here.
  if (Err_Flag()) {
    Db_Close();
    return false;
  }
  return true;
}

void Close_Index() {
  // The close runs after an interrupt too; its own failures must not hide
  // the first error.
  Db_Close();
}

bool Stopped() { return Err_Flag(); }

// Clears only the flag and tells whether it was set. Use it where a failed read should be reported
// or skipped; elsewhere the flag must stay set so that the loops stop and the caller learns of the
// error.
bool Recover() {
  if (!Err_Flag()) return false;
  Err_Set_Flag(false);
  return true;
}

std::string Num(int64_t n) { return std::to_string(n); }

// Pads on the left and never cuts: "42" at width 6 gets four blanks, while a text longer than the
// width comes back whole.
std::string Right(std::string_view s, size_t width) {
  std::string r;
  if (s.size() < width) r.assign(width - s.size(), ' ');
  r += s;
  return r;
}

std::string Zero_Fill(int64_t n, int width) { return std::string(Str_From_Int_Width(n, width, true).view()); }

std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

std::string Stamp_Text(int32_t stamp) {
  const TDosDateTime t = Dos_Unpack_Time(stamp);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u/%02u/%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

// Reads three things from the picture: the zeros directly after the dot give the decimals, a comma
// before the dot asks for grouping, and a percent sign is appended without multiplying the value.
// With "#,##0.00", 1234567.891 becomes 1,234,567.89 where the number format uses those separators.
std::string Picture(double value, std::string_view picture) {
  const size_t dot = picture.find('.');
  int decimals = 0;
  if (dot != std::string_view::npos)
    for (size_t i = dot + 1; i < picture.size() && picture[i] == '0'; ++i) ++decimals;
  const bool groups = picture.substr(0, dot).find(',') != std::string_view::npos;
  const bool percent = picture.find('%') != std::string_view::npos;
  // Infinity and not-a-number have no digits to group, so they are shown as 0.
  if (!std::isfinite(value)) value = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string digits(buf);
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  const size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string frac = point == std::string::npos ? "" : digits.substr(point + 1);
  const NumberFormat& nf = Num_Format();
  if (groups && nf.thousands_separator) {
    std::string g;
    for (size_t i = 0; i < whole.size(); ++i) {
      // A separator goes where the digits still to come are a multiple of three: in 1234567 that
      // is before the 2 (six left) and before the 5 (three left).
      if (i > 0 && (whole.size() - i) % 3 == 0) g += nf.thousands_separator;
      g += whole[i];
    }
    whole = g;
  }
  // The sign is judged after rounding: -0.004 with two decimals arrives here as "-0.00" and leaves
  // as "0.00".
  if (sign == "-" && whole.find_first_not_of("0,.") == std::string::npos &&
      frac.find_first_not_of('0') == std::string::npos)
    sign.clear();  // no "-0"
  std::string out = sign + whole;
  if (decimals > 0) {
    out += nf.decimal_separator;
    out += frac;
  }
  if (percent) out += '%';
  return out;
}

// KELM.IXA is an array of fixed-size address entries indexed by block number. Entry 0 belongs to
// no block, so ten entries mean that 9 is the highest number, and one entry or none gives 0.
int32_t Highest_Block() {
  const int64_t entries = Blk_File_Size('A') / TBlockAddress::kSize;
  return entries > 1 ? static_cast<int32_t>(std::min<int64_t>(entries - 1, INT32_MAX)) : 0;
}

// For a packed index the size of the address file sets no upper limit here, so a number that
// passes may still fail to read.
bool Block_In_Range(int32_t b) {
  if (b < 1) return false;
  if (Blk_Header().bytes[TIndexHeader::kPacked]) return true;
  return b <= Highest_Block();
}

int32_t Chain_Expected_Length(int32_t nibbles, bool has_link) {
  // Two header bytes, four link bytes if there is a link, and the nibbles rounded up to whole
  // bytes. Five nibbles take 9 bytes with a link and 5 without.
  return nibbles / 2 + 6 + (nibbles % 2) - (has_link ? 0 : 4);
}

void Parse_Chain_Block(int32_t b, const uint8_t* p, int16_t length, ChainBlock& out) {
  out.block = b;
  out.length = length;
  out.nibbles = 0;
  out.has_link = false;
  out.link = 0;
  // Only what the last read filled needs clearing: a chain walk reads many
  // blocks into one buffer.
  std::fill(out.data.begin(), out.data.begin() + static_cast<std::ptrdiff_t>(out.used), 0);
  out.used = 0;
  if (length < 2) return;  // no header: nibbles 0, no link
  // The top bit set means that no link follows; the other 15 bits count the nibbles. So 0x8005 is
  // five nibbles with data from byte 2, while 0x0005 has its link in bytes 2 to 5 and data from
  // byte 6.
  const uint16_t header = LoadLe16(p);
  out.has_link = (header & 0x8000) == 0;
  out.nibbles = header & 0x7FFF;
  const int offset = out.has_link ? 6 : 2;
  if (out.has_link) out.link = length >= 6 ? LoadLeI32(p + 2) : 0;
  if (length > offset) {
    // The nibble count is taken from the block as it stands, but the copy is bounded by the bytes
    // really read and by the buffer. A caller must compare the two before relying on nibbles.
    const size_t n = std::min<size_t>(static_cast<size_t>(length - offset), out.data.size());
    std::memcpy(out.data.data(), p + offset, n);
    out.used = n;
  }
}

bool Read_Chain_Block(int32_t b, ChainBlock& out) {
  // Empties out first, so after a failure it holds the block's number, no data and no link, and
  // nothing of the block read before. The null pointer is never touched because a length below 2
  // returns early.
  Parse_Chain_Block(b, nullptr, 0, out);
  if (!Block_In_Range(b)) return false;
  int16_t length = 0;
  const uint8_t* p = Blk_Read_Block(b, length);
  if (!p) {
    // The failure is reported by the return value alone; with the flag left set, Stopped would end
    // the caller's whole walk over one bad block.
    Recover();
    return false;
  }
  // The bytes are copied into out, so nothing needs p any more when the block is demoted.
  Parse_Chain_Block(b, p, length, out);
  Blk_Demote_Block(b);
  return true;
}

bool RawFiles::Open() {
  const std::string folder(Db_Folder().view());
  if (ixa_.Open(folder + "KELM.IXA", kShareReaders, plat::FileCreate::kOpenExisting, false) != 0) return false;
  if (ixb_.Open(folder + "KELM.IXB", kShareReaders, plat::FileCreate::kOpenExisting, false) != 0) return false;
  // The block map reads every address entry in order: a window at a time,
  // where no updater writes beside this open; the free lists' links at
  // random, from views of the files where the store's open keeps writers out.
  if (!Blk_Is_Shared()) ixa_.Allow_Read_Ahead();
  if (Blk_Writers_Denied()) {
    ixa_.Allow_Mapped_Reads();
    ixb_.Allow_Mapped_Reads();
  }
  return true;
}

bool RawFiles::Entry(int32_t n, TBlockAddress& entry) {
  uint8_t raw[TBlockAddress::kSize];
  // The product is formed in 64 bits so that a high block number cannot overflow it. On failure
  // entry is left as it was.
  if (n < 0 || ixa_.ReadAt(int64_t{n} * TBlockAddress::kSize, raw, sizeof raw) != 0) return false;
  entry = TBlockAddress::Decode(raw);
  return true;
}

bool RawFiles::Read_B(int64_t pos, void* buf, size_t count) {
  return pos >= 0 && ixb_.ReadAt(pos, buf, count) == 0;
}

int64_t RawFiles::Size_B() {
  int64_t size = 0;
  // A failure gives -1, which stays distinct from the size 0 of an empty file.
  return ixb_.Size(&size) == 0 ? size : -1;
}

}  // namespace sup

namespace {

using namespace sup;

// A block number word: decimal digits only; anything else is 0.
int32_t BlockNumber(std::string_view word) {
  int32_t n = 0;
  // A number too large for 32 bits also becomes 0. As 0 is never a valid block, CheckBlockNumber
  // then turns it down with "Block 0 does not exist".
  if (word.empty() || !Hex_All_Digits(word) || !Str_To_Int(word, n)) return 0;
  return n;
}

// A block number the index does not hold is the caller's mistake, not
// corruption: the store would take a number below 1 for an engine fault.
bool CheckBlockNumber(int32_t n) {
  if (Block_In_Range(n)) return true;
  Err_Report(kErrFailure, "Block " + Num(n) + " does not exist");
  return false;
}

void VtreeCommand(std::string_view word) {
  // A word that is no number is an option error here, found before the index is opened. In Block
  // the same word becomes 0 and is reported as a block that does not exist.
  if (word.empty() || !Hex_All_Digits(word)) {
    Err_Report(kErrInvalidUtilityOption, {});
    return;
  }
  const int32_t n = BlockNumber(word);
  if (!Open_Index()) return;
  if (CheckBlockNumber(n)) Vtree_Dump_Page(n);
  Close_Index();
}

// CLOSE and CORRUPT: the update-in-progress byte of the header, on the file
// itself (the index cannot be opened while the byte is set). Each failure is
// recorded and the steps go on; the lines are sent all the same.
void SetUpdateFlag(bool corrupt) {
  plat::File f;
  // Zeroed so that the test of the update byte below has a defined value even when the open or the
  // read failed.
  uint8_t head[kMainHeaderSize] = {};
  bool ok = f.Open("kelm.ixb", plat::FileOptionsFromMode(kShareUpdate)) == 0;
  if (!ok) Err_Report(kErrFailure, "Database cannot be opened");
  size_t done = 0;
  if (ok && (f.ReadAt(0, head, sizeof head, &done) != 0 || done != sizeof head)) {
    Err_Report(kErrFailure, "Database cannot be read");
    ok = false;
  }
  if (!corrupt && head[TIndexHeader::kUpdating] == 0) Err_Report(kErrFailure, "Database is not currently open");
  head[TIndexHeader::kUpdating] = corrupt ? 1 : 0;
  // The header goes back whole, with only the update byte changed. It is written only if it was
  // read completely; otherwise zeros would replace the real header.
  bool written = ok && f.WriteAt(0, head, sizeof head, &done) == 0 && done == sizeof head;
  if (f.is_open() && f.Close() != 0) written = false;
  if (!written) Err_Report(kErrFailure, "Error closing file");
  // The error flag is set aside while the lines are sent and put back at the end, so the caller
  // still learns that a step failed.
  const bool failed = Err_Flag();
  Err_Set_Flag(false);
  if (corrupt) {
    Msg_Line("The database corrupt flag has now been set.");
  } else {
    Msg_Blank_Lines(4);
    Msg_Line("The database corrupt flag has now been reset.");
    Msg_Blank_Lines(2);
    Msg_Line("This function is intended for support purposes only.");
  }
  if (failed) Err_Set_Flag(true);
}

void Block(std::string_view word, bool save) {
  const int32_t n = BlockNumber(word);
  if (!Open_Index()) return;
  if (!CheckBlockNumber(n)) {
    Close_Index();
    return;
  }
  Msg_Line("Block " + Num(n));
  // The address line is an extra: it is left out for a packed index, and also when the raw files
  // cannot be opened or read, without ending the command.
  if (!Blk_Header().bytes[TIndexHeader::kPacked]) {
    RawFiles raw;
    TBlockAddress entry;
    if (raw.Open() && raw.Entry(n, entry)) Msg_Line("Actual RBA=" + Num(entry.address));
  }
  int16_t length = 0;
  const uint8_t* p = Blk_Read_Block(n, length);
  if (!p) {
    Close_Index();
    return;
  }
  Msg_Line("Size=" + Num(length));
  if (!save) {
    std::string line = "Data= ";
    for (int i = 0; i < length && i < 30; ++i) line += " " + Hex(p[i], 2);
    Msg_Line(line + "...");
    Close_Index();
    return;
  }
  // p points into memory handed out by the store, so the bytes are copied before the index is
  // closed. The dump file is written only afterwards.
  const std::string bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
  Close_Index();
  const std::string name = "KELMBLK" + Num(n) + ".DMP";
  plat::FileOptions options;
  options.access = plat::FileAccess::kWrite;
  options.create = plat::FileCreate::kCreateAlways;
  plat::File f;
  size_t done = 0;
  int rc = f.Open(name, options);
  if (rc == 0) rc = f.Write(bytes.data(), bytes.size(), &done);
  if (rc == 0 && done != bytes.size()) rc = 112;
  // The file is closed even after a failed write, and the close's code counts only if nothing
  // failed earlier, so the message names the first cause.
  const int close_rc = f.is_open() ? f.Close() : 0;
  if (rc == 0) rc = close_rc;
  if (rc != 0) {
    Err_Report(kErrWrite, name + " Rc=" + Num(rc));
    return;
  }
  Msg_Line("Written to " + name);
}

void Headers() {
  if (!Open_Index()) return;
  Vtree_Walk_All_Keys(Db_Word_Tree(), [](const ShortString& key, int32_t data, int32_t) {
    // Keys whose data is -1 carry no chain head and get no line. Longer words are cut to 30
    // characters so that the numbers stay in one column.
    if (data != -1)
      Msg_Line("     " + std::string(Str_Fit_Width(Str_Trim(key), 30).view()) + " conchead=" + Zero_Fill(data, 6));
    return true;
  });
  Msg_Line("");
  Close_Index();
}

void ShowFree() {
  if (!Open_Index()) return;
  const TIndexHeader& h = Blk_Header();
  int64_t total = 0;
  for (int i = 1; i <= kBlkClassCount && !Stopped(); ++i) {
    const int64_t count = h.FreeCount(i);
    // Free blocks are kept in classes, class i holding blocks of i units: ten free blocks of class
    // 3 are 30 units. The product is formed in 64 bits.
    const int64_t bytes = int64_t{i} * count * kBlkUnit;
    total += bytes;
    Msg_Line("Size " + Num(i * kBlkUnit) + " head=" + Hex(static_cast<uint32_t>(h.FreeHead(i)), 8) +
             " count=" + Num(count) + " bytes=" + Num(bytes));
  }
  Msg_Line("Total bytes " + Num(total));
  Close_Index();
}

// Each block of each word's chain in chain order, until visit returns false;
// a chain that loops or cannot be read ends where it does (CHECK says why).
template <class Visit>
void ForEachChainBlock(Visit&& visit) {
  ChainBlock cb;
  std::set<int32_t> seen;
  Vtree_Walk_All_Keys(Db_Word_Tree(), [&](const ShortString& key, int32_t data, int32_t) {
    if (Stopped()) return false;
    seen.clear();
    // seen ends a chain that runs in a circle: 5 to 9 and back to 5 visits 5 and 9, then stops. A
    // bad block ends only its own chain, while a visitor that returns false ends the walk over all
    // words.
    for (int32_t b = data; b > 0 && Block_In_Range(b) && seen.insert(b).second;) {
      if (!Read_Chain_Block(b, cb)) break;
      if (!visit(key, cb)) return false;
      b = cb.has_link ? cb.link : 0;
    }
    return true;
  });
}

// Chain blocks near the size limit, and those that hold too little.
void FindFat() {
  if (!Open_Index(true)) return;
  Msg_Line("  Searching blocks...");
  Msg_Send_Busy();
  ForEachChainBlock([](const ShortString& key, const ChainBlock& cb) {
    const std::string at = "Word " + key.str() + " Block " + Num(cb.block);
    if (cb.length > kTagBlockMaxLength)
      Msg_Line("Block " + Num(cb.block) + " Word " + key.str() + " is overfull, within " +
               Str_Count_Noun(kBlkMaxLength - cb.length, "bytes").str() + " of absolute maximum");
    // Being overfull, holding too few nibbles and having a length that does not match the nibble
    // count are tested independently, so one block can give several lines.
    if (cb.nibbles < 3) Msg_Line(at + " Only has " + Num(cb.nibbles) + " Nybbles");
    const int32_t expected = Chain_Expected_Length(cb.nibbles, cb.has_link);
    if (cb.length != expected)
      Msg_Line(at + " Size should be " + Num(expected) + " but is " + Num(cb.length) + " Nybs=" + Num(cb.nibbles));
    return !Stopped();
  });
  Msg_Line("  End of Check.");
  Close_Index();
}

void BlockStats() {
  if (!Open_Index(true)) return;
  int64_t blocks = 0, bytes = 0, linked = 0;
  ForEachChainBlock([&](const ShortString&, const ChainBlock& cb) {
    ++blocks;
    bytes += cb.length;
    if (cb.has_link) ++linked;
    return true;
  });
  // Keeps the divisions defined for an index without chain blocks, which then shows zeros. Results
  // are cut to whole numbers: 50 linked blocks of 150 print 33.
  const int64_t divisor = std::max<int64_t>(blocks, 1);
  Msg_Line("Conc blocks " + Num(blocks));
  Msg_Line("Avg bytes " + Num(bytes / divisor));
  Msg_Line("Perc long " + Num(linked * 100 / divisor));
  Close_Index();
}

void TagStats() {
  if (!Open_Index(true)) return;
  const int32_t records = Db_Record_Count();
  int64_t with_tags = 0, entries = 0;
  TDocumentRecord rec;
  std::vector<uint8_t> tags;
  for (int32_t n = 1; n <= records && !Stopped(); ++n) {
    Db_Read_Doc_Record(rec, n);
    if (Err_Flag()) break;
    // Empty records, documents without words read and those without a tag chain are left out of
    // the tag count, though the total printed below is the number of all records.
    if (rec.Empty() || rec.WordsRead() <= 0 || rec.TagHead() == 0) continue;
    // Counted before the chain is read, so a document whose chain cannot be read still counts as
    // having tags but adds no entries.
    ++with_tags;
    tags.clear();
    if (Tag_Read_Chain(rec.TagHead(), tags)) entries += static_cast<int64_t>(tags.size() / kDocTagSize);
  }
  Msg_Line("");
  Msg_Line("   Total number of documents " + Num(records));
  Msg_Line("   Document with tag blocks " + Num(with_tags));
  Msg_Line("   Total Tag occurances " + Num(entries));
  Msg_Line("   Bytes of Tags " + Num(entries * kDocTagSize));
  Close_Index();
}

// The formats KELM.CFG enables, and the format detection gives each file of
// the pattern (the index is not opened).
void Formats(std::string_view word) {
  // Detection depends on the enabled formats, and without an open index nothing else here loads
  // them. The table is therefore built from the settings file before any file is examined.
  Cfg_Read_File();
  if (Err_Flag()) return;
  Fmt_Build_Enabled_Table();
  std::string pattern = word.empty() ? "*.*" : std::string(word);
  // A bare drive such as "C:" means all files in that drive's current folder.
  if (pattern.size() == 2 && pattern[1] == ':') pattern += "*.*";
  Msg_Line("SELECTED FORMATS: ");
  for (int code = 0; code <= 67; ++code)
    if (Fmt_Enabled(code)) Msg_Line(std::string(13, ' ') + Fmt_Short_Name(code).str());
  Msg_Line("   ");
  Msg_Line("");
  Msg_Line("FILES IN " + pattern);
  // A pattern without a folder is resolved against the current one, so the paths given to
  // detection are full.
  const ShortString folder = Dos_FExpand(Path_Directory(pattern).empty() ? "." : Path_Directory(pattern).view());
  std::string base = folder.str();
  if (!base.empty() && base.back() != '\\') base += '\\';
  TDosSearchRec rec;
  for (Dos_Find_First(pattern, kDosReadOnly, rec); Dos_Error() == 0 && !Stopped(); Dos_Find_Next(rec)) {
    const ShortString path(base + rec.name.str());
    const TDocumentFormat format = Fmt_Detect(path);
    const std::string name = format == 0 ? std::string("?") : Fmt_Short_Name(format).str();
    std::string line = path.str();
    if (line.size() < 40) line.resize(40, ' ');  // a longer path is not cut
    Msg_Line(line + "   " + name);
  }
  Dos_Find_Close(rec);
  Msg_Line("");
}

// A transaction file applied to an index, timed.
void ProcessTrans(std::string_view folder, std::string_view file) {
  Msg_Line("Process Transactions into " + std::string(folder) + " from " + std::string(file));
  const int32_t start = Clock_Milliseconds();
  Zud_Process_Transactions(folder, file, 0);
  // An error is shown as a line of the output, and the time is still printed after it.
  if (!Err_Text_Empty()) Msg_Line("Error: " + Err_Text_String());
  Msg_Line("");
  Msg_Line("time taken = " + Num(Clock_Milliseconds() - start) + " ms.");
}

// Output timing: n lines, then the milliseconds they took.
void VoskTest(std::string_view word) {
  int32_t n = 0;
  // No word, a word that is not a number and a number too large all give 1000 lines. An explicit 0
  // is kept and prints just the timing.
  if (word.empty() || !Hex_All_Digits(word) || !Str_To_Int(word, n)) n = 1000;
  const int32_t start = Clock_Milliseconds();
  for (int32_t i = 1; i <= n && !Stopped(); ++i) Msg_Line("repeated output line rendering test " + Num(i));
  Msg_Line("");
  Msg_Line("time taken = " + Num(Clock_Milliseconds() - start) + " ms.");
}

void ScanTrace(std::string_view word) {
  // Any word other than ON, or none at all, switches the trace off.
  const bool on = word == "ON";
  Scan_Set_Trace(on);
  Msg_Line(on ? "SCANTRACE is now ON" : "SCANTRACE is now OFF");
}

// The keys from `word` on that head a group of the OCR dictionary, each with
// its variants and their references.
void ShowOcr(std::string_view word) {
  if (!Open_Index(true)) return;
  TVtreeHandle lookup = Db_Word_Tree();  // a cursor of its own beside the walk's
  Vtree_Walk_Keys(Db_Word_Tree(), ShortString(word), [&](const ShortString& key, int32_t, int32_t field) {
    if (Stopped()) return false;
    // A successful find also sets the place from which Ocr_Next_Variant continues, so no other
    // dictionary lookup may come between it and the loop below.
    if (!Ocr_Find_Word(key.view())) return true;
    // The tree stores the number of references less one: a stored 4 is printed as 5. A variant
    // that is not in the tree prints 0.
    Msg_Line(key.str() + " occurs " + Num(field + 1) + " times, searching will also find:");
    for (ShortString v = Ocr_Next_Variant(); !v.empty(); v = Ocr_Next_Variant()) {
      int32_t data = 0, references = -1;
      Vtree_Find_Key(lookup, v.view(), data, references);
      Msg_Line("          " + v.str() + "  " + Num(Vtree_Found() ? references + 1 : 0));
    }
    return true;
  });
  Msg_Line("End.");
  Close_Index();
}

void ShowRoots() {
  if (!Open_Index()) return;
  for (int tree = 1; tree <= 2; ++tree)
    Msg_Line("Vtree #" + Num(tree) + " occs=" + Num(Blk_Get_Key_Count(tree)) + " root=" +
             Num(Blk_Get_Tree_Root(tree)) + " splits=" + Num(Blk_Get_Tree_Change(tree)));
  Close_Index();
}

}  // namespace

// The comparisons are case-sensitive and rely on Zud_Function having upper-cased the line. STATUS
// is accepted and prints nothing, whereas an unknown word is an option error.
void Sup_Dispatch(std::string_view sub, std::string_view word3, std::string_view word4) {
  if (sub == "CHECK") {
    Check(word3 == "LITE");
  } else if (sub == "DUMP") {
    Dump(word3, word4 == "SUMMARY");
  } else if (sub == "VTREE") {
    VtreeCommand(word3);
  } else if (sub == "CLOSE") {
    SetUpdateFlag(false);
  } else if (sub == "CORRUPT") {
    SetUpdateFlag(true);
  } else if (sub == "BLOCK") {
    Block(word3, false);
  } else if (sub == "SAVEBLOCK") {
    Block(word3, true);
  } else if (sub == "ERROR") {
    Err_Report(kErrInternal, "Simulated Error");
  } else if (sub == "HEADERS") {
    Headers();
  } else if (sub == "SHOWFREE") {
    ShowFree();
  } else if (sub == "STATUS") {
    // nothing
  } else if (sub == "STATS") {
    Stats();
  } else if (sub == "SHOWROOTS") {
    ShowRoots();
  } else if (sub == "LIST") {
    List(word3 == "DETAIL");
  } else if (sub == "OPTIONS") {
    Msg_Put_Screen_Text("DataBase Options", 0);
    Msg_Blank_Lines(3);
  } else if (sub == "SHOWOCR") {
    ShowOcr(word3);
  } else if (sub == "FINDFAT") {
    FindFat();
  } else if (sub == "BLOCKSTATS") {
    BlockStats();
  } else if (sub == "TAGSTATS") {
    TagStats();
  } else if (sub == "VOSKTEST") {
    VoskTest(word3);
  } else if (sub == "SCANTRACE") {
    ScanTrace(word3);
  } else if (sub == "FORMATS") {
    Formats(word3);
  } else if (sub == "PROCESS_TRANS") {
    ProcessTrans(word3, word4);
  } else if (sub == "RUNERROR") {
    // An engine that ends the process abruptly is not offered: SUPPORT ERROR
    // raises the fatal error a caller has to cope with instead.
    Err_Report(kErrFailure, "SUPPORT RUNERROR is not offered - SUPPORT ERROR simulates a failure");
  } else {
    Err_Report(kErrInvalidUtilityOption, {});
  }
}

// Words that were not typed arrive as empty texts, so SUPPORT CHECK alone runs the check without
// LITE.
void Sup_Command() { Sup_Dispatch(Zud_Word(2), Zud_Word(3), Zud_Word(4)); }

// Has the plain signature that UPDATE and ADD need to take it as their check before they change
// the index.
bool Sup_Verify_Index() { return sup::Verify(); }

}  // namespace kelm
