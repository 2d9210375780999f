#include "app/indexer/indexer_core.h"

#include <unistd.h>

#include <exception>

#include "app/components/kelm_engine.h"
#include "app/program/program_messages.h"
#include "app/components/run_failure_text.h"
#include "app/program/run_journal.h"
#include "app/program/scoped_flag.h"
#include "app/program/user_folders.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/process_priority.h"

namespace kelm {

namespace {

constexpr double kResumeDelay = 2.0 / (24 * 60);  // two minutes

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

IndexerCore::IndexerCore(Hooks hooks)
    : stores{kOutlookStore, kOutlookExpressStore}, engine_folder(ProgramDataFolder()), hooks_(std::move(hooks)) {}

TDateTime IndexerCore::Now() const { return hooks_.now ? hooks_.now() : DateTimeFromUnix(time(nullptr)); }

void IndexerCore::Log(const std::string& line) const {
  if (hooks_.log) hooks_.log(line);
}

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
    next_run_ = NextRunTime(schedule_, Now());
    UpdateAllIndexes();
  }
}

void IndexerCore::Suspend() { suspended_ = true; }

void IndexerCore::Resume() {
  suspended_ = false;
  const TDateTime now = Now();
  if (now > next_run_) next_run_ = now + kResumeDelay;
}

bool IndexerCore::UpdateAllIndexes() {
  if (running_) return false;
  plat::NamedMutex lock;
  if (!lock.Create(kIndexingMutexName) || !lock.TryAcquire()) {
    Log("run skipped: another program is updating the indexes");
    return false;
  }
  ScopedFlag flag(running_);
  Log("run started");
  NotifySearchPrograms(WM_INDEXRUNSTARTING);
  for (const std::string& store : stores) UpdateMailStoreIndex(store);
  NotifySearchPrograms(WM_INDEXRUNFINISHED);
  lock.Release();
  lock.Close();
  Log("run ended");
  return true;
}

bool IndexerCore::UpdateMailStoreIndex(const std::string& store) {
  plat::SetProcessPriority(plat::PriorityClass::kIdle);
  if (hooks_.run_state) hooks_.run_state(true);
  bool ok = true;
  std::string error;
  try {
    TKELMEngine engine;
    engine.Open(engine_folder, "");
    current_folder_ = GetIndexFolder(store);
    if (!current_folder_.empty() && FileExists(current_folder_ + "KELM.CFG") &&
        FileExists(current_folder_ + "KELM.MAL")) {
      ClearRunJournal(current_folder_);
      WriteRunJournalStage(current_folder_, rsScanning);
      std::string folder = current_folder_;
      folder.pop_back();  // the engine takes the folder without its last "/"
      engine.RunIndexFunction(folder, "UPDATE",
                              [this](char kind, const uint8_t*, bool& stop) { IndexProgress(kind, stop); });
      WriteRunJournalStage(current_folder_, rsFinished);
      Log(store + ": index updated");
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
  current_folder_.clear();
  if (hooks_.run_state) hooks_.run_state(false);
  plat::SetProcessPriority(plat::PriorityClass::kNormal);  // refused without privileges: stays low
  return ok;
}

void IndexerCore::IndexProgress(char kind, bool& stop) {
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
