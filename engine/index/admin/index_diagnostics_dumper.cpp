// SUPPORT DUMP, LIST and STATS: a word's chain triple by triple, every
// document record with its tag blocks, and the index statistics.
#include <cmath>
#include <string>
#include <unordered_set>

#include "engine/core/files/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/admin/index_diagnostics_internal.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm::sup {

// The tree entry decides the output: data is the head block of the chain, or -1 for a common word,
// and field holds the occurrence count less one. The chain runs newest reference first, so the
// document number is carried from triple to triple, across block borders too. Once the index is
// open, each way out goes through Close_Index.
void Dump(std::string_view word, bool summary) {
  Msg_Put_Screen_Text("Dump of Word " + std::string(word), 0);
  if (!Open_Index()) return;
  TVtreeHandle& words = Db_Word_Tree();
  int32_t data = 0, field = 0;
  Vtree_Find_Key(words, word, data, field);
  if (Stopped()) {
    Close_Index();
    return;
  }
  if (!Vtree_Found()) {
    Msg_Line("No words found");
  } else if (data == -1) {
    Msg_Line("Common");
  } else {
    Msg_Line("Word = " + std::string(word) + " total occs = " + Num(int64_t{field} + 1));
    Msg_Line("");
    // High start values let the first triple, such as 3:2:5, compare as below its predecessor, so
    // it raises no sort exception.
    int64_t prev_doc = 268435455, prev_para = 65535, prev_word = 65535;
    int64_t current = -1;
    int64_t running = 0;
    std::unordered_set<int32_t> seen;
    ChainBlock cb;
    for (int32_t b = data; b != 0 && !Stopped();) {
      // A damaged chain ends the dump with a line that says why.
      if (!Block_In_Range(b) || !seen.insert(b).second || !Read_Chain_Block(b, cb)) {
        Msg_Line("Block= " + Num(b) + " cannot be read");
        break;
      }
      Msg_Line("Block= " + Num(b) + "  Nybbles= " + Num(cb.nibbles) + "  profile=" +
               (cb.has_link ? " Long " : " Short "));
      // The nibble count comes from the block itself, so it is capped by the bytes stored after
      // the header, which takes 2 bytes, or 6 with a link. A short block of 7 bytes has room for
      // 10 nibbles: a count of 9 stands, a count of 32767 is cut to 10.
      const int32_t room = std::max(0, 2 * (cb.length - (cb.has_link ? 6 : 2)));
      int32_t p = std::min(cb.nibbles, room);
      while (p > 0 && !Stopped()) {
        const int32_t start = p;
        const uint32_t x = Read_Number(cb, p);
        if (p < 0) Msg_Line("Exhausted available ART nybs");
        const uint32_t para = Read_Number(cb, p);
        // A read with no nibbles left still lowers p by one, so p is exactly -1 only after the
        // first number that came up short. If the paragraph is missing, p goes to -1 here and to
        // -2 at the word number, and just this message appears.
        if (p < 0 && p + 1 >= 0) Msg_Line("Exhausted available PARA nybs");
        const uint32_t wnum = Read_Number(cb, p);
        if (p < 0 && p + 1 >= 0) Msg_Line("Exhausted available WORD nybs");
        // The first number of the chain is the document itself and later ones are distances down
        // from it: 3, 1, 1 gives documents 3, 2, 1. A distance of 0 stays in the same document.
        const int64_t doc = current < 0 ? int64_t{x} : current - int64_t{x};
        current = doc;
        // Summary skips only the printing; the triples are still decoded, so the exhausted
        // messages can appear there as well.
        if (summary) continue;
        Msg_Line(Num(++running) + ":  " + Num(doc) + ":" + Num(para) + ":" + Num(wnum));
        // The order must fall strictly by document, then paragraph, then word, so an exact
        // duplicate is reported too.
        const bool below = doc < prev_doc || (doc == prev_doc && (para < prev_para ||
                                                                  (para == prev_para && wnum < prev_word)));
        if (!below) Msg_Line("         **SORT EXCEPTION**");
        prev_doc = doc, prev_para = para, prev_word = wnum;
        Msg_Line("         Start=" + Num(start) + "   End=" + Num(p));
      }
      Msg_Line("");
      // A block without a link, or with a link of 0 or less, is the last one.
      b = cb.has_link && cb.link > 0 ? cb.link : 0;
    }
  }
  if (!Stopped()) Msg_Line("End of Dump");
  Close_Index();
}

namespace {

// The tag blocks of a record, as LIST prints them; a damaged chain ends
// with a line that says why.
void ListTags(int32_t head, bool detail) {
  std::unordered_set<int32_t> seen;
  int64_t running = 0;
  for (int32_t b = head; b != 0 && !Stopped();) {
    const std::string at = "                TAGBLOCK = " + Num(b);
    int16_t length = 0;
    // The tests run in this order so that a number out of range or seen before never reaches the
    // store.
    const uint8_t* p = Block_In_Range(b) && seen.insert(b).second ? Blk_Read_Block(b, length) : nullptr;
    if (!p || length < 6) {
      // Clearing the error flag lets List go on with the next record; otherwise its loop would
      // stop at this one.
      Recover();
      Msg_Line(at + " cannot be read");
      return;
    }
    const int32_t count = LoadLeI16(p);
    const int32_t next = LoadLeI32(p + 2);
    Msg_Line(at + " Entries=" + Num(count) + " NextBlk=" + Num(next));
    // Entries are limited to those the stored bytes can hold, while the line above shows the count
    // as stored. A count of 50 in a block of 6 + 2 * kDocTagSize bytes prints two tags.
    const int32_t held = std::min<int32_t>(count, (length - 6) / kDocTagSize);
    if (detail) {
      for (int32_t i = 0; i < held && !Stopped(); ++i) {
        const uint8_t* t = p + 6 + i * kDocTagSize;
        Msg_Line("           " + Right(Num(++running), 4) + " Tag: " + " P=" + Num(LoadLe16(t + 14)) +
                 " W=" + Num(LoadLe16(t + 12)) + " ICH=" + Num(t[17]) +
                 " RBA=" + Hex(static_cast<uint32_t>(LoadLeI32(t)), 8) +
                 " AUX=" + Hex(static_cast<uint32_t>(LoadLeI32(t + 4)), 8) +
                 " AUX2=" + Hex(static_cast<uint32_t>(LoadLeI32(t + 8)), 8) + " NewP=" + (t[16] ? "TRUE" : "FALSE") +
                 " Page=" + Num(LoadLe16(t + 18)) + " LM=" + Num(t[20]) + " VID=" + Num(t[21]) +
                 " WB=" + Num(t[22]));
      }
    }
    // The count and the next block number were copied out earlier, so p is not used after this
    // call.
    Blk_Demote_Block(b);
    b = next;
  }
}

}  // namespace

void List(bool detail) {
  if (!Open_Index()) return;
  const int32_t records = Db_Record_Count();
  for (int32_t n = 1; n <= records && !Stopped(); ++n) {
    TDocumentRecord rec;
    Db_Read_Doc_Record(rec, n);
    // An unreadable record ends the listing, but the flag is now clear, so the closing lines are
    // still printed.
    if (Recover()) {
      Msg_Line("Doc: " + Zero_Fill(n, 6) + " cannot be read");
      break;
    }
    if (rec.Empty()) continue;
    const std::string pad(13, ' ');
    Msg_Line("Doc: " + Zero_Fill(n, 6) + "   File: " + std::string(rec.Name().view()));
    Msg_Line(pad + "Title: " + std::string(rec.Title().view()));
    Msg_Line(pad + "Time Stamp: " + Stamp_Text(rec.TimeStamp()));
    Msg_Line(pad + "First Date in Doc: " + Stamp_Text(rec.FirstDate()));
    Msg_Line(pad + "Date existance last confirmed: " + Stamp_Text(rec.DateConfirmed()));
    // The two word counts are shown only for a complete record; a partial one gets a marker and
    // blanks in their place.
    const bool complete = rec.bytes[TDocumentRecord::kComplete] != 0;
    Msg_Line(pad + "Lines=" + Num(rec.Lines()) + "  TagHead=" + Num(rec.TagHead()) + "  Words=" +
             (complete ? Num(rec.WordsRead()) : "  Partial") + "   Indexed=" +
             (complete ? Num(rec.IndexedWords()) : std::string(9, ' ')));
    Msg_Line(pad + "Bytes=" + Num(rec.Bytes()) + "  Options=" + Hex(static_cast<uint16_t>(rec.Options()), 4));
    ListTags(rec.TagHead(), detail);
    Msg_Line("");
  }
  if (Stopped()) {
    Close_Index();
    return;
  }
  Msg_Line("");
  Msg_Line("   End of Dump ");
  Close_Index();
}

void Stats() {
  Msg_Put_Screen_Text("DataBase Statistics", 0);
  if (!Open_Index()) return;
  Msg_Blank_Lines(2);
  const TIndexHeader& h = Blk_Header();
  // These counts serve as divisors below, so a zero becomes 1.
  auto at_least_one = [](int64_t v) { return v == 0 ? 1.0 : static_cast<double>(v); };
  const double docs = at_least_one(h.I32(TIndexHeader::kDocumentCount));
  const double words = at_least_one(h.I32(TIndexHeader::kTotalWords));
  const double indexed = at_least_one(h.I32(TIndexHeader::kIndexedWords));
  const double size = static_cast<double>(Blk_File_Size('A') + Blk_File_Size('B') +
                                          int64_t{Db_Record_Count()} * Db_Record_Size());
  Msg_Line("Average Words/Doc: " + Picture(words / docs, "#0"));
  Msg_Line("Average Indexed Words/Doc:  " + Picture(indexed / docs, "#0"));
  Msg_Line("");
  Msg_Line("Percentage words indexed:  " + Picture(indexed / words * 100, "#0.00%"));
  Msg_Line("");
  Msg_Line("Average index Bytes/Word:  " + Picture(size / words, "#0.00"));
  Msg_Line("Average index Bytes/Indexed Word:  " + Picture(size / indexed, "#0.00"));
  Msg_Line("");

  // Two walks over every key of the word tree, common words included.
  TVtreeHandle& tree = Db_Word_Tree();
  double keys = 0, sum_l = 0, sum_lr = 0, sum_r = 0;
  // Hands each key on as its length and its occurrences, which are the stored field plus one.
  auto walk = [&](auto&& visit) {
    Walk_Tree_Keys(tree, [&](const ShortString& key, int32_t, int32_t field) {
      visit(static_cast<double>(key.size()), static_cast<double>(field) + 1);
      return true;
    });
  };
  walk([&](double l, double r) {
    keys += 1, sum_l += l, sum_lr += l * r, sum_r += r;
  });
  if (Stopped()) {
    Close_Index();
    return;
  }
  // The first average counts each key once, the second weights it by occurrences: CAT with 3
  // references adds 3 to sum_l but 9 to sum_lr.
  const double avg_distinct = keys > 0 ? sum_l / keys : 0;
  const double avg_indexed = sum_r > 0 ? sum_lr / sum_r : 0;
  Msg_Line("Distinct words:  " + Picture(keys, "#,0"));
  Msg_Line("Average distinct word length:  " + Picture(avg_distinct, "#0.00"));
  Msg_Line("Average indexed word length:  " + Picture(avg_indexed, "#0.00"));
  Msg_Line("");
  double dev_distinct = 0, dev_indexed = 0;
  // The deviations need the finished averages, hence a second walk.
  walk([&](double l, double r) {
    dev_distinct += (l - avg_distinct) * (l - avg_distinct);
    dev_indexed += (l - avg_indexed) * (l - avg_indexed) * r;
  });
  if (Stopped()) {
    Close_Index();
    return;
  }
  Msg_Line("StDev distinct word length:  " + Picture(keys > 0 ? std::sqrt(dev_distinct / keys) : 0, "#0.00"));
  Msg_Line("StDev indexed word length:  " + Picture(sum_r > 0 ? std::sqrt(dev_indexed / sum_r) : 0, "#0.00"));
  Msg_Line("");

  double from_records = 0, from_disk = 0;
  const int32_t records = Db_Record_Count();
  for (int32_t n = 1; n <= records && !Stopped(); ++n) {
    TDocumentRecord rec;
    Db_Read_Doc_Record(rec, n);
    if (Recover()) break;
    if (rec.Empty()) continue;
    from_records += rec.Bytes();
    TDosSearchRec found;
    Dos_Find_First(rec.Name().view(), kDosReadOnly | kDosHidden | kDosSysFile | kDosArchive, found);
    // Sizes are counted in whole kilobytes plus one: 1500 bytes count as 2048.
    if (Dos_Error() == 0) from_disk += static_cast<double>((found.size / 1024 + 1) * int64_t{1024});
    Dos_Find_Close(found);
  }
  if (Stopped()) {
    Close_Index();
    return;
  }
  Msg_Line("Index Size:  " + Picture(size, "#0,"));
  Msg_Line("Text Size from disk:  " + Picture(from_disk, "#0,"));
  Msg_Line("Text Size from IXC:  " + Picture(from_records, "#0,"));
  // An overhead line is left out when its total is zero, as when no document is found on disk.
  if (from_disk != 0) Msg_Line("KELM Overhead (from disk):  " + Picture(size / from_disk * 100, "#0.00%"));
  if (from_records != 0) Msg_Line("KELM Overhead (from IXC):  " + Picture(size / from_records * 100, "#0.00%"));
  Close_Index();
}

}  // namespace kelm::sup
