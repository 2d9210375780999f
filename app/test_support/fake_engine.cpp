/*
 * Plays a scripted search and indexing engine behind exported C functions, with all its state in
 * one process-wide object. Most exports take the shared lock and pass through a common entry step
 * that logs the call and can answer with a scripted error before any work is done. Finds and
 * filters replace the current instance's reference list; later calls name a document by its
 * position in that list, which is resolved to a scripted document. Opening a document yields a
 * handle for the line and annotation calls. The script has to be filled before the calls that read
 * it, and a reset between tests drops everything.
 */
#include "app/test_support/fake_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "kelm632.h"
#include "platform/win/message_queue.h"

// Code that changes refs must also set count to refs.size() and take a new version, or the range
// checks and the cached document positions go stale.
struct TRlist {
  int32_t count = 0;  // first field, as the real list's
  std::vector<TReference> refs;
  uint64_t version = 0;  // renewed by every change, for the position cache
};

namespace {
// One counter serves all lists, so a number is never given out twice. Version 0 belongs only to
// lists that were never changed and are therefore empty, so a new list at a freed list's address
// cannot match stale cached rows.
uint64_t NextListVersion() {
  static uint64_t next = 0;
  return ++next;
}
}  // namespace

namespace kelm::fake {

namespace {

struct Instance {
  intptr_t host = 0;
  std::string database;
  bool sub_find = false;
  bool interrupted = false;
  int32_t sort_code = 0;
  int32_t conflation = 0;
  TRlist list;
};

struct OpenDoc {
  // An index survives growth of the documents vector, where a pointer would not. Removing or
  // reordering scripted documents while a handle is open makes the handle refer to another
  // document.
  int document_index;  // into the script's documents
};

struct State {
  // Recursive because the error callback and the host's message handler run while an export holds
  // the lock, and may call exports again on the same thread.
  std::recursive_mutex mutex;
  Script script;
  std::map<int16_t, Instance> instances;  // 0: the load-time state
  int16_t current = 0;
  int16_t next_handle = 1;
  // Handles are shared by all instances: closing an instance leaves its opened documents open.
  std::map<int16_t, OpenDoc> docs;
  int16_t next_doc = 2;
  std::vector<std::string> log;
  std::string filter_block;
  TEngineErrorCallback callback = nullptr;
};

State& S() {
  static State s;
  return s;
}

// operator[] creates a missing entry, so slot 0 comes into being on first use. Map nodes do not
// move, which keeps pointers to an instance's list valid until that instance is closed or Reset
// runs.
Instance& Cur() { return S().instances[S().current]; }

void Note(const std::string& line) { S().log.push_back("[" + std::to_string(S().current) + "] " + line); }

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "?";
}

// size counts the terminator and must be at least 1. Longer text is cut: with size 256 at most 255
// characters are copied.
void Put(char* dest, const std::string& text, size_t size) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// Logs the call, answers a scripted error or fatal error; true to go on.
bool Enter(const char* name, char* err, const std::string& args = "") {
  // Cleared first, so that text from an earlier failure does not survive a call that succeeds.
  if (err) err[0] = '\0';
  // Logged before the script is consulted, so calls that fail by script appear in the log too.
  Note(args.empty() ? name : std::string(name) + " " + args);
  const Script& sc = S().script;
  // The callback returns here and the call goes on, so an export can report a fatal error and also
  // answer a scripted error text.
  if (sc.fatal_on == name && S().callback) S().callback("Fatal engine error");
  auto it = sc.errors.find(name);
  if (it != sc.errors.end()) {
    if (err) Put(err, it->second, KELM_ERROR_TEXT_SIZE);
    return false;
  }
  return true;
}

// Document number -> script index, rebuilt when the script changed under
// it, so that lists of 100,000 rows stay cheap to read.
int FindDocument(int32_t number) {
  static std::map<int32_t, int> index;
  static size_t indexed_size = static_cast<size_t>(-1);
  const auto& docs = S().script.documents;
  auto lookup = [&]() -> int {
    auto it = index.find(number);
    // The number is compared again because a script replaced by one of equal size leaves the index
    // in place but possibly wrong. A mismatch counts as a miss and forces the rebuild below.
    if (it != index.end() && it->second < static_cast<int>(docs.size()) && docs[it->second].number == number)
      return it->second;
    return -2;
  };
  int i = indexed_size == docs.size() ? lookup() : -2;
  if (i != -2) return i;
  index.clear();
  // emplace keeps the first entry, so of two documents with the same number the earlier one is
  // found.
  for (size_t k = 0; k < docs.size(); ++k) index.emplace(docs[k].number, static_cast<int>(k));
  indexed_size = docs.size();
  i = lookup();
  return i == -2 ? -1 : i;
}

// Distinct documents of the current list, in list order (cached per list
// version).
const std::vector<int32_t>& ListDocuments() {
  // Both the address and the version must match: two untouched lists share version 0, and one list
  // keeps its address through its changes.
  static const TRlist* cached_list = nullptr;
  static uint64_t cached_version = ~0ull;
  static std::vector<int32_t> out;
  const TRlist& l = Cur().list;
  if (cached_list == &l && cached_version == l.version) return out;
  out.clear();
  // Only neighbouring repeats are merged: references to 7, 7, 9 give 7, 9, but 7, 9, 7 gives three
  // rows. References to one document have to stand together to count as one.
  for (const TReference& r : l.refs)
    if (out.empty() || out.back() != r.document) out.push_back(r.document);
  cached_list = &l;
  cached_version = l.version;
  return out;
}

// Positions start at 1. With the list 3, 5, 8, position 2 is document 5, while 0 and 4 give null;
// so does a listed number that the script does not contain.
const Document* AtPosition(int32_t n) {
  const std::vector<int32_t>& docs = ListDocuments();
  if (n < 1 || n > static_cast<int32_t>(docs.size())) return nullptr;
  const int i = FindDocument(docs[n - 1]);
  return i < 0 ? nullptr : &S().script.documents[i];
}

void FillQrb(TQRB* qrb) {
  if (!qrb) return;
  std::memset(qrb, 0, sizeof *qrb);
  // References and documents differ when a document has several references: 7, 7, 9 gives 3
  // references and 2 documents. Hits simply repeat the reference count.
  qrb->references = Cur().list.count;
  qrb->documents = static_cast<int32_t>(ListDocuments().size());
  qrb->hits = qrb->references;
}

void SetList(const std::vector<int32_t>& documents) {
  TRlist& l = Cur().list;
  l.refs.clear();
  for (int32_t d : documents) l.refs.push_back(TReference{d, 1, 1});
  l.count = static_cast<int32_t>(l.refs.size());
  l.version = NextListVersion();
}

void RunFind(const std::string& query, TQRB* qrb) {
  const auto& finds = S().script.finds;
  auto it = finds.find(query);
  // The query must equal the scripted key exactly. An unlisted one still replaces the current
  // list, with an empty one.
  std::vector<int32_t> found = it == finds.end() ? std::vector<int32_t>{} : it->second;
  if (Cur().sub_find) {
    // The old list is read before SetList overwrites it. The result keeps the order of the new
    // find: with 3, 5, 8 listed and 5, 9, 3 found, it becomes 5, 3.
    const std::vector<int32_t> before = ListDocuments();
    std::set<int32_t> keep(before.begin(), before.end());
    found.erase(std::remove_if(found.begin(), found.end(), [&](int32_t d) { return !keep.count(d); }), found.end());
  }
  SetList(found);
  FillQrb(qrb);
}

const Document* OpenedDoc(int32_t handle) {
  auto it = S().docs.find(static_cast<int16_t>(handle));
  return it == S().docs.end() ? nullptr : &S().script.documents[it->second.document_index];
}

}  // namespace

Script& GetScript() { return S().script; }

// Destroys the instances, so list pointers obtained earlier become invalid. The static caches of
// FindDocument and ListDocuments are not cleared; they check themselves on the next use.
void Reset() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  S().script = Script{};
  S().instances.clear();
  S().current = 0;
  S().next_handle = 1;
  S().docs.clear();
  S().next_doc = 2;
  S().log.clear();
  S().filter_block.clear();
  S().callback = nullptr;
}

std::vector<std::string> Log() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  return S().log;
}

void ClearLog() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  S().log.clear();
}

std::vector<std::string> Calls(const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& line : Log()) {
    const size_t b = line.find("] ");
    if (b == std::string::npos) continue;
    const std::string rest = line.substr(b + 2);
    // The space after the name keeps longer exports out: asking for Get_Annotation_Entry does not
    // return the lines of Get_Annotation_Entry_Text.
    if (rest == name || rest.rfind(name + " ", 0) == 0) out.push_back(line);
  }
  return out;
}

int16_t CurrentInstance() { return S().current; }

int LiveInstances() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  int n = 0;
  // Slot 0 is skipped because it is not handed out by Init_Instance and appears as soon as Cur()
  // is used without an instance.
  for (const auto& [h, i] : S().instances) n += h > 0;
  return n;
}

std::string LastFilterBlock() { return S().filter_block; }

int32_t CurrentListCount() { return Cur().list.count; }

}  // namespace kelm::fake

using namespace kelm::fake;
#define GUARD std::lock_guard<std::recursive_mutex> guard_(S().mutex)

extern "C" {

KELM_API void Init_Instance(intptr_t HostWindow, const char* EngineFolder, TInstanceInfo* Info, int16_t* Handle,
                            char* ErrText) {
  GUARD;
  if (!Enter("Init_Instance", ErrText, EngineFolder ? EngineFolder : "")) return;
  // The slot and its handle exist before the scripted late failure is applied. In that case the
  // caller holds a handle that counts as live, but the previous instance stays current.
  const int16_t h = S().next_handle++;
  S().instances[h].host = HostWindow;
  *Handle = h;
  if (Info) std::memcpy(Info->version, KELM_VERSION_TEXT, sizeof KELM_VERSION_TEXT);
  if (!S().script.init_error_after_slot.empty()) Put(ErrText, S().script.init_error_after_slot, KELM_ERROR_TEXT_SIZE);
  else S().current = h;
}

KELM_API void Switch_Instance(int16_t Handle, char* ErrText) {
  GUARD;
  ErrText[0] = '\0';
  // Switched before logging, so the line carries the new handle in its brackets. This call
  // bypasses Enter, so scripted errors and fatal errors do not apply to it.
  S().current = Handle;
  Note("Switch_Instance " + std::to_string(Handle));
}

KELM_API void Close_Instance(char* ErrText) {
  GUARD;
  // The result is ignored: a scripted error is reported, yet the instance is still closed and slot
  // 0 becomes current.
  Enter("Close_Instance", ErrText);
  if (S().current > 0) S().instances.erase(S().current);
  S().current = 0;
}

KELM_API void Interrupt_Processing(char* ErrText) {
  GUARD;
  Enter("Interrupt_Processing", ErrText);
  // Marks whichever instance is current, so the one that is running must be current when this is
  // called. ZUD_Function reads the mark after each message.
  Cur().interrupted = true;
}

KELM_API void KELM_Multiplex(int32_t Code, intptr_t* P, intptr_t* O, char* ErrText) {
  GUARD;
  // For codes 36 and 6 *P holds an address, which would differ from run to run, so it is left out
  // of the log.
  if (!Enter("KELM_Multiplex", ErrText, std::to_string(Code) + (Code == 36 || Code == 6 ? "" : " " + std::to_string(P ? *P : 0))))
    return;
  const Document* d = nullptr;
  switch (Code) {
    case 5: case 122: case 123: case 33:
      d = AtPosition(static_cast<int32_t>(*P));
      if (!d) {
        Put(ErrText, "No such document", KELM_ERROR_TEXT_SIZE);
        return;
      }
      *O = Code == 5 ? d->file_date : Code == 122 ? d->document_date : Code == 123 ? d->indexed_date : d->size;
      return;
    // *P carries the address of the caller's buffer as an integer; up to 255 characters and a
    // terminator are written there.
    case 6: Put(reinterpret_cast<char*>(*P), Cur().database, 256); return;
    case 12: Cur().conflation = static_cast<int32_t>(*P); return;
    // The reverse of AtPosition: with the list 3, 5, 8, document 8 gives 3, and a document not in
    // the list gives 0.
    case 18: {
      const std::vector<int32_t> docs = ListDocuments();
      auto it = std::find(docs.begin(), docs.end(), static_cast<int32_t>(*P));
      *O = it == docs.end() ? 0 : (it - docs.begin()) + 1;
      return;
    }
    // One callback serves all instances; a later call replaces it.
    case 36: S().callback = reinterpret_cast<TEngineErrorCallback>(*P); return;
    default: return;
  }
}

KELM_API void Open_Database(const char* Folders, int16_t ForUpdate, char* ErrText) {
  GUARD;
  if (!Enter("Open_Database", ErrText, std::string(Folders) + " " + std::to_string(ForUpdate))) return;
  Cur().database = Folders;
  Cur().sub_find = false;
}

KELM_API void Close_Database(char* ErrText) {
  GUARD;
  if (!Enter("Close_Database", ErrText)) return;
  Cur().database.clear();
  Cur().sub_find = false;
}

KELM_API void ZUD_Function(const char* Command, char* ErrText) {
  GUARD;
  if (!Enter("ZUD_Function", ErrText, std::string(Command) + " cwd=" + Cwd())) return;
  // Only the current instance's database matters here; another instance may keep its own open.
  if (!Cur().database.empty()) {
    Put(ErrText, "The database must be closed", KELM_ERROR_TEXT_SIZE);
    return;
  }
  const int16_t me = S().current;
  // Cleared at the start, so an interrupt that came before the run does not stop it.
  Cur().interrupted = false;
  for (const HostMessage& m : S().script.run_messages) {
    char block[KELM_HOST_MESSAGE_SIZE] = {};
    block[0] = m.kind;
    // The kind takes byte 0 and the data starts at byte 1. Copying at most the size less 2 leaves
    // the last byte zero, so the data stays terminated.
    std::memcpy(block + 1, m.data.data(), std::min(m.data.size(), sizeof block - 2));
    // The block lives only for this pass of the loop, so the host has to copy whatever it wants to
    // keep. Its address goes out as both message parameters.
    const intptr_t addr = reinterpret_cast<intptr_t>(block);
    kelm::plat::SendMessage(S().instances[me].host, KELM_DEFAULT_HOST_MESSAGE, addr, addr);
    S().current = me;  // the host may have called other instances meanwhile
    // Checked after each message: if the host interrupts during the second of three, the third is
    // not sent and the call ends with the error text.
    if (S().instances[me].interrupted) {
      Put(ErrText, "Processing Interrupted", KELM_ERROR_TEXT_SIZE);
      return;
    }
  }
}

KELM_API void Perform_Find(const char* Query, uint8_t Flags, intptr_t, TQRB* Qrb, char* ErrText) {
  GUARD;
  if (!Enter("Perform_Find", ErrText, std::string(Query) + " flags=" + std::to_string(Flags))) return;
  RunFind(Query, Qrb);
}

KELM_API void Perform_English_Find(const char* Sentence, intptr_t, TQRB* Qrb, char* ErrText) {
  GUARD;
  if (!Enter("Perform_English_Find", ErrText, Sentence)) return;
  RunFind(Sentence, Qrb);
}

KELM_API void Set_Sub_Find(int16_t On, char* ErrText) {
  GUARD;
  if (!Enter("Set_Sub_Find", ErrText, std::to_string(On))) return;
  Cur().sub_find = On != 0;
}

KELM_API void Sort_Documents(int32_t Code, char* ErrText) {
  GUARD;
  if (!Enter("Sort_Documents", ErrText, std::to_string(Code))) return;
  Cur().sort_code = Code;
  auto& refs = Cur().list.refs;
  // Only the sign of the code matters: negative sorts by falling document number, anything else by
  // rising. Being stable, the sort keeps the order of references within a document and brings them
  // together.
  std::stable_sort(refs.begin(), refs.end(), [&](const TReference& a, const TReference& b) {
    return Code < 0 ? a.document > b.document : a.document < b.document;
  });
  // The count is unchanged but the order is not, so without a new version ListDocuments would go
  // on serving the old positions.
  Cur().list.version = NextListVersion();
}

KELM_API void FileName_Filter(uint8_t Mode, TFilterBlock* Block, TQRB* Qrb, char* ErrText) {
  GUARD;
  if (!Enter("FileName_Filter", ErrText, std::to_string(Mode))) return;
  // The whole block is kept, including bytes after the first zero, for LastFilterBlock; the filter
  // itself uses only the text before that zero.
  S().filter_block.assign(reinterpret_cast<const char*>(Block->bytes), sizeof Block->bytes);
  const std::string contains(reinterpret_cast<const char*>(Block->bytes));
  std::vector<int32_t> keep;
  for (int32_t d : ListDocuments()) {
    const int i = FindDocument(d);
    // A plain, case-sensitive substring test on the location. Empty text keeps every row, even one
    // whose document is not in the script.
    if (contains.empty() || (i >= 0 && S().script.documents[i].location.find(contains) != std::string::npos))
      keep.push_back(d);
  }
  // The list is rebuilt with one reference per kept row, so several references to a document
  // shrink to one.
  SetList(keep);
  FillQrb(Qrb);
}

KELM_API void Get_Document_Record(int32_t N, TDocumentSummary* Summary, char* ErrText) {
  GUARD;
  // Done before Enter, so a failed call also leaves a blank record. Text fields are padded with
  // spaces and get no terminator; the numbers are zeroed separately because the fill would leave
  // them as space bytes.
  std::memset(Summary, ' ', sizeof *Summary);
  Summary->document = Summary->words = Summary->references = Summary->hits = Summary->relevance = 0;
  if (!Enter("Get_Document_Record", ErrText, std::to_string(N))) return;
  const Document* d = AtPosition(N);
  if (!d) {
    Put(ErrText, "No such document", KELM_ERROR_TEXT_SIZE);
    return;
  }
  Summary->document = d->number;
  std::memcpy(Summary->location, d->location.data(), std::min(d->location.size(), sizeof Summary->location));
  std::memcpy(Summary->title, d->title.data(), std::min(d->title.size(), sizeof Summary->title));
  Summary->words = d->words;
  // The names shift here: the script's hits go into references, and its phrased count goes into
  // hits.
  Summary->references = d->hits;
  Summary->hits = d->phrased;
  Summary->relevance = d->relevance;
}

KELM_API void Get_Document_Type(int32_t N, int16_t* Format, char* ErrText) {
  GUARD;
  if (!Enter("Get_Document_Type", ErrText, std::to_string(N))) return;
  // A position outside the list gives format 0 and no error text, unlike Get_Document_Record.
  const Document* d = AtPosition(N);
  *Format = d ? d->format : 0;
}

KELM_API void Get_Format_Attribute(int16_t Code, int16_t Kind, char* Text, char* ErrText) {
  GUARD;
  if (!Enter("Get_Format_Attribute", ErrText, std::to_string(Code) + " " + std::to_string(Kind))) return;
  Put(Text, Code == 53 ? "E-Mail" : Code == 2 ? "ASCII Text" : "Format " + std::to_string(Code), 261);
}

KELM_API void Get_Document_Fully_Qualified_FileName(int32_t N, char* Path, char* ErrText) {
  GUARD;
  if (!Enter("Get_Document_Fully_Qualified_FileName", ErrText, std::to_string(N))) return;
  const Document* d = AtPosition(N);
  Put(Path, d ? d->full_name : "", 261);
}

KELM_API int16_t Open_Document(int32_t N, int16_t Force, int32_t* Lines, int16_t* Format, char* Path, char* ErrText) {
  GUARD;
  if (!Enter("Open_Document", ErrText, std::to_string(N) + " " + std::to_string(Force))) return 0;
  const Document* d = AtPosition(N);
  if (!d) {
    Put(ErrText, "No such document", KELM_ERROR_TEXT_SIZE);
    return 0;
  }
  // Each opening takes a fresh handle, even for a document already open. 0 is the failure result,
  // so numbering starts above it.
  const int16_t h = S().next_doc++;
  S().docs[h] = OpenDoc{FindDocument(d->number)};
  *Lines = static_cast<int32_t>(d->lines.size());
  *Format = d->format;
  Put(Path, d->full_name, 261);
  return h;
}

KELM_API int16_t Open_Unfound_Document(const char* Name, int32_t* Lines, int16_t* Format, char* Path, char* ErrText) {
  GUARD;
  if (!Enter("Open_Unfound_Document", ErrText, Name)) return 0;
  const auto& docs = S().script.documents;
  // Searches all scripted documents, whether or not they are in the current list. The name must
  // match in full, and an empty name is refused because documents without a scripted full name
  // would match it.
  for (size_t i = 0; i < docs.size(); ++i)
    if (Name[0] && docs[i].full_name == Name) {
      const int16_t h = S().next_doc++;
      S().docs[h] = OpenDoc{static_cast<int>(i)};
      *Lines = static_cast<int32_t>(docs[i].lines.size());
      *Format = docs[i].format;
      Put(Path, docs[i].full_name, 261);
      return h;
    }
  Put(ErrText, "File not found", KELM_ERROR_TEXT_SIZE);
  return 0;
}

KELM_API void Close_Document(int32_t Handle, char* ErrText) {
  GUARD;
  if (!Enter("Close_Document", ErrText, std::to_string(Handle))) return;
  S().docs.erase(static_cast<int16_t>(Handle));
}

KELM_API void Get_Document_Line(int32_t Handle, int32_t N, char* Text, char* ErrText) {
  GUARD;
  Text[0] = '\0';
  if (!Enter("Get_Document_Line", ErrText, std::to_string(Handle) + " " + std::to_string(N))) return;
  const Document* d = OpenedDoc(Handle);
  if (!d) {
    Put(ErrText, "Document not open", KELM_ERROR_TEXT_SIZE);
    return;
  }
  // Lines count from 1; a number outside the document leaves the text empty without an error.
  if (N >= 1 && N <= static_cast<int32_t>(d->lines.size())) Put(Text, d->lines[N - 1], KELM_TEXT_BUFFER_SIZE);
}

KELM_API int32_t Get_Line_With_Hit_After(int32_t Handle, int32_t Line, char* ErrText) {
  GUARD;
  if (!Enter("Get_Line_With_Hit_After", ErrText, std::to_string(Line))) return 0;
  const Document* d = OpenedDoc(Handle);
  if (!d) return 0;
  for (int32_t n = std::max(Line + 1, 1); n <= static_cast<int32_t>(d->lines.size()); ++n)
    if (d->lines[n - 1].find('\x06') != std::string::npos) return n;
  return 0;
}

KELM_API int32_t Get_Line_With_Hit_Before(int32_t Handle, int32_t Line, char* ErrText) {
  GUARD;
  if (!Enter("Get_Line_With_Hit_Before", ErrText, std::to_string(Line))) return 0;
  const Document* d = OpenedDoc(Handle);
  if (!d) return 0;
  for (int32_t n = std::min(Line - 1, static_cast<int32_t>(d->lines.size())); n >= 1; --n)
    if (d->lines[n - 1].find('\x06') != std::string::npos) return n;
  return 0;
}

KELM_API void Get_Annotation_Index_Page(int32_t Handle, int16_t* Count, void* Page, char* Image, char* ErrText) {
  GUARD;
  *Count = 0;
  if (Image) Image[0] = '\0';
  if (!Enter("Get_Annotation_Index_Page", ErrText, std::to_string(Handle))) return;
  const Document* d = OpenedDoc(Handle);
  if (!d) return;
  auto* p = static_cast<uint8_t*>(Page);
  // Annotations past the 850th are left out. At 12 bytes an entry, a full page takes 10,200 bytes.
  const size_t n = std::min<size_t>(d->annotations.size(), 850);
  for (size_t i = 0; i < n; ++i) {
    // Entry i starts at byte i * 12: line at 0, column at 4, kind at 8, and the last three bytes
    // stay zero. The third entry begins at byte 24.
    std::memset(p + i * 12, 0, 12);
    std::memcpy(p + i * 12, &d->annotations[i].line, 4);
    std::memcpy(p + i * 12 + 4, &d->annotations[i].column, 4);
    p[i * 12 + 8] = d->annotations[i].kind;
  }
  *Count = static_cast<int16_t>(n);
}

// The fake keeps the note's owner in the entry's last bytes (handle, index).
KELM_API void Get_Annotation_Entry(int32_t Handle, int16_t N, TAnnotationEntry* Entry, char* ErrText) {
  GUARD;
  std::memset(Entry->bytes, 0, sizeof Entry->bytes);
  if (!Enter("Get_Annotation_Entry", ErrText, std::to_string(Handle) + " " + std::to_string(N))) return;
  const Document* d = OpenedDoc(Handle);
  if (!d || N < 1 || N > static_cast<int16_t>(d->annotations.size())) {
    Put(ErrText, "No such annotation", KELM_ERROR_TEXT_SIZE);
    return;
  }
  const Annotation& a = d->annotations[N - 1];
  std::memcpy(Entry->bytes, &a.line, 4);
  std::memcpy(Entry->bytes + 4, &a.column, 4);
  Entry->bytes[8] = a.kind;
  // Writes a length byte, capped at 120, and then the text without a terminator. "abc" at 140 puts
  // 3 in byte 140 and the letters in 141 to 143.
  auto put = [&](size_t at, const std::string& s) {
    Entry->bytes[at] = static_cast<uint8_t>(std::min<size_t>(s.size(), 120));
    std::memcpy(Entry->bytes + at + 1, s.data(), Entry->bytes[at]);
  };
  put(12, a.picture);
  put(140, a.text1);
  put(270, a.text2);
  const int16_t h = static_cast<int16_t>(Handle);
  std::memcpy(Entry->bytes + 524, &h, 2);
  std::memcpy(Entry->bytes + 526, &N, 2);
}

KELM_API void Get_Annotation_Entry_Text(const TAnnotationEntry* Entry, char* Text, char* ErrText) {
  GUARD;
  if (!Enter("Get_Annotation_Entry_Text", ErrText)) return;
  // The entry must come from Get_Annotation_Entry, which stored these two values, and its document
  // must still be open; otherwise the note comes out empty.
  int16_t h = 0, n = 0;
  std::memcpy(&h, Entry->bytes + 524, 2);
  std::memcpy(&n, Entry->bytes + 526, 2);
  const Document* d = OpenedDoc(h);
  std::string note = d && n >= 1 && n <= static_cast<int16_t>(d->annotations.size()) ? d->annotations[n - 1].note : "";
  std::string out;
  for (char c : note) {
    out += c;
    // Each carriage return gains a line feed, so a note "a\rb" becomes "a\r\nb" after the leading
    // byte 1.
    if (c == '\r') out += '\n';
  }
  Text[0] = 1;
  std::memcpy(Text + 1, out.data(), out.size());
  Text[1 + out.size()] = '\0';
}

KELM_API void CFG_Settings(TCfgSettingsRecord* Record, char* ErrText) {
  GUARD;
  if (!Enter("CFG_Settings", ErrText, std::string(1, static_cast<char>(Record->bytes[0])) + " cwd=" + Cwd())) return;
  // The first byte selects the request. Only 'L' writes an answer, the scripted language as two
  // bytes at offset 680; other requests are just logged.
  if (Record->bytes[0] == 'L') {
    const int16_t lang = S().script.language;
    std::memcpy(Record->bytes + 680, &lang, 2);
  }
}

KELM_API TRlist* Rlist_Current_Rlist(void) {
  GUARD;
  // The caller gets the live list, not a copy: later finds in this instance show through the same
  // pointer.
  return &Cur().list;
}

KELM_API void Rlist_Empty(TRlist* List) {
  GUARD;
  Note("Rlist_Empty");
  List->refs.clear();
  List->count = 0;
  List->version = NextListVersion();
}

KELM_API void Rlist_Get_Entry(TRlist* List, int32_t N, TReference* Reference) {
  GUARD;
  *Reference = N >= 1 && N <= List->count ? List->refs[N - 1] : TReference{0, 0, 0};
}

KELM_API void Rlist_Append_Entry(TRlist* List, const TReference* Reference) {
  GUARD;
  List->refs.push_back(*Reference);
  List->count = static_cast<int32_t>(List->refs.size());
  List->version = NextListVersion();
}

KELM_API void Rlist_Get_QRB(TRlist* List, TQRB* Qrb) {
  GUARD;
  // FillQrb counts the current instance's list, so for another list the block is left untouched.
  if (List == &Cur().list) FillQrb(Qrb);
}

}  // extern "C"
