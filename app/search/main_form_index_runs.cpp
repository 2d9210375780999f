// The main window's index runs: one at a time, under the indexing lock, with
// the messages that came meanwhile answered after it.

#include <cstdio>

#include "app/program/run_journal.h"
#include "app/search/index_progress.h"
#include "app/search/main_form.h"
#include "platform/ipc/named_mutex.h"

namespace kelm {

int TKELMemailMainForm::RunIndexOperation(const std::string& question, const std::string& caption_format,
                                          const std::string& operation) {
  if (run_in_progress_) return kRunCancelled;
  int result = kRunCancelled;
  plat::NamedMutex lock;
  if (!lock.Create(kIndexingMutexName) || !lock.TryAcquire()) {
    // Another run (the indexer's, or one of another window) holds it.
    SetStatus("The indexes are being updated by another program; try again when it has finished.");
    return kRunCancelled;
  }
  run_in_progress_ = true;
  try {
    const bool yes = options_.confirm(question);
    if (yes) {
      ResetSearch(true);
      HomeActionExecute();
      TIndexUpdater updater(search_.engine());
      for (const TIndex& i : indexes_) {
        if (i.name == "All") continue;
        char caption[256];
        std::snprintf(caption, sizeof caption, caption_format.c_str(), i.name.c_str());
        updater.AddOperation(operation, i.folder, caption);
      }
      result = options_.run_updater(updater);
      if (result == kRunFailed) {
        std::string text = "The index run did not complete:";
        for (const std::string& e : updater.errors) text += "\n" + e;
        SetStatus(QString::fromStdString(updater.errors.empty() ? text : updater.errors.front()));
        options_.warn(text);
      } else if (result == kRunDone) {
        for (TIndex& i : indexes_) i.needs_building = false;
      }
      ReloadHome();
    } else {
      if (operation == "CREATE") {
        const std::string text = "Please ensure that the index is updated or rebuilt before searching.";
        options_.inform(text);
      }
      result = kRunDeclined;
    }
  } catch (...) {
    run_in_progress_ = false;
    lock.Release();
    lock.Close();
    RunDeferredMessages();
    throw;
  }
  run_in_progress_ = false;
  lock.Release();
  lock.Close();
  RunDeferredMessages();
  return result;
}

int TKELMemailMainForm::CreateIndexActionExecute() {
  return RunIndexOperation(
      "KELM:email.search automatically detects and indexes all your emails when you first use the program, so "
      "they are ready for searching. This can take a few minutes.\r\nWould you like to do this now?",
      "Initializing %s index", "CREATE");
}

void TKELMemailMainForm::UpdateIndexActionExecute() {
  RunIndexOperation(
      "KELM:email.search is about to update your index. This can take a few minutes.\r\nWould you like to continue?",
      "Updating %s index", "UPDATE");
}

void TKELMemailMainForm::RebuildIndexActionExecute() {
  RunIndexOperation(
      "KELM:email.search is about to rebuild your index. This can take a few minutes.\r\nWould you like to continue?",
      "Rebuilding %s index", "REINDEX");
}

}  // namespace kelm
