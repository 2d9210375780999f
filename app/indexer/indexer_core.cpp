/*
 * Updates the mail indexes, on schedule through Tick or at once through UpdateAllIndexes. A run
 * goes through the stores in turn; for each, UpdateMailStoreIndex drives the engine, keeps a run
 * journal in the index folder and reports through optional hooks. The engine calls back into
 * IndexProgress, which shares current_folder_, sources_not_read_ and last_line_ with the update
 * around it. LoadSettings supplies the schedule and the next run time that Tick goes by.
 */
#include "app/indexer/indexer_core.h"

#include <unistd.h>

#include <cstring>
#include <exception>

#include "app/components/kelm_engine.h"
#include "app/program/program_messages.h"
#include "app/components/run_failure_text.h"
#include "app/program/run_journal.h"
#include "app/program/scoped_flag.h"
#include "app/program/user_folders.h"
#include "kelm632.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/process_priority.h"

namespace kelm {

namespace {

// TDateTime counts in days, hence the division by the 1440 minutes of a day.
constexpr double kResumeDelay = 2.0 / (24 * 60);  // two minutes

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

IndexerCore::IndexerCore(Hooks hooks)
    : stores{kOutlookStore, kOutlookExpressStore}, engine_folder(ProgramDataFolder()), hooks_(std::move(hooks)) {}

TDateTime IndexerCore::Now() const { return hooks_.now ? hooks_.now() : DateTimeFromUnix(time(nullptr)); }

void IndexerCore::Log(const std::string& line) const {
  if (hooks_.log) hooks_.log(line);
}

// Also lifts a suspension and reckons the next run afresh from now, whatever was due before.
void IndexerCore::LoadSettings() {
  schedule_ = LoadIndexerSchedule();
  suspended_ = false;
  next_run_ = NextRunTime(schedule_, Now());
  Log("schedule loaded: " + std::string(schedule_.automatic ? "automatic" : "manual") + ", " +
      schedule_.frequency + ", next run " + DateTimeText(next_run_));
}

void IndexerCore::Tick() {
  if (!schedule_.automatic || suspended_) return;
  if (Now() > next_run_) {
    // Moved on before the run starts, so a run that fails, is skipped or lets another Tick in
    // through process_events is not started again at once.
    next_run_ = NextRunTime(schedule_, Now());
    UpdateAllIndexes();
  }
}

void IndexerCore::Suspend() { suspended_ = true; }

void IndexerCore::Resume() {
  suspended_ = false;
  const TDateTime now = Now();
  // A run that fell due meanwhile is put off a little: due at 3:00 and resumed at 8:00, it starts
  // after 8:02. A run still ahead keeps its time.
  if (now > next_run_) next_run_ = now + kResumeDelay;
}

bool IndexerCore::UpdateAllIndexes() {
  // Catches a second call from within a run, which the process_events hook can let in; the mutex
  // below is for other processes.
  if (running_) return false;
  plat::NamedMutex lock;
  if (!lock.Create(kIndexingMutexName) || !lock.TryAcquire()) {
    Log("run skipped: another program is updating the indexes");
    return false;
  }
  ScopedFlag flag(running_);
  Log("run started");
  NotifySearchPrograms(WM_INDEXRUNSTARTING);
  // The results are not used: a store whose update fails does not keep the next from its turn, and
  // true from this method means that the run took place.
  for (const std::string& store : stores) UpdateMailStoreIndex(store);
  NotifySearchPrograms(WM_INDEXRUNFINISHED);
  lock.Release();
  lock.Close();
  Log("run ended");
  return true;
}

// True when nothing failed and no source was left unread; a store skipped for want of its index
// files also gives true.
bool IndexerCore::UpdateMailStoreIndex(const std::string& store) {
  plat::SetProcessPriority(plat::PriorityClass::kIdle);
  if (hooks_.run_state) hooks_.run_state(true);
  bool ok = true, whole = true;
  std::string error;
  try {
    TKELMEngine engine;
    engine.Open(engine_folder, "");
    // Set after the engine has opened, so a failure in Open leaves it empty and no journal is
    // written.
    current_folder_ = GetIndexFolder(store);
    if (!current_folder_.empty() && FileExists(current_folder_ + "KELM.CFG") &&
        FileExists(current_folder_ + "KELM.MAL")) {
      // Cleared first, so the journal tells of this run alone.
      ClearRunJournal(current_folder_);
      WriteRunJournalStage(current_folder_, rsScanning);
      std::string folder = current_folder_;
      folder.pop_back();  // the engine takes the folder without its last "/"
      // IndexProgress fills both during the call below; leftovers from the previous store would
      // mark this one as not fully read.
      sources_not_read_ = 0;
      last_line_.clear();
      engine.RunIndexFunction(folder, "UPDATE", [this](char kind, const uint8_t* data, bool& stop) {
        IndexProgress(kind, data, stop);
      });
      WriteRunJournalStage(current_folder_, rsFinished);
      if (sources_not_read_ > 0) {
        // Finished, and kept what it could not read: not a success to keep quiet about.
        whole = false;
        WriteRunJournalNotRead(current_folder_, last_line_);
        Log(store + ": index updated, but not every source was read: " + last_line_);
        if (hooks_.store_not_read) hooks_.store_not_read(store, last_line_);
      } else {
        Log(store + ": index updated");
      }
    } else {
      Log(store + ": skipped, no KELM.CFG and KELM.MAL in " +
          (current_folder_.empty() ? std::string("its index folder (it cannot be made)") : current_folder_));
    }
  } catch (const std::exception& e) {
    ok = false;
    error = e.what();
  } catch (...) {
    ok = false;
    error = "unknown failure";
  }
  if (!ok) {
    // A failed run is recorded, not hidden: the journal keeps the stages
    // reached (no FINISHED) and the error, the log and the tray tell it.
    if (!current_folder_.empty()) WriteRunJournalError(current_folder_, error);
    Log(store + ": index update failed: " + error);
    if (hooks_.store_failed) hooks_.store_failed(store, NativeFolderNames(error, {current_folder_}));
  }
  // Emptied only after the error has been journalled; IndexProgress writes no stage while it is
  // empty.
  current_folder_.clear();
  if (hooks_.run_state) hooks_.run_state(false);
  plat::SetProcessPriority(plat::PriorityClass::kNormal);  // refused without privileges: stays low
  return ok && whole;
}

void IndexerCore::IndexProgress(char kind, const uint8_t* data, bool& stop) {
  // The notice starts with a two-byte code, low byte first, and carries its count at offset 4,
  // copied out because data need not be aligned.
  if (kind == 'B' && data && (data[0] | (data[1] << 8)) == KELM_SCAN_SOURCES_NOT_READ) {
    int32_t n = 0;
    std::memcpy(&n, data + 4, sizeof n);
    sources_not_read_ = n;
  } else if ((kind == 'M' || kind == 'R') && data && sources_not_read_ > 0 && last_line_.empty()) {
    // Only the first text after a non-zero count is kept, and the length is bounded in case the
    // terminator is missing.
    const char* text = reinterpret_cast<const char*>(data);
    last_line_.assign(text, strnlen(text, KELM_HOST_MESSAGE_SIZE - 1));
  }
  // Kinds without a stage leave the journal alone but still reach the hooks.
  int stage = -1;
  switch (kind) {
    case 'A': stage = rsScanning; break;
    case 'C': stage = rsDeindexing; break;
    case 'E': stage = rsReading; break;
    case 'G': stage = rsUpdating; break;
    default: break;
  }
  if (stage >= 0 && !current_folder_.empty()) WriteRunJournalStage(current_folder_, stage);
  if (hooks_.progress) hooks_.progress(kind);
  if (hooks_.process_events) hooks_.process_events();
  stop = false;  // an indexer run is not cancelled
}

}  // namespace kelm
