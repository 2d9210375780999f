// docs/formats.md against the code: every record table of the document
// ("Layout `NAME`, N bytes:" and the table after it) must give the offsets
// and sizes the layout headers give, and every figure of its constant tables
// ("| constant | value |") the value the code has. A record or a constant the
// code describes and the document leaves out fails too, so the document
// cannot drift from the files the system writes.
//
// usage: formats_doc_check docs/formats.md; exits 0 when everything agrees.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/database/chain_link.h"
#include "engine/index/database/document_record.h"
#include "engine/index/scan/mail_parts_left_out.h"
#include "engine/index/scan/scan_record.h"
#include "engine/index/scan/scan_work_file.h"
#include "engine/index/store/index_header.h"
#include "engine/index/store/journal_layout.h"
#include "engine/index/update/concord_doc_record.h"
#include "engine/index/update/run_file.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/index/vocabulary/vtree_page.h"
#include "engine/input/doc_tag.h"
#include "mailstore/files/dbx_listing_record.h"
#include "mailstore/files/mbox_listing_record.h"
#include "platform/mapi/pst_listing_record.h"

namespace {

using namespace kelm;

// A field of a record: its constant's name ("" for reserved bytes), its
// offset (-1: right after the field before it) and its size in bytes.
struct Field {
  // The document's third cell must equal this text. The word "reserved" there stands for the empty
  // name, while a reserved area that has a constant, such as kReserved, goes by the constant's
  // name.
  std::string name;
  // A -1 lasts until CheckCodeLayouts puts the real offset in its place, so nothing may compare
  // offsets before that.
  int offset;
  int size;
};
// The size is given apart from the fields, so that their sum can be checked against it.
struct Layout {
  std::string name;
  int size;
  // Kept in record order: the document's rows are matched to the fields by position, not by name.
  std::vector<Field> fields;
};

// The records as the code lays them out. The sizes of integers are their
// widths; strings and arrays take theirs from the code's constants. The
// fields must tile the record (checked below), which binds each width to
// the code's offsets.
std::vector<Layout> CodeLayouts() {
  using H = TIndexHeader;
  using D = TDocumentRecord;
  using S = TScanRecord;
  using C = TConcordDocRecord;
  using T = TDocTag;
  using L = TChainLink;
  using A = TBlockAddress;
  // Unnamed gaps have no constant of their own and are bound by their neighbours: the 4 bytes
  // after kTreeRoot hold only if kKeyCount is kTreeRoot + 12. The banner's size leaves out the
  // terminator of its literal. TConcordDocRecord takes the whole document record as one field, so
  // the document gives it a single row there too.
  return {
      {"TBlockAddress", A::kSize, {{"kAddress", A::kAddress, 4}, {"kLength", A::kLength, 2}}},
      {"TIndexHeader",
       kIndexHeaderSize,
       {{"kBanner", H::kBanner, int{sizeof H::kBannerText} - 1},
        {"kMagic", H::kMagic, 2},
        {"kVersion", H::kVersion, 2},
        {"kCreated", H::kCreated, 4},
        {"kLastUpdate", H::kLastUpdate, 4},
        {"kUpdating", H::kUpdating, 1},
        {"kUpdateCount", H::kUpdateCount, 2},
        {"kTreeRoot", H::kTreeRoot, 2 * 4},
        {"", -1, 4},
        {"kKeyCount", H::kKeyCount, 2 * 4},
        {"", -1, 4},
        {"kCharClass", H::kCharClass, 256},
        {"kDocumentCount", H::kDocumentCount, 4},
        {"kTotalWords", H::kTotalWords, 4},
        {"kIndexedWords", H::kIndexedWords, 4},
        {"kCommonWords", H::kCommonWords, 2},
        {"", -1, 1},
        {"kTreeChange", H::kTreeChange, H::kTreeChangeBytes},
        {"kDrive", H::kDrive, 1},
        {"", -1, 2},
        {"kPacked", H::kPacked, 1},
        {"kCompressed", H::kCompressed, 1},
        {"kClassRange", H::kClassRange, 3 * H::kClassRangeSize},
        {"kTitleChecksum", H::kTitleChecksum, 2},
        {"kDateRecognition", H::kDateRecognition, 1},
        {"kDotHandling", H::kDotHandling, 1},
        {"kFileNameIndexing", H::kFileNameIndexing, 1},
        {"kNumberRecognition", H::kNumberRecognition, 1},
        {"kSummaryIndexing", H::kSummaryIndexing, 1},
        {"kLanguage", H::kLanguage, 1},
        {"kCodePage", H::kCodePage, 2},
        {"kReserved", H::kReserved, kMainHeaderSize - H::kReserved},
        {"kFreeTable", H::kFreeTable, kBlkClassCount * H::kFreeEntrySize}}},
      {"TDocumentRecord",
       kDocRecordSize,
       {{"kName", D::kName, 1 + kDocNameMax},
        {"kTitle", D::kTitle, 1 + kDocTitleMax},
        {"kTimeStamp", D::kTimeStamp, 4},
        {"kFormat", D::kFormat, 1},
        {"kWordsRead", D::kWordsRead, 4},
        {"kIndexedWords", D::kIndexedWords, 4},
        {"kClassText", D::kClassText, 1 + kDocClassMax},
        {"kConvertedFrom", D::kConvertedFrom, 4},
        {"kTransactionValue", D::kTransactionValue, 4},
        {"kOptions", D::kOptions, 2},
        {"kComplete", D::kComplete, 1},
        {"kTagHead", D::kTagHead, 4},
        {"kLines", D::kLines, 4},
        {"kBytes", D::kBytes, 4},
        {"kDateIndexed", D::kDateIndexed, 4},
        {"kFirstDate", D::kFirstDate, 4},
        {"kDateConfirmed", D::kDateConfirmed, 4},
        {"kReserved", D::kReserved, D::kSignature - D::kReserved},
        {"kSignature", D::kSignature, kDocSignatureBytes}}},
      {"TConcordDocRecord",
       C::kSize,
       {{"TDocumentRecord", 0, kDocRecordSize},
        {"kStored", C::kStored, 1},
        {"kDocNumber", C::kDocNumber, 4},
        {"kFirstTag", C::kFirstTag, 4},
        {"kLink", C::kLink, 4},
        {"kCountedWords", C::kCountedWords, 4},
        {"kCountedIndexed", C::kCountedIndexed, 4}}},
      {"TScanRecord",
       S::kSize,
       {{"kName", S::kName, 1 + S::kNameMax},
        {"kTimeStamp", S::kTimeStamp, 4},
        {"kFileSize", S::kFileSize, 4},
        {"kClassText", S::kClassText, 1 + S::kClassMax},
        {"kOptions", S::kOptions, 2},
        {"kFormat", S::kFormat, 1}}},
      {"TDocTag",
       static_cast<int>(T::kSize),
       {{"kRBA", T::kRBA, 4},
        {"kAUX", T::kAUX, 4},
        {"kAUX2", T::kAUX2, 4},
        {"kW", T::kW, 2},
        {"kP", T::kP, 2},
        {"kNewP", T::kNewP, 1},
        {"kICH", T::kICH, 1},
        {"kPage", T::kPage, 2},
        {"kLM", T::kLM, 1},
        {"kVID", T::kVID, 1},
        {"kWB", T::kWB, 1},
        {"kSpacingCount", T::kSpacingCount, 1}}},
      {"TChainLink",
       kChainLinkSize,
       {{"kFolder", L::kFolder, 256},
        {"kRecords", L::kRecords, 4},
        {"kBase", L::kBase, 4},
        {"kFirst", L::kFirst, 4},
        {"kLast", L::kLast, 4}}},
      {"TVtreePageHeader",
       kVtreePageHeader,
       {{"kVtreeItemCount", kVtreeItemCount, 2},
        {"kVtreeLeftmost", kVtreeLeftmost, 4},
        {"kVtreeOffsetTable", kVtreeOffsetTable, 2 * kVtreeMaxItems}}},
      {"TJournalHeader",
       kJnlHeaderSize,
       {{"kJnlMagic", 0, int{sizeof kJnlMagic}},
        {"kJnlOffKind", kJnlOffKind, 4},
        {"kJnlOffSizes", kJnlOffSizes, 3 * 8},
        {"kJnlOffChecksum", kJnlOffChecksum, 4},
        {"kJnlOffReserved", kJnlOffReserved, kJnlHeaderSize - kJnlOffReserved}}},
      {"TJournalRecordHead",
       kJnlRecordHead,
       {{"kJnlRecLetter", kJnlRecLetter, 1},
        {"kJnlRecPosition", kJnlRecPosition, 8},
        {"kJnlRecLength", kJnlRecLength, 4},
        {"kJnlRecChecksum", kJnlRecChecksum, 4}}},
  };
}

using Value = std::variant<long long, std::string>;

// The constants the document's figures must match.
std::map<std::string, Value> CodeConstants() {
  // Each key is the text expected in the first cell of a row. Magics are wrapped in std::string to
  // take the text side of Value, which is compared in quotes. An entry added here needs a row in
  // the document as well, or main reports it as left out.
  return {
      {"kBlkUnit", kBlkUnit},
      {"kBlkMaxLength", kBlkMaxLength},
      {"kBlkClassCount", kBlkClassCount},
      {"kIndexHeaderSlot", kIndexHeaderSlot},
      {"kFirstBlockUnit", kFirstBlockUnit},
      {"kMainHeaderSize", kMainHeaderSize},
      {"kIndexVersion", kIndexVersion},
      {"kIndexMagic", kIndexMagic},
      {"kFreeSpaceMark", kFreeSpaceMark},
      {"kDocRecordPackedSize", kDocRecordPackedSize},
      {"kVtreeMaxItems", kVtreeMaxItems},
      {"kVtreeWordKeyLength", kVtreeWordKeyLength},
      {"kVtreeNameKeyLength", kVtreeNameKeyLength},
      {"kChainMaxBlockLength", kChainMaxBlockLength},
      {"kChainMaxNibbles", kChainMaxNibbles},
      {"kChainNoLink", kChainNoLink},
      {"kTagsPerBlock", kTagsPerBlock},
      {"kTagBlockMaxLength", kTagBlockMaxLength},
      {"kTagLinesPerCheckpoint", kTagLinesPerCheckpoint},
      {"kRunRecordSize", kRunRecordSize},
      {"kRunMaxRuns", kRunMaxRuns},
      {"kScanSortLimit", kScanSortLimit},
      {"kJnlSaveUnit", kJnlSaveUnit},
      {"kJnlMaxRecordData", kJnlMaxRecordData},
      {"kJnlSharedWindowUnits", kJnlSharedWindowUnits},
      {"kJnlKindRollback", kJnlKindRollback},
      {"kJnlKindCreation", kJnlKindCreation},
      {"kUpdatingCreation", kUpdatingCreation},
      {"kPartsLeftOutMagic", std::string(kPartsLeftOutMagic)},
      {"kPartsLeftOutVersion", kPartsLeftOutVersion},
      {"kDbxListingMagic", std::string(mail::kDbxListingMagic)},
      {"kDbxListingVersion", mail::kDbxListingVersion},
      {"kMboxListingMagic", std::string(mail::kMboxListingMagic)},
      {"kMboxListingVersion", mail::kMboxListingVersion},
      {"kPstListingMagic", std::string(plat::mapi::kPstListingMagic)},
      {"kPstListingVersion", plat::mapi::kPstListingVersion},
  };
}

// Counts what Fail reports; main turns any count but 0 into exit code 1.
int failures = 0;
// Reports and returns, so that one run lists all the differences it meets. `where` is path:line
// for a place in the document, the path alone for something it leaves out, and "code NAME" for the
// tables above.
void Fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
  ++failures;
}

std::string Trim(std::string s) {
  // The backquote counts as blank so that a name set as code in the document compares equal to the
  // bare one: " `kName` " gives "kName".
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '`'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// The cells of a table row ("| a | b |"); empty when the line is no row.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  // The bar must be the first character; an indented row is no row and so ends a table.
  if (line.empty() || line[0] != '|') return cells;
  size_t start = 1;
  // A cell counts once a bar closes it, and text after the last bar is dropped: "| a | b" gives
  // just "a". Empty cells between bars are kept, so later columns hold their places.
  for (size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
    cells.push_back(Trim(line.substr(start, bar - start)));
    start = bar + 1;
  }
  return cells;
}

// Reads the whole text as one integer; on false, `out` keeps its old value.
bool ParseInt(const std::string& text, long long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 takes the notation from the prefix: "16" and "0x10" are both 16, but "010" is octal and
  // gives 8.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // Anything left after the digits refuses the text, so "12 bytes" is no number.
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// The checks of the code's own table: its fields tile each record.
void CheckCodeLayouts(std::vector<Layout>& layouts) {
  // The layouts are changed here, since open offsets are filled in; main therefore calls this
  // before it compares any row.
  for (Layout& l : layouts) {
    // The end of the fields so far, and so the offset the next one must have. For TChainLink the
    // offsets must be 0, 256, 260, 264 and 268, and the record size 272.
    int at = 0;
    for (Field& f : l.fields) {
      // Must come before the comparison below, which would otherwise report each gap as misplaced.
      if (f.offset < 0) f.offset = at;
      if (f.offset != at) Fail("code " + l.name, f.name + " at " + std::to_string(f.offset) + ", expected " + std::to_string(at));
      // Goes on from the stated offset, not the expected one, so a single gap or overlap is
      // reported once and not again for the fields after it.
      at = f.offset + f.size;
    }
    // Catches bytes at the end of the record that no field accounts for.
    if (at != l.size) Fail("code " + l.name, "fields end at " + std::to_string(at) + ", the record has " + std::to_string(l.size));
  }
}

// Gives the form main brings a document cell into: numbers in decimal, text inside double quotes.
// The quotes keep a text of digits apart from a number.
std::string ValueText(const Value& v) {
  if (const long long* n = std::get_if<long long>(&v)) return std::to_string(*n);
  return "\"" + std::get<std::string>(v) + "\"";
}

}  // namespace

// Checks the code's tables first, then walks the document once, noting which layouts and constants
// it meets, and last reports those it never met. Exit code 2 means the check could not run, 1 that
// it found differences.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: formats_doc_check docs/formats.md\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  // All lines are held in memory because a table is read ahead from its heading, after which the
  // walk jumps past it.
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::vector<Layout> layouts = CodeLayouts();
  CheckCodeLayouts(layouts);
  // Points into `layouts`, which must not grow or be reordered from here on.
  std::map<std::string, const Layout*> by_name;
  for (const Layout& l : layouts) by_name[l.name] = &l;
  const std::map<std::string, Value> constants = CodeConstants();
  // Reading a name that was never marked gives false, which the closing loops rely on. A table
  // that appears twice is checked both times.
  std::map<std::string, bool> layout_seen, constant_seen;

  const std::string kLayoutMark = "Layout `";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = std::string(argv[1]) + ":" + std::to_string(i + 1);
    const std::string& line = lines[i];
    // True only when the mark opens the line, so a mention of a layout within a sentence is passed
    // over.
    if (line.rfind(kLayoutMark, 0) == 0) {
      // Layout `NAME`, N bytes:
      const size_t close = line.find('`', kLayoutMark.size());
      // With no closing backquote this takes the rest of the line, but the name goes unused: the
      // searches below then find nothing and the line is refused. For "Layout `TBlockAddress`, 6
      // bytes:" the name is TBlockAddress and the size text "6".
      const std::string name = line.substr(kLayoutMark.size(), close - kLayoutMark.size());
      long long size = -1;
      const size_t comma = line.find(", ", close);
      const size_t bytes = line.find(" bytes", comma);
      if (close == std::string::npos || comma == std::string::npos || bytes == std::string::npos ||
          !ParseInt(line.substr(comma + 2, bytes - comma - 2), &size)) {
        Fail(where, "a layout line reads \"Layout `NAME`, N bytes:\"");
        // The layout is not marked as seen, so unless another heading names it, it is also
        // reported as left out at the end.
        continue;
      }
      const auto it = by_name.find(name);
      if (it == by_name.end()) {
        Fail(where, "the code has no layout " + name);
        continue;
      }
      const Layout& l = *it->second;
      // Marked before the size is compared, so a wrong size is not reported as a missing table
      // too.
      layout_seen[name] = true;
      if (size != l.size) Fail(where, name + " has " + std::to_string(size) + " bytes here, " + std::to_string(l.size) + " in the code");
      // The table: a header row, a separator, then a row per field.
      size_t j = i + 1;
      while (j < lines.size() && Cells(lines[j]).empty()) ++j;
      // Passes the header and the separator by count, without reading them. If the document ends
      // first, no row is read and the count below reports 0 rows.
      j += 2;
      size_t k = 0;
      // k moves with j even when a row is refused, so one bad row uses up its own field and the
      // rows after it still meet theirs.
      for (; j < lines.size() && !Cells(lines[j]).empty(); ++j, ++k) {
        const std::string row_at = std::string(argv[1]) + ":" + std::to_string(j + 1);
        const std::vector<std::string> c = Cells(lines[j]);
        long long offset = 0, width = 0;
        // Cells past the third are free text and are not compared.
        if (c.size() < 3 || !ParseInt(c[0], &offset) || !ParseInt(c[1], &width)) {
          Fail(row_at, "a field row reads | offset | size | field | ...");
          continue;
        }
        // Surplus rows are each reported and still counted, so the total after the loop differs as
        // well.
        if (k >= l.fields.size()) {
          Fail(row_at, name + " has no field past " + std::to_string(l.fields.size()));
          continue;
        }
        const Field& f = l.fields[k];
        // Turns the document's word for nameless bytes into the code's empty name.
        const std::string doc_name = c[2] == "reserved" ? "" : c[2];
        const std::string label = name + " " + (f.name.empty() ? "reserved" : f.name);
        if (doc_name != f.name) Fail(row_at, label + ": the document names it " + c[2]);
        if (offset != f.offset)
          Fail(row_at, label + ": offset " + std::to_string(offset) + " here, " + std::to_string(f.offset) + " in the code");
        if (width != f.size)
          Fail(row_at, label + ": size " + std::to_string(width) + " here, " + std::to_string(f.size) + " in the code");
      }
      // Too few rows show up here alone, since the loop above sees just the rows that exist.
      if (k != l.fields.size())
        Fail(where, name + ": " + std::to_string(k) + " rows here, " + std::to_string(l.fields.size()) + " fields in the code");
      i = j - 1;  // the line after the table is looked at too
      continue;
    }
    // | constant | value | ...
    const std::vector<std::string> c = Cells(line);
    // The header's first two cells must be exactly these words; further columns are allowed.
    // Tables with any other header are passed over.
    if (c.size() >= 2 && c[0] == "constant" && c[1] == "value") {
      // Line i is the header and i + 1 the separator, so the figures start at i + 2.
      size_t j = i + 2;
      for (; j < lines.size() && !Cells(lines[j]).empty(); ++j) {
        const std::string row_at = std::string(argv[1]) + ":" + std::to_string(j + 1);
        const std::vector<std::string> r = Cells(lines[j]);
        // r[0] exists because the loop condition lets through only lines with at least one cell.
        const auto it = constants.find(r[0]);
        if (it == constants.end()) {
          Fail(row_at, "the code has no constant " + r[0]);
          continue;
        }
        // Set before the value is compared, so a wrong figure is reported as wrong and not as left
        // out too.
        constant_seen[r[0]] = true;
        const std::string want = ValueText(it->second);
        long long n = 0;
        // A number is rewritten in decimal, so that a figure given as 0x10 matches a constant of
        // 16; other text is compared as it stands, quotes included. A missing cell gives "", which
        // no constant's text can equal.
        const std::string got = r.size() < 2 ? "" : ParseInt(r[1], &n) ? std::to_string(n) : r[1];
        if (got != want) Fail(row_at, r[0] + " is " + (r.size() < 2 ? "missing" : r[1]) + " here, " + want + " in the code");
      }
      // j is the first line past the table; the loop's own step brings i there, so a heading
      // directly after the table is not skipped.
      i = j - 1;
    }
  }
  // The reverse direction: what the code describes must be in the document. These have no line to
  // point at, so the path stands alone.
  for (const Layout& l : layouts)
    if (!layout_seen[l.name]) Fail(argv[1], "no layout table of " + l.name);
  for (const auto& [name, v] : constants)
    if (!constant_seen[name]) Fail(argv[1], "no figure of " + name + " (" + ValueText(v) + ")");
  if (failures) {
    std::fprintf(stderr, "%d differences between %s and the code\n", failures, argv[1]);
    return 1;
  }
  // The counts come from the code's tables; at this point the document is known to cover them all.
  std::printf("%s agrees with the code: %zu layouts, %zu constants\n", argv[1], layouts.size(), constants.size());
  return 0;
}
