// Reading one queued document of a concording run: open, record, file-name
// words, then token by token the words, dates and numbers, the display lines
// with their checkpoints and the title.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/core/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/format_registry.h"
#include "engine/core/host_messages.h"
#include "engine/core/index_config.h"
#include "engine/core/path_forms.h"
#include "engine/core/string_utils.h"
#include "engine/index/block_store.h"
#include "engine/index/concording_run_internal.h"
#include "engine/index/database.h"
#include "engine/input/docline_marks.h"
#include "engine/input/document_time_stamp.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_context.h"
#include "engine/text/date_words.h"
#include "engine/text/number_words.h"
#include "engine/text/query_tokenizer.h"

namespace kelm {
namespace {

constexpr int32_t kCheckpointLines = 18;
constexpr uint8_t kWordMax = 80;
constexpr size_t kTitleMax = 150;
constexpr int32_t kLogPad = 7;

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The header switches of the open index that reading follows.
struct IndexSwitches {
  bool dates, numbers, file_names;
};
IndexSwitches Switches() {
  const TIndexHeader& h = Blk_Header();
  return {h.bytes[TIndexHeader::kDateRecognition] != 0, h.bytes[TIndexHeader::kNumberRecognition] != 0,
          h.bytes[TIndexHeader::kFileNameIndexing] != 0};
}

// "yyyy-mm-dd" as a DOS date (time 0); 0 when it does not convert.
int32_t DosDateOfKey(std::string_view key) {
  if (key.size() < 10 || !AllDigits(key.substr(0, 4)) || !AllDigits(key.substr(5, 2)) ||
      !AllDigits(key.substr(8, 2)))
    return 0;
  TDosDateTime t;
  t.year = static_cast<uint16_t>(std::stoi(std::string(key.substr(0, 4))));
  t.month = static_cast<uint16_t>(std::stoi(std::string(key.substr(5, 2))));
  t.day = static_cast<uint16_t>(std::stoi(std::string(key.substr(8, 2))));
  return Dos_Pack_Time(t);
}

// Reads in one reader context: the run's reading goes through it, never
// through the instance's current state.
class DocumentReader {
 public:
  DocumentReader(ConcordRun& run, const IndexSwitches& sw, TReaderContext& context)
      : run_(run), sw_(sw), context_(context) {}

  void Index_Key(std::string_view key, uint16_t paragraph, uint16_t word) {
    Db_Sig_Set_Bit(run_.live.doc.Signature(), Db_Word_Hash(key));
    run_.batch->Add_Occurrence(key, run_.live.DocNumber(), paragraph, word);
    ++run_.doc_indexed;
  }

  // One word of the document (at most 80 characters) at (paragraph, word).
  void Add_Word(std::string_view text, uint16_t paragraph, uint16_t word) {
    if (text.empty()) return;
    ++run_.doc_words;
    const int32_t now = Msg_Tick();
    if (now != run_.last_word_tick && static_cast<uint32_t>(now - run_.last_word_tick) > 1) {
      run_.last_word_tick = now;
      St().stats.current_words = run_.doc_words;
      Idx_Show_Read_Stats();
    }
    if (sw_.dates && Dateword_Feed(text)) {
      const ShortString key = Dateword_Normal_Form();
      Index_Key(key.view(), paragraph, word);
      if (run_.live.doc.FirstDate() == 0) run_.live.doc.SetFirstDate(DosDateOfKey(key.view()));
    }
    ShortString key(text);
    Line_Word_To_Key(key, kKeyMax);
    if (key.empty()) return;
    if (context_.reader.attribute == 7) return;  // text whose words are not indexed
    if (Cfg().numbers_common && AllDigits(key.view())) return;
    if (run_.batch->Is_Common(key.view())) return;
    Index_Key(key.view(), paragraph, word);
  }

  // Number phrases: fed every token; a completed phrase is indexed where it
  // stood before the token that completed it.
  void Feed_Number(std::string_view token, TTokenKind kind, uint16_t paragraph, uint16_t word) {
    if (!sw_.numbers) return;
    const int16_t mode = kind == kTokWord ? kNumwordWord : kind == kTokOther ? kNumwordOther : kNumwordEnd;
    if (Numword_Feed(token, mode)) Index_Key(Numword_Normal_Form().view(), paragraph, word);
  }

  // Places the token on the display lines, exactly as browsing builds them,
  // so both count the same lines and checkpoints.
  void Place(ShortString token, TTokenKind kind, const TDocTag& before) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!any_) {
        line_start_ = before;
        line_start_.bytes[TDocTag::kNewP] = paragraph_start_ ? 1 : 0;
      }
      bool accepted = false, done = false, page = false;
      Line_Put_Token(column_, line_, kLineMax, token, kind, accepted, done, page, paragraph_start_,
                     context_.reader.LineWidth, false);
      if (kind == kTokEnd) {
        if (any_) Complete_Line();
        return;
      }
      if (accepted) {
        any_ = true;
        if (kind == kTokWord) has_word_ = true;
      }
      if (done) Complete_Line();
      if (accepted || Err_Flag()) return;
    }
  }

  void Complete_Line() {
    TDocumentRecord& doc = run_.live.doc;
    const int32_t lines = doc.Lines() + 1;
    doc.SetLines(lines);
    if (doc.Title().empty() && has_word_ && lines >= Cfg().title_after) {
      const ShortString title = Idx_Title_From_Line(line_.view(), doc.Format());
      if (!title.empty()) doc.SetTitle(title.view());
    }
    if ((lines - 1) % kCheckpointLines == 0) {
      if (run_.live.FirstTag() < 0) run_.live.SetFirstTag(static_cast<int32_t>(run_.tags.Records()));
      run_.tags.Append(line_start_.bytes, "KELM.$3$ rc=");
    }
    line_.clear();
    column_ = 0;
    any_ = false;
    has_word_ = false;
  }

  // Reads the document to its end, or until the run is interrupted.
  void Read() {
    ReaderState& r = context_.reader;
    ShortString token;
    TDocTag before = Line_Save_Checkpoint();
    uint16_t para_before = r.ParagraphNumber, word_before = r.WordNumber;
    TTokenKind kind = Line_Next_Token(token, kWordMax);
    if (kind == kTokEnd) return;
    for (;;) {
      Feed_Number(token.view(), kind, para_before, word_before);
      const ShortString text = token;
      Place(token, kind, before);
      if (kind == kTokEnd || Err_Flag()) return;
      if (kind == kTokWord) {
        Add_Word(text.view(), r.ParagraphNumber, r.WordNumber);
        if (run_.batch->Pool_Nearly_Full()) {
          Idx_Batch_Full();
          if (Err_Flag()) return;
        }
      }
      if (sw_.dates) {
        if (kind == kTokParaEnd) {
          Dateword_Reset();
        } else if (kind == kTokOther) {
          const ShortString t = Str_Trim(text.view());
          if (t.size() == 1 && std::strchr(":;[]()", t[0])) Dateword_Reset();
        }
      }
      if (Err_Flag()) return;  // an interrupt stops reading at the next token
      before = Line_Save_Checkpoint();
      para_before = r.ParagraphNumber;
      word_before = r.WordNumber;
      kind = Line_Next_Token(token, kWordMax);
    }
  }

 private:
  ConcordRun& run_;
  IndexSwitches sw_;
  TReaderContext& context_;
  ShortString line_;
  int16_t column_ = 0;
  bool any_ = false;
  bool has_word_ = false;
  bool paragraph_start_ = true;
  TDocTag line_start_;
};

std::string OpenStatus(int16_t result) {
  switch (result) {
    case kOpenOk: return "    Reading";
    case kOpenCannot: return " OPEN ERROR";
    case kOpenWrongFormat: return " WRONG TYPE";
    case kOpenInUse: return " IN USE";
    default: return " OPEN ERROR (" + std::to_string(result < 0 ? -result : result) + ")";
  }
}

}  // namespace

ShortString Idx_Title_From_Line(std::string_view line_in, uint8_t format) {
  std::string line(line_in);
  const ShortString& contains = Cfg().title_contains;
  if (!contains.empty()) {
    const std::string upper = Str_Upper(line).str();
    const size_t at = upper.find(contains.view());
    if (at == std::string::npos) return {};
    line.erase(at, contains.size());
    // The text must go on with a separator after the cut: the first
    // character of the line's text (after its control bytes) below "A".
    size_t p = 0;
    while (p < line.size() && static_cast<unsigned char>(line[p]) < 32) ++p;
    if (p < line.size() && static_cast<unsigned char>(line[p]) >= 65) return {};
  }
  std::string t = Docline_Strip_Marks(line, 255).str();
  size_t p = 0;
  while (p < t.size() && static_cast<unsigned char>(t[p]) <= 32) ++p;
  t.erase(0, p);
  t.erase(std::remove(t.begin(), t.end(), '\1'), t.end());
  if (Str_Upper(t.substr(0, std::min<size_t>(t.size(), 6))).view() == "<META ") {
    t.erase(0, 6);
    if (!t.empty() && t.back() == '"') t.pop_back();
  }
  if (format == 50 || format == 66) {
    for (;;) {
      const size_t lt = t.find('<');
      if (lt == std::string::npos) break;
      const size_t gt = t.find('>');
      if (gt == std::string::npos || lt > gt) break;
      t.erase(lt, gt - lt + 1);
    }
  }
  if (t.size() > kTitleMax) t.resize(kTitleMax);
  return ShortString(t);
}

int32_t Idx_Concord_File(const TScanRecord& queued) {
  ConcordState& st = St();
  ConcordRun* runp = st.run;
  if (!runp) {
    Err_Report(kErrFailure, "No concording run started");
    return 0;
  }
  ConcordRun& run = *runp;
  if (run.batch->Failed()) {
    // An earlier merge of this run failed: nothing more can reach the index.
    Err_Report(kErrUpdateIncomplete, {});
    return 0;
  }
  const ShortString name = queued.Name();
  const ShortString display = Doc_Display_Name(Path_Member_Oem_To_Ansi(name.view()).view());
  const std::string format_name = Fmt_Short_Name(queued.Format()).str();
  run.doc_words = run.doc_indexed = 0;
  st.stats.current_words = 0;
  Msg_Line(format_name + "\t" + display.str() + "\tReading");

  uint16_t options = queued.Options();
  if (queued.Format() == 50 || queued.Format() == 66) {
    options = static_cast<uint16_t>((options & ~kOptHtml) | kOptWideLines);
  }
  // The instance's default context: the one the line layer reads in.
  TReaderContext& context = Reader_Default_Context();
  ReaderState& r = context.reader;
  r.Format = queued.Format();
  r.Options = options;
  const ShortString path = st.pending_content.empty() ? name : st.pending_content;
  const int32_t transaction_value = st.pending_value;
  st.pending_content.clear();
  st.pending_value = 0;

  const bool flag_before = Err_Flag();
  int16_t result = kOpenCannot;
  std::string status;
  try {
    result = Line_Open_Document(path);
    status = OpenStatus(result);
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& e) {
    result = kOpenCannot;
    status = " OPEN EXCEPTION";
    Msg_Line(e.what());
    Idx_Log_Line(e.what());
  }
  if (result == kOpenOk && r.original_format != 0)
    Msg_Send_Report(Fmt_Short_Name(r.Format).str() + "\t" + display.str() + "\t" + status);
  if (result != kOpenOk) {
    Line_Close_Document();
    Msg_Send_Report(format_name + "\t" + display.str() + "\t" + status);
    Idx_Log_Line(status + "  " + format_name + "\t" + display.str());
    st.stats.last_failure = Str_Trim(status).str();
    run.read_error = true;
    // The run goes on past a document that cannot be read; an interrupt
    // that came before stays.
    if (!flag_before) {
      Err_Set_Flag(false);
      Err_Clear_Text();
    }
    return 0;
  }

  // The record of the new document.
  const int32_t number = ++run.highest;
  Dateword_Reset();
  Numword_Reset();
  TConcordDocRecord& live = run.live;
  live = TConcordDocRecord{};
  TDocumentRecord& doc = live.doc;
  doc.SetTimeStamp(Browse_Document_Time_Stamp());
  doc.SetName(name.view());
  doc.SetFormat(r.Format);
  doc.SetClassText(queued.ClassText().view());
  doc.SetOptions(static_cast<int16_t>(options));
  const int32_t indexed_at = Blk_Header().I32(TIndexHeader::kLastUpdate);
  doc.SetDateIndexed(indexed_at);
  doc.SetDateConfirmed(indexed_at);
  doc.SetBytes(r.DocumentSize);
  doc.SetConvertedFrom(r.original_format);
  doc.SetTransactionValue(transaction_value);
  doc.SetTitle(Str_Trim(r.DocumentTitle.view()).view());  // cut to 150
  if (st.hook) st.hook(1, live.Bytes(), live.doc.bytes + TDocumentRecord::kTitle);
  doc.SetIndexedWords(0);
  live.SetDocNumber(number);
  live.SetStored(false);
  live.SetFirstTag(-1);
  live.SetCountedWords(0);
  live.SetCountedIndexed(0);
  Db_Sig_Clear(doc.Signature());
  if (Db_Settings().foreign_file_system && queued.Format() == kFmtExternal) doc.SetFormat(kFmtExternal);
  run.in_progress = true;
  ++run.since_merge;

  const IndexSwitches sw = Switches();
  DocumentReader reader(run, sw, context);
  // File-name words: paragraph 1, words 0, 1, ...; the text then starts at
  // paragraph 2.
  if (sw.file_names && !Err_Flag()) {
    std::string_view fname = name.view();
    if (fname.substr(0, 2) == ".\\" || (fname.size() >= 2 && fname[1] == ':')) fname.remove_prefix(2);
    int16_t count = 0;
    TTokenArray tokens;
    Qry_Tokenize_String(fname, count, tokens, false);
    for (int16_t i = 1; i <= count && !Err_Flag(); ++i)
      reader.Add_Word(tokens.Nth(i).view(), 1, static_cast<uint16_t>(i - 1));
    r.ParagraphNumber = 2;
    r.WordNumber = 0;
  }
  if (!Err_Flag()) reader.Read();
  doc.SetWordsRead(run.doc_words);
  doc.SetIndexedWords(run.doc_indexed);
  st.stats.current_words = run.doc_words;

  Msg_Send_Report(format_name + "\t" + display.str() + "\t" + Str_Pad_Left(std::to_string(run.doc_words), 6).str() +
                  " words");
  const TIndexConfig& cfg = Cfg();
  if ((cfg.close_index_docs > 0 && run.since_merge >= cfg.close_index_docs) ||
      (cfg.close_index_words > 0 &&
       int64_t{run.batch->Pool().References()} + run.batch->Refs_In_Runs() >= cfg.close_index_words)) {
    Msg_Line("Updating index early due to configuration option - performance will be affected");
    Idx_Flush(true);
  }

  // The document's checkpoints end; its record waits for the next run.
  TDocTag end;
  run.tags.Append(end.bytes, "KELM.$3$ rc=");
  run.waiting.push_back(live);
  run.batch->Pool().Add_Waiting_Record();
  live.SetDocNumber(-1);
  run.in_progress = false;
  // Records of empty documents take pool room too: a full pool is written
  // out before the next document rather than overflowing.
  if (run.batch->Pool_Nearly_Full() && !Err_Flag()) Idx_Batch_Full();

  if (r.word_wrap) {
    const std::string t = std::string(kLogPad, ' ') + " - more than 65,535 words per paragraph - paragraph ends assumed.";
    Msg_Line(t);
    Idx_Log_Line(r.DocumentPath.str() + t);
  }
  if (r.paragraph_wrap) {
    const std::string t = std::string(kLogPad, ' ') + " - exceeds 65,535 paragraph per document limit.";
    Msg_Line(t);
    Idx_Log_Line(r.DocumentPath.str() + t);
  }
  Line_Close_Document();
  return number;
}

}  // namespace kelm
