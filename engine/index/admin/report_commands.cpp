// The report commands: what an index holds (LIST, FREQ, STAT, COMMON), what
// the next update would do (PREVIEW), the engine's version, WordNet synonyms,
// and waiting.
#include "engine/index/admin/report_commands.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/strings/string_utils.h"
#include "engine/input/bridges/wordnet_bridge.h"
#include "engine/index/command_words.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/scan/update_scanner.h"
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm {

namespace {

// The width is a minimum: a longer number comes out whole and pushes the column over instead of
// being cut. The buffer holds 31 characters, well above the widths of 6 to 9 passed in here.
std::string RightAligned(int64_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, static_cast<long long>(n));
  return buf;
}

std::string RightAligned(std::string_view s, int width) {
  std::string r(s);
  if (static_cast<int>(r.size()) < width) r.insert(0, width - r.size(), ' ');
  return r;
}

// The sign is set aside first so that it never counts as a digit. A comma goes in wherever the
// digits still to come are a multiple of three: 1234567 gets one with six left and one with three
// left, giving 1,234,567. Testing i keeps 123 from starting with a comma.
std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string StampText(int32_t stamp) {
  const TDosDateTime t = Dos_Unpack_Time(stamp);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04u/%02u/%02u at %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

std::string FormatName(int code) { return Str_Trim(Fmt_Short_Name(code).view()).str(); }

ShortString DisplayName(const ShortString& stored) {
  return Doc_Display_Name(Path_Member_Oem_To_Ansi(stored.view()).view());
}

// Opens the index of the current folder for reading; closes it on the way out.
struct ReadOpen {
  // A failed open shows only in the error flag, so a command must test Err_Flag() before it reads
  // anything. Returning early still runs the destructor, so Db_Close() also follows an open that
  // failed.
  explicit ReadOpen(int16_t share = kShareReaders) {
    Db_Set_Folder("");
    Db_Open(false, share);
  }
  ~ReadOpen() { Db_Close(); }
};

// Accepts an optional minus sign and decimal digits, nothing else; a lone "-" is refused. The
// limit of 18 characters keeps the sum within 64 bits without an overflow test. On failure *value
// is left as it was.
bool IsInteger(std::string_view s, int64_t* value) {
  if (s.empty() || s.size() > 18) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = s[0] == '-' ? -v : v;
  return true;
}

}  // namespace

void Zud_Preview() {
  const ShortString w2 = Zud_Word(2);
  const bool detail = !w2.empty();
  // Only the first six letters count, so DETAILS passes as well, while DET is refused.
  if (detail && w2.view().substr(0, 6) != "DETAIL") {
    Err_Report(kErrBadParameter, w2.view());
    return;
  }
  ScanWorkFile& work = Scan_Work_File();
  {
    ReadOpen open;
    Msg_Put_Screen_Text("PREVIEW of Processing to be performed in next UPDATE", 0);
    if (Err_Flag()) return;
    Msg_Blank_Lines(2);
    Scan_Run();
    if (!Err_Flag()) {
      Msg_Blank_Lines(3);
      const TIndexHeader& h = Blk_Header();
      const int32_t documents = h.I32(TIndexHeader::kDocumentCount);
      const int32_t kept = Scan_Counter(kScanKept);
      const int64_t queued = work.Records();
      // Nothing is due when the scan kept as many documents as the header counts and queued no
      // file. Both tests are needed: a new file leaves the first difference at zero, and a deleted
      // one queues nothing.
      if (documents - kept <= 0 && queued == 0) {
        Msg_Line("Indexes are up to date");
      } else {
        if (detail) {
          TScanRecord r;
          for (int64_t i = 0; i < queued && !Err_Flag(); ++i) {
            if (!work.Read_At(i, r)) break;
            const ShortString name = r.Name();
            int32_t doc = 0, field = 0;
            Vtree_Find_Key(Db_Name_Tree(), name.view(), doc, field);
            const bool known = Vtree_Found();
            // A queued file already in the index is listed as Reindex. Its bit is cleared here so
            // that the loop over the records below does not list the same document again as
            // Deindex.
            if (known) Zud_Clear_Doc_Bit(doc);
            Msg_Line(std::string(known ? "Reindex" : " Index") + "  " + Fmt_Short_Name(r.Format()).str() + " " +
                     DisplayName(name).str());
          }
          const int32_t records = Db_Record_Count();
          // Record numbers start at 1. A bit still set at this point marks a document to be
          // dropped; records that are empty are passed over.
          for (int32_t n = 1; n <= records && !Err_Flag(); ++n) {
            if (!Zud_Test_Doc_Bit(n)) continue;
            TDocumentRecord rec;
            Db_Read_Doc_Record(rec, n);
            if (Err_Flag() || rec.Empty()) continue;
            Msg_Line("Deindex  " + DisplayName(rec.Name()).str());
          }
        }
        Msg_Blank_Lines(3);
        Msg_Line("Database was created on " + StampText(h.I32(TIndexHeader::kCreated)));
        Msg_Line("Last Update was done on " + StampText(h.I32(TIndexHeader::kLastUpdate)));
        Msg_Blank_Lines(2);
        const int32_t changed = Scan_Counter(kScanChanged);
        Msg_Line(RightAligned(Scan_Counter(kScanNew), 8) + " New documents to be Indexed");
        // Deleted documents are what remains of the indexed ones once the kept and the changed are
        // taken away: with 100 documents, 90 kept and 4 changed, 6 are deleted. New files are not
        // part of the 100 and do not enter into it.
        Msg_Line(RightAligned(std::max(0, documents - kept - changed), 8) + " Deleted documents to be DeIndexed");
        Msg_Line(RightAligned(changed, 8) + " Changed documents to be ReIndexed");
        Msg_Blank_Lines(2);
      }
    }
    // Placed outside the test of the error flag, so the bitmap and the work file are released
    // after a failed scan too. The work file is closed before the database, which closes when open
    // goes out of scope.
    Zud_Free_Doc_Bitmap();
    work.Close();
  }
}

void Zud_Wait() {
  const ShortString w2 = Zud_Word(2);
  int64_t n = 0;
  if (w2.view() == "FOR") {
    if (!IsInteger(Zud_Word(3).view(), &n)) return;
    Msg_Line("     Waiting for " + std::to_string(n) + " Minutes");
    // Waits in steps of one second, 120 of them for 2 minutes, so that a raised error flag ends
    // the wait early. Zero or a negative number ends it at once.
    for (int64_t i = 0; i < n * 60 && !Err_Flag(); ++i) Clock_Delay_Ms(1000);
  } else if (w2.view() == "UNTIL") {
    if (!IsInteger(Zud_Word(3).view(), &n)) return;
    // A time that never comes is refused instead of waited for.
    if (n < 0 || n / 100 > 23 || n % 100 > 59) {
      Err_Report(kErrBadParameter, Zud_Word(3).view());
      return;
    }
    Msg_Line("     Waiting until " + std::to_string(n / 100) + ":" + std::to_string(n % 100));
    for (;;) {
      uint16_t hour = 0, minute = 0, second = 0, ms = 0;
      Dos_Get_Time(&hour, &minute, &second, &ms);
      // Seconds are ignored, so the wait ends at any moment within the wanted minute, and at once
      // if that minute is now. A time already past today is met tomorrow.
      if (hour * 100 + minute == n || Err_Flag()) break;
      Clock_Delay_Ms(1000);
    }
  } else {
    Err_Report(kErrBadParameter, w2.view());
  }
}

void Zud_List() {
  bool alpha = false, reverse = false;
  ShortString filter;
  // The options may come in any order. A word that is neither keyword becomes the filter, cut to
  // 20 characters; if there are several, the last one counts.
  for (int i = 2; i <= Zud_Word_Count(); ++i) {
    const ShortString w = Zud_Word(i);
    if (w.view() == "ALPHA") alpha = true;
    else if (w.view() == "REVERSE") reverse = true;
    else filter = ShortString(w.view().substr(0, 20));
  }
  if (alpha && reverse) {
    Err_Report(kErrFailure, "ALPHA and REVERSE are mutually exclusive");
    return;
  }
  ReadOpen open;
  if (Err_Flag()) return;
  Msg_Put_Screen_Text("Number", 0);
  Msg_Put_Screen_Text("Format", 13);
  Msg_Put_Screen_Text("Words", 23);
  Msg_Put_Screen_Text("File name", 30);
  int64_t count = 0, total = 0;
  auto list = [&](int32_t n) {
    TDocumentRecord r;
    Db_Read_Doc_Record(r, n);
    if (Err_Flag() || r.Empty()) return;
    const ShortString name = DisplayName(r.Name());
    // The filter may match anywhere in the displayed name. Only the name is turned to capitals
    // here, so the filter must already be in capitals to match letters.
    if (!filter.empty() && Str_Upper(name.view()).view().find(filter.view()) == std::string_view::npos) return;
    std::string line = RightAligned(n, 6) + "  " + RightAligned(FormatName(r.Format()), 11);
    // "  Partial" is nine characters wide, like the number it replaces, so the names stay in line.
    // The words read from a partial document still go into the total.
    line += r.Complete() ? RightAligned(r.WordsRead(), 9) : std::string("  Partial");
    line += "  " + name.str();
    Msg_Line(line);
    ++count;
    total += r.WordsRead();
  };
  const int32_t records = Db_Record_Count();
  if (alpha) {
    // The name tree is walked from the empty key, thus from its start, and the data of each key is
    // the record number to list.
    Vtree_Walk_Keys(Db_Name_Tree(), ShortString(), [&](const ShortString&, int32_t data, int32_t) {
      list(data);
      return true;
    });
  } else if (reverse) {
    // Without an option the highest record number comes first, so REVERSE is the one that counts
    // upward from 1.
    for (int32_t n = 1; n <= records && !Err_Flag(); ++n) list(n);
  } else {
    for (int32_t n = records; n >= 1 && !Err_Flag(); --n) list(n);
  }
  Msg_Line("");
  Msg_Line("Number of documents " + RightAligned(count, 8));
  Msg_Line("Number of words " + RightAligned(total, 8));
}

void Zud_Freq() {
  ReadOpen open;
  if (Err_Flag()) return;
  int64_t minimum = 0;
  ShortString pattern("*");
  // A number sets the minimum and anything else the pattern, in either order; the last of each
  // kind wins.
  for (int i = 2; i <= Zud_Word_Count(); ++i) {
    const ShortString w = Zud_Word(i);
    int64_t v = 0;
    if (IsInteger(w.view(), &v)) minimum = v;
    else pattern = ShortString(w.view().substr(0, 20));
  }
  std::string title = " Frequency of Word";
  if (pattern.view() != "*") title += " '" + pattern.str() + "'";
  if (minimum != 0) title += " Occurring at least " + std::to_string(minimum) + " times";
  title += " ";
  if (title.size() > 80) title.resize(80);
  Msg_Put_Screen_Text(title, 0);
  ShortString prefix = pattern;
  // Only one trailing star is dropped, so COMP and COMP* list the same words, and a bare * leaves
  // an empty prefix that fits every key.
  if (!prefix.empty() && prefix.back() == '*') prefix.resize(prefix.size() - 1);
  int64_t total = 0;
  Vtree_Walk_Keys(Db_Word_Tree(), prefix, [&](const ShortString& key, int32_t data, int32_t field) {
    // The walk begins at the prefix and the keys come in order, so the first key without it ends
    // the walk.
    if (key.view().substr(0, prefix.size()) != prefix.view()) return false;
    // The tree stores one less than the number of occurrences: a field of 0 is reported as 1.
    // Common words are neither listed nor added to the total.
    const int64_t n = int64_t{field} + 1;
    if (n >= minimum && data != kChainCommonWord) {
      Msg_Line("\t" + key.str() + "\toccurs " + std::to_string(n) + " times");
      total += n;
    }
    return true;
  });
  Msg_Line("");
  Msg_Line("\tTotal\t" + RightAligned(total, 9));
}

void Zud_Statistics() {
  ReadOpen open;
  if (Err_Flag()) return;
  Msg_Put_Screen_Text("Index Statistics", 0);
  const TIndexHeader& h = Blk_Header();
  const int64_t common = LoadLe16(h.bytes + TIndexHeader::kCommonWords);
  Msg_Line("Documents: \t" + Thousands(h.I32(TIndexHeader::kDocumentCount)));
  Msg_Line("Total Words: \t" + Thousands(h.I32(TIndexHeader::kTotalWords)));
  Msg_Line("Common Words: \t" + Thousands(common));
  Msg_Line("Indexed Words: \t" + Thousands(h.I32(TIndexHeader::kIndexedWords)));
  // Each common word is reckoned as two keys of the word tree, so 5000 keys with 100 common words
  // give 4800 different words.
  Msg_Line("Different Words: \t" + Thousands(Blk_Get_Key_Count(1) - 2 * common));
  Msg_Line("");
  const int language = h.bytes[TIndexHeader::kLanguage];
  // The low seven bits hold the language number. For a multibyte language the list stops at 127,
  // because higher bytes can be parts of characters and mean nothing alone.
  const int last = Lang_Is_Mbcs(language & 127) ? 127 : 254;
  std::string significant = "A-Z, a-z", insignificant;
  for (int c = 0; c <= last; ++c) {
    const uint8_t cls = h.bytes[TIndexHeader::kCharClass + c];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 128 && c <= 154) ||
                        (c >= 160 && c <= 165) || (c >= 224 && c <= 237);
    // Letters are not listed one by one, since the text already opens with the two alphabets.
    // Another character of class 2, say $, is appended as ", $".
    if (cls == 2 && !letter) {
      significant += ", ";
      significant += static_cast<char>(c);
    }
    if (cls == 1) insignificant += static_cast<char>(c);
  }
  Msg_Line("Significant characters: " + significant);
  Msg_Line("Insignificant characters: " + insignificant);
  Msg_Line("");
  Msg_Line("Index code page\t" + std::to_string(h.I16(TIndexHeader::kCodePage)));
  // The whole byte is tested but only its low seven bits choose the name: 0 prints no line, while
  // 128 prints European. A number beyond the table prints an empty name.
  if (language != 0) {
    static const char* const kNames[] = {"European", "European Ignore Accents", "Korean", "Chinese",
                                         "Hong Kong Chinese", "Japanese", "Arabic"};
    const int l = language & 127;
    Msg_Line(std::string("Index language\t") + (l < 7 ? kNames[l] : ""));
  }
  Msg_Line("");
  const int64_t a = Blk_File_Size('A'), b = Blk_File_Size('B'), c = Blk_File_Size('C');
  Msg_Line("Index File A: \t" + Thousands(a));
  Msg_Line("Index File B: \t" + Thousands(b));
  Msg_Line("Index File C: \t" + Thousands(c));
  Msg_Line("");
  int64_t slack_b = 0;
  // Free space is counted by size class, a block of class k taking k units: 2 free blocks of class
  // 3 add 6 units. Widening first keeps the product from overflowing 32 bits.
  for (int k = 1; k <= kBlkClassCount; ++k) slack_b += int64_t{h.FreeCount(k)} * k * kBlkUnit;
  // Records beyond the document count are unused space: 120 records for 100 documents leave 20
  // record sizes of slack.
  const int64_t slack_c = (int64_t{Db_Record_Count()} - h.I32(TIndexHeader::kDocumentCount)) * kDocRecordSize;
  Msg_Line("Slack bytes B: \t" + Thousands(slack_b));
  Msg_Line("Slack bytes C: \t" + Thousands(slack_c));
  const int64_t sizes = a + b + c;
  char pct[32];
  std::snprintf(pct, sizeof pct, "%.2f%%", sizes > 0 ? 100.0 * static_cast<double>(slack_b + slack_c) / sizes : 0.0);
  Msg_Line(std::string("Percentage Slack: \t") + pct);
  Msg_Line("");
  if (h.bytes[TIndexHeader::kPacked] == 1)
    Msg_Line("Index has been optimized for CD usage and may not be further updated.");
  if (h.bytes[TIndexHeader::kDateRecognition]) Msg_Line("Index has Intelligent Date Recognition feature enabled.");
  if (h.bytes[TIndexHeader::kNumberRecognition])
    Msg_Line("Index has Intelligent Number Recognition feature enabled.");
  Msg_Line("");
  Msg_Line("Database was created on " + StampText(h.I32(TIndexHeader::kCreated)));
  Msg_Line("Last Update was done on " + StampText(h.I32(TIndexHeader::kLastUpdate)));
}

void Zud_Common() {
  ReadOpen open;
  if (Err_Flag()) return;
  Msg_Put_Screen_Text(" Common words ", 0);
  std::vector<std::string> line;
  // Writes up to three words as one row and empties the list. The call after the walk writes a
  // last row of one or two words, and does nothing when the final row was full.
  auto flush = [&]() {
    if (line.empty()) return;
    std::string text = "    ";
    for (const auto& w : line) text += "\t" + w;
    if (line.size() == 3) text += "\t";
    Msg_Line(text);
    line.clear();
  };
  // Common words are filed under keys that begin with the byte 1, so the walk starts there and
  // stops at the first key without it. The marker is cut off before the word is shown.
  Vtree_Walk_Keys(Db_Word_Tree(), ShortString("\1"), [&](const ShortString& key, int32_t data, int32_t) {
    if (key.empty() || key[0] != '\1') return false;
    if (data == kChainCommonWord) {
      line.push_back(key.str().substr(1));
      if (line.size() == 3) flush();
    }
    return true;
  });
  flush();
}

void Zud_Version() {
  Msg_Put_Screen_Text("KELM Version ", 0);
  Msg_Blank_Lines(4);
  Msg_Line("KELM Version 6.02");
  Msg_Blank_Lines(4);
  Msg_Line("End of version report.");
}

void Zud_Syn() {
  Msg_Line("Synonyms of " + Zud_Word(2).str());
  // Up to three words are looked up as one phrase. Words not given leave only spaces at the end,
  // which are stripped so that they do not become part of the search.
  std::string words = Zud_Word(2).str() + " " + Zud_Word(3).str() + " " + Zud_Word(4).str();
  while (!words.empty() && words.back() == ' ') words.pop_back();
  std::vector<std::string> synonyms;
  if (Wordnet_Find_Synonyms(words, synonyms))
    for (const std::string& s : synonyms) Msg_Line("  " + s);
}

}  // namespace kelm
