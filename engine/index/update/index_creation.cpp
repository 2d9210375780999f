/*
 * Builds an empty index in the current folder and puts the common words into its word tree.
 * Zud_Create_Index drives the work: it reads the configuration, begins a creation journal, lets
 * Db_Create write and close the files, then reopens them with Db_Open for the word loading. Both
 * Db_Create and the loading read Cfg(), so the configuration must be read before them and freed
 * after them. Failures travel in the shared error flag, which is tested between the steps, and a
 * return before commit() leaves the journal uncommitted.
 */
#include "engine/index/update/index_creation.h"

#include <string>
#include <vector>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/files/paths.h"
#include "engine/index/database/database.h"
#include "engine/index/database/database_state.h"
#include "engine/index/database/document_table.h"
#include "engine/index/store/rollback_journal.h"
#include "engine/input/bridges/external_bridge.h"
#include "engine/input/bridges/module_bridges.h"
#include "engine/text/query_tokenizer.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr size_t kCommonWordMax = 19;  // a word of 20 or more keeps its first 19

// Gives the block store callbacks into the document table, so it can flush the table and ask for
// its record count without depending on it directly.
void CompanionRegister() {
  BlkCompanionFile c;
  c.flush = []() { return Dt_Flush(); };
  c.record_count = []() -> int64_t { return Dt_Record_Count(); };
  Blk_Set_Companion(c);
}

}  // namespace

// Leaves all files closed on return, so the caller must open the index again before using it.
// Failure is reported only through the error flag.
void Db_Create() {
  // (Creation next to the query program on an unshared index cannot happen
  // here: that program never runs inside this engine's process.)
  const ShortString base = Dos_FExpand("KELM");
  const ShortString ixc = Dos_FExpand(kDocTableFileName);
  Blk_Create_Files(base.view());
  if (Err_Flag()) return;
  CompanionRegister();
  Blk_Open_Files(base.view(), true, kShareUpdate);
  if (Err_Flag()) {
    Blk_Close_Files();
    return;
  }
  auto& d = DbState();
  Vtree_Create(d.tree1, 1);
  Vtree_Create(d.tree2, 2);
  Dt_Create(ixc.view());

  const TIndexConfig& c = Cfg();
  TIndexHeader& h = Blk_Header();
  // The settings go into the header while the block files are open; they must be in place before
  // Blk_Close_Files below.
  for (int i = 0; i < 256; ++i) h.bytes[TIndexHeader::kCharClass + i] = c.char_class[i];
  h.SetI16(TIndexHeader::kTitleChecksum, c.title_signature[0]);
  h.bytes[TIndexHeader::kDateRecognition] = c.date_recognition ? 1 : 0;
  h.bytes[TIndexHeader::kNumberRecognition] = c.number_recognition ? 1 : 0;
  h.bytes[TIndexHeader::kSummaryIndexing] = c.summary_indexing ? 1 : 0;
  h.bytes[TIndexHeader::kDotHandling] = c.dot_handling ? 1 : 0;
  h.bytes[TIndexHeader::kFileNameIndexing] = c.file_name_indexing ? 1 : 0;
  h.bytes[TIndexHeader::kLanguage] = c.language;
  // This and the MBCS loop override single entries of the class table copied above, so they must
  // stay after the copy.
  if (c.dot_handling) h.bytes[TIndexHeader::kCharClass + '.'] = kClassSignificant;
  if (Lang_Is_Mbcs(c.language))
    for (int i = 128; i < 256; ++i) h.bytes[TIndexHeader::kCharClass + i] = kClassSignificant;
  // The drive is the first character of the expanded path: "D:\DATA\..." gives 'D', and an empty
  // path falls back to 'C'.
  h.bytes[TIndexHeader::kDrive] = static_cast<uint8_t>(ixc.empty() ? 'C' : ixc[0]);

  Blk_Close_Files();
  Dt_Close();
}

// Reads the whole word file first, then tokenizes each line and inserts its words into tree1. It
// needs the index open and the configuration loaded. Both counts start at zero, so they are valid
// even when the file cannot be read.
void Zud_Load_Common_Words(int16_t& loaded, int16_t& duplicates) {
  loaded = 0;
  duplicates = 0;
  const ShortString path = Path_Locate_File(kCommonWordFileName);
  if (path.empty()) {
    Err_Report(kErrCommonWordFile, {});
    return;
  }
  std::vector<ShortString> lines;
  if (!Db_For_Each_Line(path.view(), [&](const ShortString& l) {
        lines.push_back(l);
        return true;
      })) {
    Err_Report(kErrCommonWordFile, "Probable Network Security Problem");
    return;
  }
  const auto& classes = Cfg().char_class;
  TVtreeHandle& tree = DbState().tree1;
  TTokenArray tokens;
  for (const ShortString& line : lines) {
    if (Err_Flag()) break;
    int16_t count = 0;
    tokens.count = 0;
    Qry_Tokenize_String(line.view(), count, tokens, false);
    for (int16_t i = 1; i <= count && !Err_Flag(); ++i) {
      ShortString word;
      // Characters of class 1 are dropped from the token; a token made up of nothing else becomes
      // empty and is skipped.
      for (char ch : tokens.Nth(i).view())
        if (classes[static_cast<uint8_t>(ch)] != 1) word += ch;
      if (word.empty()) continue;
      // Nineteen characters plus the chr(1) mark make 20, the longest key that the merge's work
      // file record can hold. Two words that agree in their first 19 characters therefore become
      // the same key.
      if (word.size() > kCommonWordMax) word.resize(kCommonWordMax);
      ShortString plain = word;
      // Each word gets two keys with data -1: the plain one and one marked with chr(1), by which
      // the merge later lists the common words. Only the marked insertion decides the counts, so a
      // word listed twice adds one to loaded and one to duplicates.
      Vtree_Insert_Key(tree, -1, 1, plain);
      ShortString marked("\x01");
      marked += word.view();
      if (Vtree_Insert_Key(tree, -1, 1, marked)) ++loaded;
      else ++duplicates;
    }
  }
  Blk_Header().SetI16(TIndexHeader::kCommonWords, static_cast<uint16_t>(loaded));
}

void Zud_Create_Index(void (*update)()) {
  Msg_Put_Screen_Text("Index Creation", 0);
  Pdf_Bridge_Unload();
  plat::DeleteFile(Dos_FExpand("KELM.ACR1").view());
  plat::DeleteFile(Dos_FExpand("KELM.ACR2").view());
  if (Path_Locate_File(kCommonWordFileName).empty()) {
    Err_Report(kErrCommonWordFile, {});
    return;
  }
  Msg_Blank_Lines(1);
  Msg_Line("Creating Index");
  Cfg_Read_File();
  if (Err_Flag()) {
    Cfg_Free();
    return;
  }
  Ext_Bridge_Follow_Config();
  Msg_Blank_Lines(1);
  // Until the whole run ends well, the new index is marked unfinished should
  // the run fail or die (REINDEX replaces the old index as it begins).
  JnlScope creation(Dos_FExpand("KELM").view(), JnlKind::kCreation);
  // Without a journal nothing has been created yet, so freeing the configuration is the only
  // cleanup needed.
  if (!creation.begun()) {
    Cfg_Free();
    return;
  }
  Db_Create();
  if (!Err_Flag()) {
    Db_Set_Folder("");
    DbState().selecting_link = false;
    Db_Open(true, kShareUpdate);
  }
  if (!Err_Flag()) {
    int16_t loaded = 0, duplicates = 0;
    Zud_Load_Common_Words(loaded, duplicates);
    if (!Err_Flag()) {
      std::string text = std::to_string(loaded) + " common words loaded";
      if (duplicates > 0) text += "  (" + std::to_string(duplicates) + " duplicates not loaded)";
      if (text.size() > 80) text.resize(80);
      Msg_Line("   " + text);
    }
  }
  Cfg_Free();
  // Runs on the error paths too: whatever step failed, files that are still open are closed here
  // before the flag is tested.
  if (Db_Files_Open()) Db_Close();
  Db_Set_Folder("");
  if (Err_Flag()) return;
  Msg_Blank_Lines(1);
  Msg_Line("Index Initialized.");
  if (update) {
    // The update starts with a clear flag, and its outcome is not tested here; commit() follows
    // whatever the flag says.
    Err_Set_Flag(false);
    update();
  }
  creation.commit();
}

}  // namespace kelm
