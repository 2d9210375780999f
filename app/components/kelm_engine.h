// TKELMEngine: the program-side object for one engine instance. Every engine
// call of both programs goes through one of its operations, each bracketed
// by Lock (the process-wide engine lock, then this object's instance made
// current) and Unlock, with a filled error buffer turned into EKELMException.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/components/kelm_exception.h"
#include "kelm632.h"
#include "platform/win/win_types.h"

namespace kelm {

class IKELMDocument;
class TKELMEngine;

// Date-times are day counts since 1899-12-30 (local time); 0 means none.
using TDateTime = double;

// The result filter: four criteria (path contains, path omits, name like,
// name unlike) and a date range.
class TKELMFilter {
 public:
  explicit TKELMFilter(TKELMEngine* owner = nullptr) : owner_(owner) {}
  const std::string& GetCriterion(int n) const;  // n = 1..4
  void SetCriterion(int n, const std::string& text);
  TDateTime start_date = 0;  // dated after
  TDateTime end_date = 0;    // dated before
  // The owning engine's ApplyFilter; nothing for a filter that stands alone.
  void Apply();

 private:
  TKELMEngine* owner_;
  std::string criteria_[4];
};

// The 412-byte record FileName_Filter reads, zero-filled first:
//   0, 100, 200, 300  criteria 1..4, NUL-terminated, at most 99 characters
//   400, 402, 404     end date year, month, day (int16; all 0 = none)
//   406, 408, 410     start date year, month, day
constexpr size_t kFilterCriterionSize = 100;
constexpr size_t kFilterEndDate = 400;
constexpr size_t kFilterStartDate = 406;
TFilterBlock BuildFilterBlock(const TKELMFilter& filter);

// The engine's sort code of relevance, the order it gives a plain-language find.
constexpr int32_t kRelevanceSortCode = 8;

// Progress of an index command: the host message's kind and the rest of its
// block (text or counters by kind). Setting stop interrupts the command.
using TEngineProgressEvent = std::function<void(char kind, const uint8_t* data, bool& stop)>;

class TKELMEngine {
 public:
  TKELMEngine();
  ~TKELMEngine();
  TKELMEngine(const TKELMEngine&) = delete;
  TKELMEngine& operator=(const TKELMEngine&) = delete;

  // Starts the instance on the first call; opens the index folder when one
  // is given.
  void Open(const std::string& engine_folder, const std::string& index_folder);
  void Close();

  void Lock();
  void Unlock();
  void CheckError();

  void Find(const std::string& query, uint8_t flags);
  void EnglishFind(const std::string& sentence);
  void SubFind(const std::string& query, uint8_t flags);
  void SubEnglishFind(const std::string& sentence);
  void SetConflation(int32_t value);
  void Sort(int32_t code);
  // 0-based row of a document number in the current list; -1 when absent.
  int32_t PositionOfDocument(int32_t document);
  std::shared_ptr<IKELMDocument> GetDocument(int32_t row);
  int32_t GetHitCount() const { return qrb_.references; }
  int32_t GetDocumentCount() const { return qrb_.documents; }
  bool IsBusy() const { return busy_.load() > 0; }
  void DocumentLoaded();
  void FireResult();
  void AssignFilter(const TKELMFilter& other);
  void ApplyFilter();
  std::unique_ptr<TKELMEngine> Clone();
  void CopyResultList(TKELMEngine& source);
  // Entries first .. first + count - 1 (1-based) of the current list; how
  // many were read.
  int32_t GetResultEntries(TReference* buffer, int32_t first, int32_t count);
  void RunIndexFunction(const std::string& index_folder, const std::string& command,
                        TEngineProgressEvent handler);

  TKELMFilter& filter() { return filter_; }
  int16_t handle() const { return handle_; }
  // -1: the lock no longer switches (the search component does this before
  // it frees the engine).
  void set_handle(int16_t handle) { handle_ = handle; }
  const std::string& engine_folder() const { return engine_folder_; }
  const std::string& index_folder() const { return index_folder_; }
  const std::string& last_query() const { return last_query_; }
  int32_t sort_code() const { return sort_code_; }
  bool started() const { return started_; }
  const TQRB& qrb() const { return qrb_; }
  plat::HWND notification_window() const { return window_; }
  char* error_buffer() { return error_; }

  std::function<void()> on_result;          // fired after finds, filters
  std::function<void()> on_document_loaded;  // the deferred load callback, run once

  // Used by the found documents of this engine.
  void AddBusy(int delta) { busy_.fetch_add(delta); }

 private:
  // Makes the open index's code page the programs' (engine_text.h).
  void TakeIndexCodePage();
  static plat::LRESULT HostProc(void* context, plat::HWND, plat::MSGID msg, plat::WPARAM wparam,
                                plat::LPARAM lparam);

  TKELMFilter filter_;
  int16_t handle_ = 0;    // switched to by Lock; -1 none
  int16_t instance_ = 0;  // the instance Init_Instance made
  std::string engine_folder_;
  std::string index_folder_;
  int32_t sort_code_ = 0;
  TQRB qrb_{};
  bool started_ = false;
  char error_[KELM_ERROR_TEXT_SIZE] = {};
  std::string last_query_;
  std::atomic<int> busy_{0};
  plat::HWND window_ = 0;
  TEngineProgressEvent progress_;
};

// Holds the engine's bracket for a scope (released also by an exception).
class EngineBracket {
 public:
  explicit EngineBracket(TKELMEngine& engine) : engine_(engine) { engine_.Lock(); }
  ~EngineBracket() { engine_.Unlock(); }
  EngineBracket(const EngineBracket&) = delete;
  EngineBracket& operator=(const EngineBracket&) = delete;

 private:
  TKELMEngine& engine_;
};

// Year, month and day of a day count (0 when the count is 0 or invalid).
void DecodeDate(TDateTime date, int* year, int* month, int* day);
// The day count of a date (the inverse of DecodeDate).
TDateTime EncodeDate(int year, int month, int day);

}  // namespace kelm
