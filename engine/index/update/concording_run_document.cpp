// Reading one queued document of a concording run: open, record, file-name
// words, then token by token the words, dates and numbers, the display lines
// with their checkpoints and the title.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/deferred_calls.h"
#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/store/block_store.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/update/concording_run_internal.h"
#include "engine/index/database/database.h"
#include "engine/input/docline_marks.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_context.h"
#include "engine/text/date_words.h"
#include "engine/text/number_words.h"
#include "engine/text/query_tokenizer.h"
#include "platform/byte_order.h"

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

// What reading a document gives the run, applied to it at once: the writer's
// half of a document, on the caller's thread. Reading on the caller's thread
// calls it as it reads; a document read apart is replayed into it.
class RunTarget {
 public:
  explicit RunTarget(ConcordRun& run) : run_(run) {}

  void Index_Key(std::string_view key, uint16_t paragraph, uint16_t word) {
    Db_Sig_Set_Bit(run_.live.doc.Signature(), Db_Word_Hash(key));
    run_.batch->Add_Occurrence(key, run_.live.DocNumber(), paragraph, word);
    ++run_.doc_indexed;
  }

  // A completed number phrase.
  void Number_Key(std::string_view key, uint16_t paragraph, uint16_t word) { Index_Key(key, paragraph, word); }

  // One word (not empty) at (paragraph, word): the completed date phrase it
  // ends (empty: none) and its key (empty: not indexed, common words aside).
  void Word(std::string_view date_key, std::string_view key, uint16_t paragraph, uint16_t word) {
    ++run_.doc_words;
    const int32_t now = Msg_Tick();
    if (now != run_.last_word_tick && static_cast<uint32_t>(now - run_.last_word_tick) > 1) {
      run_.last_word_tick = now;
      St().stats.current_words = run_.doc_words;
      Idx_Show_Read_Stats();
    }
    if (!date_key.empty()) {
      Index_Key(date_key, paragraph, word);
      if (run_.live.doc.FirstDate() == 0) run_.live.doc.SetFirstDate(DosDateOfKey(date_key));
    }
    if (key.empty() || run_.batch->Is_Common(key)) return;
    Index_Key(key, paragraph, word);
  }

  // After each word of the text: a nearly full pool goes out. False: stop.
  bool After_Word() {
    if (run_.batch->Pool_Nearly_Full()) {
      Idx_Batch_Full();
      if (Err_Flag()) return false;
    }
    return true;
  }

  void Token_Read() {}
  // Where reading tests the error flag (an interrupt, a failed merge).
  void Check() {}

  // A completed display line: its text, whether it holds a word, the
  // checkpoint of its start.
  void Line(const ShortString& text, bool has_word, const TDocTag& start) {
    TDocumentRecord& doc = run_.live.doc;
    const int32_t lines = doc.Lines() + 1;
    doc.SetLines(lines);
    if (doc.Title().empty() && has_word && lines >= Cfg().title_after) {
      const ShortString title = Idx_Title_From_Line(text.view(), doc.Format());
      if (!title.empty()) doc.SetTitle(title.view());
    }
    if ((lines - 1) % kCheckpointLines == 0) Checkpoint(start);
  }

  // The same with the title the line gives (when it was wanted) and its
  // checkpoint (when it starts a group of lines) as reading apart found them.
  void Line_Found(std::string_view title, const uint8_t* start) {
    TDocumentRecord& doc = run_.live.doc;
    const int32_t lines = doc.Lines() + 1;
    doc.SetLines(lines);
    if (!title.empty() && doc.Title().empty()) doc.SetTitle(title);
    if ((lines - 1) % kCheckpointLines == 0) {
      if (!start) Err_Internal("read apart: checkpoint");
      TDocTag tag;
      std::memcpy(tag.bytes, start, TDocTag::kSize);
      Checkpoint(tag);
    }
  }

 private:
  void Checkpoint(const TDocTag& start) {
    if (run_.live.FirstTag() < 0) run_.live.SetFirstTag(static_cast<int32_t>(run_.tags.Records()));
    run_.tags.Append(start.bytes, "KELM.$3$ rc=");
  }

  ConcordRun& run_;
};

// Events of a document read apart (IdxApartDocument::events), one byte of
// kind, then:
//   'N' number key   u16 paragraph, u16 word, u8 length, key
//   'W' word         u16 paragraph, u16 word, u8 length, date key, u8 length, key
//   'P' after a word of the text (the pool test)
//   'K' reading tests the error flag here
//   'L' display line u8 flags (1 title, 2 checkpoint), [u8 length, title], [24 bytes checkpoint]
//   'w' wraps        u8 (1 words per paragraph, 2 paragraphs)
//   'C' deferred call u8 kind, u8 host kind, i16 number, u16 length, text
//   'X' corrupt document report u8 length, the document's path
//   'F' failure      u16 index into failures: rethrown
//   'O' the open ended, 'R' reading ended
class ApartTarget : public DeferredCallSink {
 public:
  ApartTarget(IdxApartDocument& out, const std::atomic<bool>& stop) : out_(out), stop_(stop) {}

  void Mark(char kind) { out_.events += kind; }
  void Number_Key(std::string_view key, uint16_t paragraph, uint16_t word) {
    Mark('N');
    U16(paragraph);
    U16(word);
    Str8(key);
  }
  void Word(std::string_view date_key, std::string_view key, uint16_t paragraph, uint16_t word) {
    Mark('W');
    U16(paragraph);
    U16(word);
    Str8(date_key);
    Str8(key);
  }
  bool After_Word() {
    Mark('P');
    return !stop_.load(std::memory_order_relaxed);
  }
  void Check() { Mark('K'); }
  void Token_Read() {
    const ReaderState& r = Rdr();
    const uint8_t wraps = static_cast<uint8_t>((r.word_wrap ? 1 : 0) | (r.paragraph_wrap ? 2 : 0));
    if (wraps == wraps_) return;
    wraps_ = wraps;
    Mark('w');
    out_.events += static_cast<char>(wraps);
  }
  void Line(const ShortString& text, bool has_word, const TDocTag& start) {
    ++lines_;
    ShortString title;
    if (!title_found_ && has_word && lines_ >= Cfg().title_after) {
      title = Idx_Title_From_Line(text.view(), format_);
      title_found_ = !title.empty();
    }
    const bool checkpoint = (lines_ - 1) % kCheckpointLines == 0;
    Mark('L');
    out_.events += static_cast<char>((title.empty() ? 0 : 1) | (checkpoint ? 2 : 0));
    if (!title.empty()) Str8(title.view());
    if (checkpoint) out_.events.append(reinterpret_cast<const char*>(start.bytes), TDocTag::kSize);
  }
  void Defer(DeferredCall call) override {
    Mark('C');
    out_.events += static_cast<char>(call.kind);
    out_.events += call.host_kind;
    U16(static_cast<uint16_t>(call.number));
    const size_t n = std::min<size_t>(call.text.size(), 0xFFFF);
    U16(static_cast<uint16_t>(n));
    out_.events.append(call.text.data(), n);
  }
  void Corrupt(std::string_view document_path) {
    Mark('X');
    Str8(document_path);
  }
  void Fail(std::exception_ptr e) {
    Mark('F');
    U16(static_cast<uint16_t>(out_.failures.size()));
    out_.failures.push_back(std::move(e));
  }
  // The document's title and format once it is open (no callback changes them apart).
  void Opened(bool titled, uint8_t format) {
    title_found_ = titled;
    format_ = format;
  }

 private:
  void U16(uint16_t v) { AppendLe16(out_.events, v); }
  void Str8(std::string_view v) {
    const size_t n = std::min<size_t>(v.size(), 255);
    out_.events += static_cast<char>(n);
    out_.events.append(v.data(), n);
  }

  IdxApartDocument& out_;
  const std::atomic<bool>& stop_;
  int32_t lines_ = 0;
  bool title_found_ = false;
  uint8_t format_ = 0;
  uint8_t wraps_ = 0;
};

// The apart target of the reading on this thread: the corrupt-document
// report of its reader context goes there.
thread_local ApartTarget* t_apart = nullptr;

void Report_Corrupt_Apart() {
  if (t_apart) t_apart->Corrupt(Rdr().DocumentPath.view());
}

// Reads in one reader context, token by token, into a target: the run's
// (reading on the caller's thread) or the events of a document read apart.
template <class Target>
class DocumentReader {
 public:
  DocumentReader(Target& target, const IdxReadSwitches& sw, TReaderContext& context)
      : target_(target), sw_(sw), context_(context) {}

  // One word of the document (at most 80 characters) at (paragraph, word).
  void Add_Word(std::string_view text, uint16_t paragraph, uint16_t word) {
    if (text.empty()) return;
    ShortString date_key;
    if (sw_.dates && Dateword_Feed(text)) date_key = Dateword_Normal_Form();
    ShortString key(text);
    Line_Word_To_Key(key, kKeyMax);
    if (context_.reader.attribute == 7) key.clear();  // text whose words are not indexed
    if (Cfg().numbers_common && AllDigits(key.view())) key.clear();
    target_.Word(date_key.view(), key.view(), paragraph, word);
  }

  // Number phrases: fed every token; a completed phrase is indexed where it
  // stood before the token that completed it.
  void Feed_Number(std::string_view token, TTokenKind kind, uint16_t paragraph, uint16_t word) {
    if (!sw_.numbers) return;
    const int16_t mode = kind == kTokWord ? kNumwordWord : kind == kTokOther ? kNumwordOther : kNumwordEnd;
    if (Numword_Feed(token, mode)) target_.Number_Key(Numword_Normal_Form().view(), paragraph, word);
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
      if (accepted) return;
      target_.Check();
      if (Err_Flag()) return;
    }
  }

  void Complete_Line() {
    target_.Line(line_, has_word_, line_start_);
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
    target_.Token_Read();
    if (kind == kTokEnd) return;
    for (;;) {
      Feed_Number(token.view(), kind, para_before, word_before);
      const ShortString text = token;
      Place(token, kind, before);
      if (kind == kTokEnd) return;
      target_.Check();
      if (Err_Flag()) return;
      if (kind == kTokWord) {
        Add_Word(text.view(), r.ParagraphNumber, r.WordNumber);
        if (!target_.After_Word()) return;
      }
      if (sw_.dates) {
        if (kind == kTokParaEnd) {
          Dateword_Reset();
        } else if (kind == kTokOther) {
          const ShortString t = Str_Trim(text.view());
          if (t.size() == 1 && std::strchr(":;[]()", t[0])) Dateword_Reset();
        }
      }
      target_.Check();
      if (Err_Flag()) return;  // an interrupt stops reading at the next token
      before = Line_Save_Checkpoint();
      para_before = r.ParagraphNumber;
      word_before = r.WordNumber;
      kind = Line_Next_Token(token, kWordMax);
      target_.Token_Read();
    }
  }

  // File-name words: paragraph 1, words 0, 1, ...; the text then starts at
  // paragraph 2.
  void File_Name_Words(std::string_view name) {
    std::string_view fname = name;
    if (fname.substr(0, 2) == ".\\" || (fname.size() >= 2 && fname[1] == ':')) fname.remove_prefix(2);
    int16_t count = 0;
    TTokenArray tokens;
    Qry_Tokenize_String(fname, count, tokens, false);
    for (int16_t i = 1; i <= count; ++i) {
      target_.Check();
      if (Err_Flag()) break;
      Add_Word(tokens.Nth(i).view(), 1, static_cast<uint16_t>(i - 1));
    }
    context_.reader.ParagraphNumber = 2;
    context_.reader.WordNumber = 0;
  }

  // The file-name words when the index takes them, then the text.
  void Read_All(std::string_view name) {
    if (sw_.file_names) {
      target_.Check();
      if (!Err_Flag()) File_Name_Words(name);
    }
    target_.Check();
    if (!Err_Flag()) Read();
  }

 private:
  Target& target_;
  IdxReadSwitches sw_;
  TReaderContext& context_;
  ShortString line_;
  int16_t column_ = 0;
  bool any_ = false;
  bool has_word_ = false;
  bool paragraph_start_ = true;
  TDocTag line_start_;
};

// Replays the events of a document read apart into the run, from where the
// last call ended up to the mark asked for.
class Replay {
 public:
  explicit Replay(IdxApartDocument& read) : read_(read), e_(read.events) {}

  // The deferred calls (and failures) up to the mark, which is passed.
  void Calls_To(char mark) {
    while (at_ < e_.size()) {
      const char kind = e_[at_++];
      if (kind == mark) return;
      Apply_Call(kind);
    }
  }

  // The reading up to 'R' into the run. Stops where reading on the caller's
  // thread would have stopped: at the first test of the error flag after an
  // error the writer's side raised (a merge, an interrupt at a ping, a failed
  // write). An error the reader raised stopped the reading apart itself, at
  // the same test.
  void Reading(RunTarget& run) {
    while (at_ < e_.size()) {
      const char kind = e_[at_++];
      switch (kind) {
        case 'R': return;
        case 'N': {
          const uint16_t p = U16(), w = U16();
          run.Number_Key(Str8(), p, w);
          break;
        }
        case 'W': {
          const uint16_t p = U16(), w = U16();
          const std::string_view date = Str8();
          run.Word(date, Str8(), p, w);
          break;
        }
        case 'P':
          if (!run.After_Word()) return Skip_To('R');
          break;
        case 'K':
          if (Err_Flag() && !reader_error_) return Skip_To('R');
          break;
        case 'L': {
          const uint8_t flags = static_cast<uint8_t>(e_[at_++]);
          const std::string_view title = (flags & 1) ? Str8() : std::string_view();
          const uint8_t* tag = nullptr;
          if (flags & 2) {
            tag = reinterpret_cast<const uint8_t*>(e_.data() + at_);
            at_ += TDocTag::kSize;
          }
          run.Line_Found(title, tag);
          break;
        }
        case 'w': {
          const uint8_t wraps = static_cast<uint8_t>(e_[at_++]);
          word_wrap = (wraps & 1) != 0;
          paragraph_wrap = (wraps & 2) != 0;
          break;
        }
        default: Apply_Call(kind); break;
      }
    }
  }

  bool word_wrap = false, paragraph_wrap = false;

 private:
  void Skip_To(char mark) {
    while (at_ < e_.size()) {
      const char kind = e_[at_++];
      if (kind == mark) return;
      switch (kind) {
        case 'N': at_ += 4; Str8(); break;
        case 'W': at_ += 4; Str8(); Str8(); break;
        case 'L': {
          const uint8_t flags = static_cast<uint8_t>(e_[at_++]);
          if (flags & 1) Str8();
          if (flags & 2) at_ += TDocTag::kSize;
          break;
        }
        case 'w': ++at_; break;
        case 'C': at_ += 4; at_ += U16(); break;
        case 'F': at_ += 2; break;
        case 'X': Str8(); break;
        default: break;  // 'P', 'K', 'O'
      }
    }
  }

  void Apply_Call(char kind) {
    switch (kind) {
      case 'C': {
        DeferredCall call;
        call.kind = static_cast<DeferredCall::Kind>(e_[at_++]);
        call.host_kind = e_[at_++];
        call.number = static_cast<int16_t>(U16());
        const uint16_t n = U16();
        call.text.assign(e_.data() + at_, n);
        at_ += n;
        if (call.kind == DeferredCall::Kind::kError) reader_error_ = true;
        Deferred_Call_Make(call);
        break;
      }
      case 'X': Idx_Report_Corrupt(Str8()); break;
      case 'F': std::rethrow_exception(read_.failures.at(U16()));
      default: Err_Internal("read apart: event");
    }
  }

  uint16_t U16() {
    const uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(e_[at_]) | (static_cast<uint8_t>(e_[at_ + 1]) << 8));
    at_ += 2;
    return v;
  }
  std::string_view Str8() {
    const size_t n = static_cast<uint8_t>(e_[at_++]);
    const std::string_view v(e_.data() + at_, n);
    at_ += n;
    return v;
  }

  IdxApartDocument& read_;
  const std::string& e_;
  size_t at_ = 0;
  bool reader_error_ = false;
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

namespace {

// Options a document is read with.
uint16_t Read_Options(const TScanRecord& queued) {
  uint16_t options = queued.Options();
  if (queued.Format() == 50 || queued.Format() == 66) {
    options = static_cast<uint16_t>((options & ~kOptHtml) | kOptWideLines);
  }
  return options;
}

// The instance's default reader context (the one the line layer reads in),
// set to read a queued document.
TReaderContext& Reader_For(const TScanRecord& queued) {
  TReaderContext& context = Reader_Default_Context();
  ReaderState& r = context.reader;
  r.Format = queued.Format();
  r.Options = Read_Options(queued);
  r.ident = queued.ClassText();
  return context;
}

// Opens the queued document on this thread (`apart` null), or replays the
// open a worker made; the open's result, its status text in `status`.
int16_t Open_Queued(const ShortString& path, IdxApartDocument* apart, std::optional<Replay>& replay,
                    std::string& status) {
  if (apart) {
    replay.emplace(*apart);
    replay->Calls_To('O');
    status = apart->status;
    if (!apart->open_exception.empty()) {
      Msg_Line(apart->open_exception);
      Idx_Log_Line(apart->open_exception);
    }
    return apart->result;
  }
  try {
    const int16_t result = Line_Open_Document(path);
    status = OpenStatus(result);
    return result;
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& e) {
    status = " OPEN EXCEPTION";
    Msg_Line(e.what());
    Idx_Log_Line(e.what());
    return kOpenCannot;
  }
}

// A document that could not be opened: closed, reported and logged; the run
// goes on past it, and an interrupt that came before stays.
void Skip_Unopened(ConcordRun& run, IdxApartDocument* apart, std::optional<Replay>& replay,
                   const std::string& format_name, const ShortString& display, const std::string& status,
                   bool flag_before) {
  if (apart) {
    replay->Calls_To('R');
    replay->Calls_To('\0');
  } else {
    Line_Close_Document();
  }
  Msg_Send_Report(format_name + "\t" + display.str() + "\t" + status);
  Idx_Log_Line(status + "  " + format_name + "\t" + display.str());
  St().stats.last_failure = Str_Trim(status).str();
  run.read_error = true;
  if (!flag_before) {
    Err_Set_Flag(false);
    Err_Clear_Text();
  }
}

// What the record of a new document takes from its open.
struct OpenedDocument {
  const TScanRecord& queued;
  IdxApartDocument* apart;
  const ReaderState& reader;
  const ShortString& name;
  uint16_t options;
  int32_t transaction_value;
  uint8_t opened_format;
  uint8_t original_format;
};

// The live record of the new document `number`, before its words are read.
void Start_Document_Record(ConcordRun& run, const OpenedDocument& d, int32_t number) {
  ConcordState& st = St();
  const ReaderState& r = d.reader;
  TConcordDocRecord& live = run.live;
  live = TConcordDocRecord{};
  TDocumentRecord& doc = live.doc;
  doc.SetTimeStamp(d.apart ? d.apart->time_stamp : Browse_Document_Time_Stamp());
  doc.SetName(d.name.view());
  doc.SetFormat(d.opened_format);
  doc.SetClassText(d.queued.ClassText().view());
  doc.SetOptions(static_cast<int16_t>(d.options));
  const int32_t indexed_at = Blk_Header().I32(TIndexHeader::kLastUpdate);
  doc.SetDateIndexed(indexed_at);
  doc.SetDateConfirmed(indexed_at);
  doc.SetBytes(d.apart ? d.apart->size : r.DocumentSize);
  doc.SetConvertedFrom(d.original_format);
  doc.SetTransactionValue(d.transaction_value);
  doc.SetTitle(d.apart ? d.apart->title.view() : Str_Trim(r.DocumentTitle.view()).view());  // cut to 150
  if (st.hook) st.hook(1, live.Bytes(), live.doc.bytes + TDocumentRecord::kTitle);
  doc.SetIndexedWords(0);
  live.SetDocNumber(number);
  live.SetStored(false);
  live.SetFirstTag(-1);
  live.SetCountedWords(0);
  live.SetCountedIndexed(0);
  Db_Sig_Clear(doc.Signature());
  if (Db_Settings().foreign_file_system && d.queued.Format() == kFmtExternal) doc.SetFormat(kFmtExternal);
  run.in_progress = true;
  ++run.since_merge;
}

// The document read: its counts into its record, an early merge where the
// configuration asks for one, and its record queued for the next run.
void Finish_Document_Record(ConcordRun& run, const std::string& format_name, const ShortString& display) {
  ConcordState& st = St();
  TDocumentRecord& doc = run.live.doc;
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
  run.waiting.push_back(run.live);
  run.batch->Pool().Add_Waiting_Record();
  run.live.SetDocNumber(-1);
  run.in_progress = false;
  // Records of empty documents take pool room too: a full pool is written
  // out before the next document rather than overflowing.
  if (run.batch->Pool_Nearly_Full() && !Err_Flag()) Idx_Batch_Full();
}

// A bound the reading met, on the run's report and in its log.
void Report_Bound(const std::string& document_path, std::string_view what) {
  std::string t(kLogPad, ' ');
  t += what;
  Msg_Line(t);
  Idx_Log_Line(document_path + t);
}

// The bounds the reading met, each reported and logged once for the document.
void Report_Bounds_Met(IdxApartDocument* apart, const std::optional<Replay>& replay, const ReaderState& r,
                       const ShortString& display) {
  const bool word_wrap = apart ? replay->word_wrap : r.word_wrap;
  const bool paragraph_wrap = apart ? replay->paragraph_wrap : r.paragraph_wrap;
  // The log names a document read from a temporary copy (an attachment) as
  // the run shows it, not by the copy's name.
  const ShortString working = apart ? apart->document_path : (r.delete_at_close.empty() ? r.DocumentPath : ShortString());
  const std::string document_path = working.empty() ? display.str() : working.str();
  if (word_wrap) Report_Bound(document_path, " - more than 65,535 words per paragraph - paragraph ends assumed.");
  if (paragraph_wrap) Report_Bound(document_path, " - exceeds 65,535 paragraph per document limit.");
  // Input cut at a bound of the engine: the words after the cut are in no
  // index, which the report must say (once for the document).
  const ShortString text_cut = apart ? apart->text_cut : r.text_cut;
  if (!text_cut.empty()) Report_Bound(document_path, " - text cut, " + text_cut.str() + ".");
}

// Idx_Concord_File, reading on this thread (`apart` null) or replaying what
// a worker read.
int32_t Concord(const TScanRecord& queued, IdxApartDocument* apart) {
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

  const uint16_t options = Read_Options(queued);
  // A document read apart was read in a worker's context: this one stays.
  TReaderContext& context = apart ? Reader_Default_Context() : Reader_For(queued);
  ReaderState& r = context.reader;
  const ShortString path = st.pending_content.empty() ? name : st.pending_content;
  const int32_t transaction_value = st.pending_value;
  st.pending_content.clear();
  st.pending_value = 0;

  const bool flag_before = Err_Flag();
  std::string status;
  std::optional<Replay> replay;
  const int16_t result = Open_Queued(path, apart, replay, status);
  const uint8_t opened_format = apart ? apart->format : r.Format;
  const uint8_t original_format = apart ? apart->original_format : r.original_format;
  if (result == kOpenOk && original_format != 0)
    Msg_Send_Report(Fmt_Short_Name(opened_format).str() + "\t" + display.str() + "\t" + status);
  if (result != kOpenOk) {
    Skip_Unopened(run, apart, replay, format_name, display, status, flag_before);
    return 0;
  }

  // The record of the new document.
  const int32_t number = ++run.highest;
  if (!apart) {
    Dateword_Reset();
    Numword_Reset();
  }
  Start_Document_Record(run, {queued, apart, r, name, options, transaction_value, opened_format, original_format},
                        number);

  RunTarget target(run);
  if (apart) {
    replay->Reading(target);
  } else {
    DocumentReader<RunTarget> reader(target, Idx_Read_Switches(), context);
    reader.Read_All(name.view());
  }
  Finish_Document_Record(run, format_name, display);
  Report_Bounds_Met(apart, replay, r, display);
  if (apart) replay->Calls_To('\0');
  else Line_Close_Document();
  return number;
}

}  // namespace

int32_t Idx_Concord_File(const TScanRecord& queued) { return Concord(queued, nullptr); }

namespace {

// A reading that keeps the keys alone.
class KeysTarget {
 public:
  explicit KeysTarget(std::set<std::string>* keys) : keys_(keys) {}
  void Word(std::string_view date_key, std::string_view key, uint16_t, uint16_t) {
    Add(date_key);
    Add(key);
  }
  void Number_Key(std::string_view key, uint16_t, uint16_t) { Add(key); }
  bool After_Word() { return true; }
  void Check() {}
  void Token_Read() {}
  void Line(const ShortString&, bool, const TDocTag&) {}

 private:
  void Add(std::string_view key) {
    if (!key.empty()) keys_->insert(std::string(key));
  }
  std::set<std::string>* keys_;
};

}  // namespace

bool Idx_Read_Document_Keys(const TDocumentRecord& record, std::set<std::string>* keys) {
  TScanRecord queued;
  queued.SetName(record.Name().view());
  queued.SetFormat(record.Format());
  queued.SetOptions(static_cast<uint16_t>(record.Options()));
  queued.SetClassText(record.ClassText().view());
  TReaderContext& context = Reader_For(queued);
  const ShortString name = queued.Name();
  const bool flag_before = Err_Flag();
  bool read = false;
  try {
    if (Line_Open_Document(name) == kOpenOk) {
      Dateword_Reset();
      Numword_Reset();
      KeysTarget target(keys);
      DocumentReader<KeysTarget> reader(target, Idx_Read_Switches(), context);
      reader.Read_All(name.view());
      read = !Err_Flag();
    }
  } catch (const FatalError&) {
    throw;  // the export frame closes the document
  } catch (const std::exception&) {
    // As in a run: a reader's own failure is a document that does not read.
  }
  Line_Close_Document();
  // What the document did wrong is its own, not the caller's.
  if (!flag_before && Err_Flag()) {
    Err_Set_Flag(false);
    Err_Clear_Text();
  }
  return read;
}

int32_t Idx_Concord_Apart(const TScanRecord& queued, IdxApartDocument& read) { return Concord(queued, &read); }

IdxReadSwitches Idx_Read_Switches() {
  const TIndexHeader& h = Blk_Header();
  IdxReadSwitches sw;
  sw.dates = h.bytes[TIndexHeader::kDateRecognition] != 0;
  sw.numbers = h.bytes[TIndexHeader::kNumberRecognition] != 0;
  sw.file_names = h.bytes[TIndexHeader::kFileNameIndexing] != 0;
  return sw;
}

bool Idx_Can_Read_Apart() {
  const ConcordState& st = St();
  return st.run && !st.hook && st.pending_content.empty();
}

void Idx_Read_Apart(const TScanRecord& queued, const IdxReadSwitches& sw, const std::atomic<bool>& stop,
                    IdxApartDocument& out) {
  ApartTarget target(out, stop);
  t_apart = &target;
  struct Clear {
    ~Clear() { t_apart = nullptr; }
  } clear;
  DeferredCallScope calls(&target);
  ReaderState* r = nullptr;
  try {
    // Each document starts as reading on the caller's thread finds it: no
    // error under way (the run stops at the caller's first).
    Err_Set_Flag(false);
    Err_Clear_Text();
    Input_Set_Corrupt_Report_Hook(Report_Corrupt_Apart);
    TReaderContext& context = Reader_For(queued);
    r = &context.reader;
    const ShortString name = queued.Name();
    try {
      out.result = Line_Open_Document(name);
      out.status = OpenStatus(out.result);
    } catch (const FatalError&) {
      throw;
    } catch (const std::exception& e) {
      out.result = kOpenCannot;
      out.status = " OPEN EXCEPTION";
      out.open_exception = e.what();
    }
    out.format = r->Format;
    out.original_format = r->original_format;
    target.Mark('O');
    if (out.result == kOpenOk) {
      Dateword_Reset();
      Numword_Reset();
      out.time_stamp = Browse_Document_Time_Stamp();
      out.size = r->DocumentSize;
      out.text_cut = r->text_cut;
      TDocumentRecord cut;  // the title as the record keeps it
      cut.SetTitle(Str_Trim(r->DocumentTitle.view()).view());
      out.title = cut.Title();
      target.Opened(!out.title.empty(), out.format);
      DocumentReader<ApartTarget> reader(target, sw, context);
      reader.Read_All(name.view());
      out.document_path = r->delete_at_close.empty() ? r->DocumentPath : ShortString();
    }
  } catch (...) {
    target.Fail(std::current_exception());
  }
  target.Mark('R');
  if (!r) return;
  try {
    Line_Close_Document();
  } catch (...) {
    target.Fail(std::current_exception());
  }
}

}  // namespace kelm
