#include "app/components/kelm_engine.h"

#include "app/components/engine_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "app/components/current_dir.h"
#include "app/components/engine_lock.h"
#include "platform/byte_order.h"
#include "platform/win/window.h"

namespace kelm {

namespace {

constexpr int kResultBlock = 256;
constexpr int kBusyPollMs = 50;

// Registered with every instance: a fatal engine error leaves the engine
// call as an exception instead of ending the process.
void EngineErrorCallback(const char* text) { throw EKELMException(ErrorBufferText(text), kE_FAIL); }

}  // namespace

// ---- Filter ---------------------------------------------------------------

const std::string& TKELMFilter::GetCriterion(int n) const {
  static const std::string empty;
  return n >= 1 && n <= 4 ? criteria_[n - 1] : empty;
}

void TKELMFilter::SetCriterion(int n, const std::string& text) {
  if (n >= 1 && n <= 4) criteria_[n - 1] = text;
}

void TKELMFilter::Apply() {
  if (owner_) owner_->ApplyFilter();
}

void DecodeDate(TDateTime date, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  if (date == 0 || !std::isfinite(date) || date < -657434 || date > 2958465) return;
  // Civil date from days since 1899-12-30 (days since 1970-01-01 + 25569).
  const long z = static_cast<long>(std::floor(date)) - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

TDateTime EncodeDate(int year, int month, int day) {
  // Days since 1970-01-01 of a civil date, + 25569.
  const long y = year - (month <= 2);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era * 146097 + doe - 719468 + 25569);
}

TFilterBlock BuildFilterBlock(const TKELMFilter& filter) {
  TFilterBlock block;
  std::memset(block.bytes, 0, sizeof block.bytes);
  for (int n = 1; n <= 4; ++n) {
    const std::string& c = filter.GetCriterion(n);
    std::memcpy(block.bytes + (n - 1) * kFilterCriterionSize, c.data(),
                std::min(c.size(), kFilterCriterionSize - 1));
  }
  int y, m, d;
  DecodeDate(filter.end_date, &y, &m, &d);
  StoreLe16(block.bytes + kFilterEndDate, y);
  StoreLe16(block.bytes + kFilterEndDate + 2, m);
  StoreLe16(block.bytes + kFilterEndDate + 4, d);
  DecodeDate(filter.start_date, &y, &m, &d);
  StoreLe16(block.bytes + kFilterStartDate, y);
  StoreLe16(block.bytes + kFilterStartDate + 2, m);
  StoreLe16(block.bytes + kFilterStartDate + 4, d);
  return block;
}

// ---- Engine ---------------------------------------------------------------

TKELMEngine::TKELMEngine() : filter_(this) {}

TKELMEngine::~TKELMEngine() {
  try {
    // Ends the own instance, also when the search component has stopped the
    // lock's switching; an engine never started has no instance to end.
    if (started_) {
      EngineBracket bracket(*this);
      Switch_Instance(instance_, error_);
      Close_Instance(error_);
    }
  } catch (...) {
    // A fatal error while closing has nowhere to go from a destructor.
  }
  if (window_) plat::DestroyWindow(window_);
}

void TKELMEngine::Lock() {
  // A worker waits for a document load of this engine to end before it even
  // queues for the lock; the main thread never waits here.
  if (!IsMainThread())
    while (busy_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
  EngineLock().Acquire();
  if (handle_ != -1) Switch_Instance(handle_, error_);
}

void TKELMEngine::Unlock() { EngineLock().Release(); }

void TKELMEngine::CheckError() {
  if (error_[0] == '\0') return;
  const std::string text = ErrorBufferText(error_);
  error_[0] = '\0';
  throw EKELMException(text, kE_FAIL);
}

plat::LRESULT TKELMEngine::HostProc(void* context, plat::HWND, plat::MSGID msg, plat::WPARAM wparam,
                                    plat::LPARAM) {
  auto* self = static_cast<TKELMEngine*>(context);
  if (msg != KELM_DEFAULT_HOST_MESSAGE || !self->progress_ || wparam == 0) return 0;
  const auto* block = reinterpret_cast<const uint8_t*>(wparam);
  bool stop = false;
  self->progress_(static_cast<char>(block[0]), block + 1, stop);
  if (stop) Interrupt_Processing(self->error_);
  return 0;
}

void TKELMEngine::Open(const std::string& engine_folder, const std::string& index_folder) {
  EngineBracket bracket(*this);
  if (!started_) {
    if (!window_) window_ = plat::CreateWindow(&TKELMEngine::HostProc, this);
    TInstanceInfo info;
    std::memset(&info, 0, sizeof info);
    int16_t handle = 0;
    Init_Instance(window_, engine_folder.c_str(), &info, &handle, error_);
    if (error_[0] != '\0') {
      // An instance that failed after it took a slot is closed here, so
      // failed starts cannot use up the engine's slots.
      if (handle > 0) {
        char ignored[KELM_ERROR_TEXT_SIZE] = "";
        Switch_Instance(handle, ignored);
        Close_Instance(ignored);
        Switch_Instance(handle_, ignored);
      }
      CheckError();
    }
    handle_ = instance_ = handle;
    intptr_t callback = reinterpret_cast<intptr_t>(&EngineErrorCallback);
    intptr_t unused = 0;
    KELM_Multiplex(36, &callback, &unused, error_);
    CheckError();
    started_ = true;
  }
  if (!index_folder.empty()) Open_Database(index_folder.c_str(), 0, error_);
  CheckError();
  if (!index_folder.empty()) TakeIndexCodePage();
  engine_folder_ = engine_folder;
  index_folder_ = index_folder;
}

void TKELMEngine::TakeIndexCodePage() {
  // The header in memory (KELM_Multiplex 22) keeps the code page the index
  // was made in, an int16 at 401; its text is decoded and typed in it.
  constexpr size_t kHeaderCodePage = 401;
  intptr_t p = 0, o = 0;
  KELM_Multiplex(22, &p, &o, error_);
  error_[0] = '\0';
  SetIndexCodePage(p ? plat::LoadLeI16(reinterpret_cast<const uint8_t*>(p) + kHeaderCodePage) : 0);
}

void TKELMEngine::Close() {
  EngineBracket bracket(*this);
  if (index_folder_.empty()) return;
  Close_Database(error_);
  CheckError();
  index_folder_.clear();
}

void TKELMEngine::Find(const std::string& query, uint8_t flags) {
  EngineBracket bracket(*this);
  Perform_Find(query.c_str(), flags, 0, &qrb_, error_);
  CheckError();
  last_query_ = query;
  FireResult();
}

void TKELMEngine::EnglishFind(const std::string& sentence) {
  EngineBracket bracket(*this);
  Perform_English_Find(sentence.c_str(), 0, &qrb_, error_);
  CheckError();
  last_query_ = sentence;
  sort_code_ = kRelevanceSortCode;  // the engine's own order of the result
  FireResult();
}

void TKELMEngine::SubFind(const std::string& query, uint8_t flags) {
  EngineBracket bracket(*this);
  Set_Sub_Find(1, error_);
  CheckError();
  Perform_Find(query.c_str(), flags, 0, &qrb_, error_);
  CheckError();
  last_query_ = query;
  Sort(sort_code_);
  FireResult();
}

void TKELMEngine::SubEnglishFind(const std::string& sentence) {
  EngineBracket bracket(*this);
  Set_Sub_Find(1, error_);
  CheckError();
  Perform_English_Find(sentence.c_str(), 0, &qrb_, error_);
  CheckError();
  last_query_ = sentence;
  // The engine orders a plain-language result by relevance itself.
  sort_code_ = kRelevanceSortCode;
  FireResult();
}

void TKELMEngine::SetConflation(int32_t value) {
  EngineBracket bracket(*this);
  intptr_t p = value, o = 0;
  KELM_Multiplex(12, &p, &o, error_);
  CheckError();
}

void TKELMEngine::Sort(int32_t code) {
  EngineBracket bracket(*this);
  Sort_Documents(code, error_);
  CheckError();
  sort_code_ = code;
}

int32_t TKELMEngine::PositionOfDocument(int32_t document) {
  EngineBracket bracket(*this);
  intptr_t p = document, o = 0;
  KELM_Multiplex(18, &p, &o, error_);
  CheckError();
  return static_cast<int32_t>(o) - 1;
}

void TKELMEngine::DocumentLoaded() {
  if (!on_document_loaded) return;
  auto callback = std::move(on_document_loaded);
  on_document_loaded = nullptr;
  callback();
}

void TKELMEngine::FireResult() {
  if (on_result) on_result();
}

void TKELMEngine::AssignFilter(const TKELMFilter& other) {
  filter_.start_date = other.start_date;
  filter_.end_date = other.end_date;
  for (int n = 1; n <= 4; ++n) filter_.SetCriterion(n, other.GetCriterion(n));
}

void TKELMEngine::ApplyFilter() {
  EngineBracket bracket(*this);
  if (qrb_.documents <= 0) return;
  TFilterBlock block = BuildFilterBlock(filter_);
  FileName_Filter(255, &block, &qrb_, error_);
  CheckError();
  Sort(sort_code_);
  FireResult();
}

std::unique_ptr<TKELMEngine> TKELMEngine::Clone() {
  auto clone = std::make_unique<TKELMEngine>();
  clone->Open(engine_folder_, index_folder_);
  clone->last_query_ = last_query_;
  clone->CopyResultList(*this);
  {
    // The block of the copied list: its counts, and the spacing range that
    // scales relevance, without which a relevance sort orders the clone
    // apart from its source.
    EngineBracket bracket(*clone);
    Rlist_Get_QRB(Rlist_Current_Rlist(), &clone->qrb_);
  }
  clone->Sort(sort_code_);
  return clone;
}

void TKELMEngine::CopyResultList(TKELMEngine& source) {
  {
    EngineBracket bracket(*this);
    Rlist_Empty(Rlist_Current_Rlist());
  }
  TReference block[kResultBlock];
  int32_t position = 1;
  for (;;) {
    const int32_t n = source.GetResultEntries(block, position, kResultBlock);
    if (n <= 0) break;
    EngineBracket bracket(*this);
    TRlist* list = Rlist_Current_Rlist();
    for (int32_t i = 0; i < n; ++i) Rlist_Append_Entry(list, &block[i]);
    position += n;
  }
}

int32_t TKELMEngine::GetResultEntries(TReference* buffer, int32_t first, int32_t count) {
  EngineBracket bracket(*this);
  TRlist* list = Rlist_Current_Rlist();
  if (!list || first < 1 || count <= 0) return 0;
  int32_t total = 0;
  std::memcpy(&total, list, sizeof total);  // the list's first field is its entry count
  const int32_t last = std::min(first + count - 1, total);
  int32_t n = 0;
  for (int32_t i = first; i <= last; ++i) Rlist_Get_Entry(list, i, &buffer[n++]);
  return n;
}

void TKELMEngine::RunIndexFunction(const std::string& index_folder, const std::string& command,
                                   TEngineProgressEvent handler) {
  EngineBracket bracket(*this);
  if (!index_folder_.empty()) {
    Close_Database(error_);
    CheckError();
  }
  index_folder_ = index_folder;
  // The command works on the current folder: never run it anywhere else.
  if (!PushCurrentDir(index_folder)) throw EKELMException("Cannot enter the index folder " + index_folder, kE_FAIL);
  std::exception_ptr failure;
  progress_ = std::move(handler);
  try {
    ZUD_Function(command.c_str(), error_);
    CheckError();
  } catch (...) {
    failure = std::current_exception();
  }
  PopCurrentDir();
  try {
    Open_Database(index_folder_.c_str(), 0, error_);
    CheckError();
    TakeIndexCodePage();
  } catch (...) {
    progress_ = nullptr;
    throw;  // a failed reopen takes the place of the command's failure
  }
  progress_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kelm
