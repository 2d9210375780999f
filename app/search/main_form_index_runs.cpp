// The main window's index runs: one at a time, under the indexing lock, with
// the messages that came meanwhile answered after it.

#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/components/kelm_document.h"
#include "app/components/run_failure_text.h"
#include "app/program/run_journal.h"
#include "app/search/index_progress.h"
#include "app/search/main_form.h"
#include "platform/ipc/named_mutex.h"

namespace kelm {

std::string TKELMemailMainForm::NativeFolderNames(std::string text) const {
  std::vector<std::string> folders;
  for (const TIndex& i : indexes_)
    if (i.name != "All" && !i.folder.empty()) folders.push_back(i.folder);
  return kelm::NativeFolderNames(std::move(text), folders);
}

int TKELMemailMainForm::RunIndexOperation(const std::string& question, const std::string& caption_format,
                                          const std::string& operation, const std::vector<std::string>* stores) {
  if (run_in_progress_) return kRunCancelled;
  int result = kRunCancelled;
  plat::NamedMutex lock;
  if (!lock.Create(kIndexingMutexName) || !lock.TryAcquire()) {
    // Another run (the indexer's, or one of another window) holds it.
    SetStatus("The indexes are being updated by another program; try again when it has finished.");
    return kRunCancelled;
  }
  run_in_progress_ = true;
  bool ran = false;  // the search was kept for the run
  try {
    const bool yes = question.empty() || options_.confirm(question);
    if (yes) {
      ran = true;
      KeepSearchForRun();
      TIndexUpdater updater(search_.engine());
      std::vector<std::pair<std::string, std::string>> run_captions;  // item caption, store caption
      for (const TIndex& i : indexes_) {
        if (i.name == "All") continue;
        if (stores && std::find(stores->begin(), stores->end(), i.name) == stores->end()) continue;
        char caption[256];
        std::snprintf(caption, sizeof caption, caption_format.c_str(), i.name.c_str());
        updater.AddOperation(operation, i.folder, caption);
        run_captions.emplace_back(caption, i.caption.empty() ? i.name : i.caption);
      }
      result = options_.run_updater(updater);
      // Each store's trouble in words, the engine's text under it: shown and
      // its first line in the status bar. `say` words one "caption: text".
      auto tell = [&](const std::vector<std::string>& items, auto say) {
        std::string text, status;
        for (const std::string& e : items) {
          std::string store = "this store", engine_text = e;
          for (const auto& [item, caption] : run_captions)
            if (e.compare(0, item.size() + 2, item + ": ") == 0) {
              store = caption;
              engine_text = e.substr(item.size() + 2);
            }
          const std::string worded = say(store, NativeFolderNames(engine_text));
          text += (text.empty() ? "" : "\n\n") + worded;
          if (status.empty()) status = worded.substr(0, worded.find('\n'));
        }
        if (text.empty()) text = status = "The index run did not complete.";
        SetStatus(QString::fromStdString(status));
        options_.warn(text);
      };
      if (result == kRunFailed) {
        // "... was not updated: its mail store cannot be read", or the plain failure.
        tell(updater.errors, RunFailureText);
      } else if (result == kRunDone && !updater.not_read.empty()) {
        // Finished with a source it could not read: its messages are kept,
        // and the user is told which store was not read.
        for (TIndex& i : indexes_) i.needs_building = false;
        tell(updater.not_read, RunNotReadText);
      } else if (result == kRunDone) {
        for (TIndex& i : indexes_) i.needs_building = false;
        // The user is told that the run they started is over.
        SetStatus(operation == "CREATE"   ? "Indexing has finished: your mail is ready to search."
                  : operation == "UPDATE" ? "The index has been updated."
                                          : "The index has been rebuilt.");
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
  if (ran) RestoreSearchAfterRun();
  return result;
}

void TKELMemailMainForm::KeepSearchForRun() {
  if (!kept_ && last_query_ && search_.Active() && main_panel_->currentWidget() == results_panel_) {
    kept_ = std::make_unique<TKeptSearch>();
    kept_->query = last_query_->Copy();
    if (std::shared_ptr<IKELMDocument> current = search_.GetDocument(-1))
      kept_->documents.push_back(current->GetDocumentNumber());
    results_->SaveSelection();
    for (int32_t d : results_->SavedSelection())
      if (kept_->documents.empty() || d != kept_->documents.front()) kept_->documents.push_back(d);
    kept_->scroll = results_->verticalScrollBar()->value();
  }
  if (!kept_) {
    ResetSearch(false);
    HomeActionExecute();
    return;
  }
  // The run needs the index: the search lets it go, the fields and the list's panel stay.
  CloseAllItemsActionExecute();
  search_.SetActive(false);
  SetStatus("The index is being updated; the results come back when it has finished.");
  UpdateActions();
}

void TKELMemailMainForm::RestoreSearchAfterRun() {
  std::unique_ptr<TKeptSearch> kept = std::move(kept_);
  // A run that did not finish leaves the index to be rebuilt: the search
  // would ask for that at once. The fields stay for the user's next search.
  if (!kept || HasUnfinishedIndexRun(kept->query->GetSlot(qsFolder))) {
    HomeActionExecute();
    return;
  }
  RunQuery(*kept->query, false);
  if (!search_.Active() || search_.engine().GetDocumentCount() == 0) return;
  try {
    // The message that was current stays current where the update left it.
    const int32_t row = kept->documents.empty() ? -1 : search_.engine().PositionOfDocument(kept->documents.front());
    if (row >= 0) search_.SetCurrentDocument(row);
    results_->SelectDocuments(kept->documents);
  } catch (const std::exception&) {
    // The first row stays current.
  }
  results_->verticalScrollBar()->setValue(kept->scroll);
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
