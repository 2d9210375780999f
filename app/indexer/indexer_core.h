// The indexer without its window: the schedule, and runs of "UPDATE" on each
// mail store's index through the engine wrapper, one at a time under the
// indexing lock, with the run journal and the notices to search programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/indexer/indexer_schedule.h"

namespace kelm {

class IndexerCore {
 public:
  struct Hooks {
    std::function<TDateTime()> now;                 // default: the system clock
    std::function<void()> process_events;           // called from the progress callback
    std::function<void(bool running)> run_state;    // icon animation on and off
    std::function<void(const std::string& store, const std::string& error)> store_failed;
    std::function<void(const std::string& line)> log;
    std::function<void(char kind)> progress;        // every progress message (tests)
    // A run that ended without reading every source: the engine's last line
    // (its text, in the engine's code page), naming the first not read.
    std::function<void(const std::string& store, const std::string& line)> store_not_read;
  };

  explicit IndexerCore(Hooks hooks = {});

  // Reads the schedule, clears the suspension and computes the next run.
  void LoadSettings();
  // The timer: starts the run when it is due (not while off or suspended).
  void Tick();
  // A system suspend; a resume moves an overdue run to two minutes later.
  void Suspend();
  void Resume();

  // One run over every store. False, doing nothing, while a run of this
  // program goes on or when another program holds the indexing lock.
  bool UpdateAllIndexes();
  // "UPDATE" on one store's index when its folder holds KELM.CFG and
  // KELM.MAL. False when it failed (the error is in the journal and the log)
  // or could not read every source (a "NOT READ" line in the journal's
  // "LOG2", the log and the tray say which; the run itself finished).
  bool UpdateMailStoreIndex(const std::string& store);

  bool running() const { return running_; }
  bool suspended() const { return suspended_; }
  TDateTime next_run() const { return next_run_; }
  const TIndexerSchedule& schedule() const { return schedule_; }
  TDateTime Now() const;

  // The stores, in the order they are run.
  std::vector<std::string> stores;
  // The engine's folder (default: the programs' data folder).
  std::string engine_folder;

 private:
  void IndexProgress(char kind, const uint8_t* data, bool& stop);
  void Log(const std::string& line) const;

  Hooks hooks_;
  TIndexerSchedule schedule_;
  bool suspended_ = false;
  bool running_ = false;
  TDateTime next_run_ = 0;
  std::string current_folder_;
  // Of the run under way: the sources it could not read, and its last line.
  int32_t sources_not_read_ = 0;
  std::string last_line_;
};

}  // namespace kelm
