// The main window's index runs: one at a time, under the indexing lock, with
// the messages that came meanwhile answered after it.

#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/components/kelm_document.h"
#include "app/program/run_journal.h"
#include "app/search/index_progress.h"
#include "app/search/main_form.h"
#include "platform/ipc/named_mutex.h"

namespace kelm {

// The engine and the mail systems name files upper-cased, in the Windows form
// ("C:\HOME\ANN\...") or in this system's with a "\" before the file
// ("/HOME/ANN/...\KELM.IXB"); the user is shown the folder as the system
// writes it.
std::string TKELMemailMainForm::NativeFolderNames(std::string text) const {
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (const TIndex& i : indexes_) {
    if (i.name == "All" || i.folder.empty()) continue;
    std::string windows = "C:" + i.folder;
    for (char& c : windows) c = c == '/' ? '\\' : c;
    // Without the last separator: the text goes on with "\" and a file name.
    std::string native = i.folder;
    native.pop_back();
    windows.pop_back();
    for (const std::string& form : {upper(windows), upper(native)}) {
      for (size_t at = 0;;) {
        at = upper(text).find(form, at);
        if (at == std::string::npos) break;
        size_t end = at + form.size();
        // The rest of the path: its separators become the system's.
        while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\'' && text[end] != '\n') {
          if (text[end] == '\\') text[end] = '/';
          ++end;
        }
        text.replace(at, form.size(), native);
        at += native.size();
      }
    }
  }
  return text;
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
      for (const TIndex& i : indexes_) {
        if (i.name == "All") continue;
        if (stores && std::find(stores->begin(), stores->end(), i.name) == stores->end()) continue;
        char caption[256];
        std::snprintf(caption, sizeof caption, caption_format.c_str(), i.name.c_str());
        updater.AddOperation(operation, i.folder, caption);
      }
      result = options_.run_updater(updater);
      if (result == kRunFailed) {
        std::string text = "The index run did not complete:";
        for (const std::string& e : updater.errors) text += "\n" + NativeFolderNames(e);
        SetStatus(QString::fromStdString(updater.errors.empty() ? text : NativeFolderNames(updater.errors.front())));
        options_.warn(text);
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
  if (!kept) {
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
