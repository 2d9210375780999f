// What the main window does with its results beyond showing them: the
// message viewer windows, export with progress, copy to the clipboard, the
// drag out of the list, the editing commands and the context menu of the
// list and the preview.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <exception>

#include "app/components/kelm_document.h"
#include "app/search/doc_view_pane.h"
#include "app/search/main_form.h"
#include "app/views/popup_menu.h"
#include "app/views/target_action.h"
#include "app/windows/export_progress_form.h"

namespace kelm {

namespace {

// The edit window of an edit or a combo box.
QLineEdit* EditOf(QObject* target) {
  // A null target, a widget of another kind and a combo box without an edit field all give
  // nullptr; the edit commands below read that as "not a target of mine".
  if (auto* e = qobject_cast<QLineEdit*>(target)) return e;
  if (auto* c = qobject_cast<QComboBox*>(target)) return c->lineEdit();
  return nullptr;
}

}  // namespace

// ---- viewer windows ----------------------------------------------------------------

void TKELMemailMainForm::KELMSearchResultsDblClick() {
  const int row = results_->SelectedRow();
  if (row < 0) return;
  // The first window that is gone or hidden is reused; else one more.
  size_t slot = 0;
  while (slot < viewers_.size() && viewers_[slot] && viewers_[slot]->isVisible()) ++slot;
  // Every window is open, so the list grows by an empty slot. With two visible viewers slot is 2
  // and a third is made; with the first of them closed slot is 0 and that one is shown again.
  if (slot == viewers_.size()) viewers_.emplace_back();
  // A QPointer becomes null when its window is deleted, so a slot inside the list can be empty
  // too. A viewer that is merely hidden skips this block and keeps its pane.
  if (!viewers_[slot]) {
    auto pane = std::make_unique<TDocViewPane>(search_);
    pane->View()->OnDescribeFailure = &TKELMemailMainForm::DescribeDocumentFailure;
    // The main window is the Qt parent and owns the viewer; viewers_ only observes it through
    // QPointer.
    auto* viewer = new TDocumentForm(std::move(pane), this);
    // The setting is read when the viewer asks for it, so a change made after the window was
    // created still counts.
    viewer->print_highlights = [] { return PrintHighlights; };
    viewers_[slot] = viewer;
  }
  // Font and highlight colour are passed at each opening, which lets a reused window take over
  // what the preview uses now.
  viewers_[slot]->ShowDocument(std::shared_ptr<IViewerSearch>(ViewerSearchOf(search_)), row, preview_->font(),
                               preview_->HighlightColor());
}

// Deletes the viewers at once, not on return to the event loop, so it must not be called from code
// that is still running inside one of them. KeepSearchForRun calls it before it deactivates the
// search that their panes were built on. A slot whose window is already gone holds null, and
// deleting null does nothing.
void TKELMemailMainForm::CloseAllItemsActionExecute() {
  for (QPointer<TDocumentForm>& v : viewers_) delete v.data();
  viewers_.clear();
}

// ---- export ----------------------------------------------------------------------

void TKELMemailMainForm::ExportSelected(const std::string& target, bool per_message) {
  const std::vector<int32_t> rows = results_->SelectedRows();
  // ExportFolderActionExecute passes the dialog's answer on unchecked, so an empty folder name
  // ends here without a message.
  if (rows.empty() || target.empty()) return;
  // The source is declared before the list built on it and is therefore destroyed after it.
  TEngineExportSource source(search_.engine());
  TResultExport list(source, rows);
  try {
    ShowExportProgress(list, target, per_message, this);
  } catch (const std::exception& e) {
    options_.warn(e.what());
  }
}

void TKELMemailMainForm::ExportFileActionExecute() {
  // The selection is checked before the dialog because the chosen file is removed below; with no
  // rows, a file would be deleted and nothing written in its place.
  if (results_->SelectedRows().empty()) return;
  const std::string file = options_.ask_export_file();
  if (file.empty()) return;
  // The export makes new files only; the dialog has asked whether to replace one.
  if (QFile::exists(QString::fromStdString(file)) && !QFile::remove(QString::fromStdString(file))) {
    options_.warn("Cannot replace file \"" + file + "\".");
    return;
  }
  ExportSelected(file, false);
}

void TKELMemailMainForm::ExportFolderActionExecute() {
  if (results_->SelectedRows().empty()) return;
  ExportSelected(options_.ask_export_folder(), true);
}

// ---- clipboard and drag ----------------------------------------------------------

void TKELMemailMainForm::CopyResultsToClipboard() {
  const std::vector<int32_t> rows = results_->SelectedRows();
  if (rows.empty() || !search_.Active()) return;
  // A clone: what was copied stays readable after this search moves on.
  std::unique_ptr<TKELMEngine> clone;
  // A failed clone leaves the clipboard as it was and is reported in the status bar, not in a
  // warning box.
  try {
    clone = search_.engine().Clone();
  } catch (const std::exception& e) {
    SetStatus(QString::fromStdString(e.what()));
    return;
  }
  // The kelm:: prefix is needed: inside this method the plain name finds the member itself, which
  // takes no arguments. The clone moves into the source and the source into the call, so nothing
  // here keeps hold of it.
  kelm::CopyResultsToClipboard(std::make_unique<TEngineExportSource>(std::move(clone)), rows);
}

// ---- editing commands and menus ----------------------------------------------------

void TKELMemailMainForm::BuildResultsRoutes() {
  // The menu must exist by now, since add uses the pointer without a check.
  QMenu* edit = findChild<QMenu*>("EditMenu");
  auto add = [this, edit](const char* name, const QString& caption, const QKeySequence& key) {
    auto* a = new TTargetAction(caption, this);
    // UpdateTargetActions and the popup menu below look the commands up by these names, so a
    // renamed one has to change there as well.
    a->setObjectName(name);
    a->setShortcut(key);
    addAction(a);
    edit->addAction(a);
    return a;
  };
  // The update and execute handlers of Undo, Cut and Paste's execute handler use EditOf(t) without
  // a null check and depend on this answer.
  auto edit_target = [](TTargetAction&, QObject* target, bool& handle) { handle = EditOf(target) != nullptr; };
  auto copy_target = [this](TTargetAction&, QObject* target, bool& handle) {
    handle = EditOf(target) || target == preview_ || target == results_ || target == results_->viewport();
  };

  TTargetAction* a = add("UndoTargetAction", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
  a->OnCanHandleTarget = edit_target;
  a->OnUpdateTarget = [](TTargetAction& s, QObject* t) { s.setEnabled(EditOf(t)->isUndoAvailable()); };
  a->OnExecuteTarget = [](TTargetAction&, QObject* t) { EditOf(t)->undo(); };
  edit->addSeparator();
  a = add("CutTargetAction", "&Cut", QKeySequence(Qt::CTRL | Qt::Key_X));
  a->OnCanHandleTarget = edit_target;
  a->OnUpdateTarget = [](TTargetAction& s, QObject* t) { s.setEnabled(EditOf(t)->hasSelectedText()); };
  a->OnExecuteTarget = [](TTargetAction&, QObject* t) { EditOf(t)->cut(); };
  a = add("CopyTargetAction", "C&opy", QKeySequence(Qt::CTRL | Qt::Key_C));
  a->OnCanHandleTarget = copy_target;
  // The last branch stands for both the list and its viewport, the two targets that copy_target
  // accepts besides an edit and the preview.
  a->OnUpdateTarget = [this](TTargetAction& s, QObject* t) {
    if (QLineEdit* e = EditOf(t))
      s.setEnabled(e->hasSelectedText());
    else if (t == preview_)
      s.setEnabled(preview_->HasSelection());
    else
      s.setEnabled(results_->SelectedRow() >= 0);
  };
  a->OnExecuteTarget = [this](TTargetAction&, QObject* t) {
    if (QLineEdit* e = EditOf(t))
      e->copy();
    else if (t == preview_)
      preview_->CopyToClipboard();
    else
      CopyResultsToClipboard();
  };
  a = add("PasteTargetAction", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
  a->OnCanHandleTarget = edit_target;
  // Whether Paste is possible depends on the clipboard and not on the target, which is why a
  // clipboard change also refreshes the commands below.
  a->OnUpdateTarget = [](TTargetAction& s, QObject*) {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    s.setEnabled(data && data->hasText());
  };
  a->OnExecuteTarget = [](TTargetAction&, QObject* t) { EditOf(t)->paste(); };
  edit->addSeparator();
  a = add("SelectAllTargetAction", "Select A&ll", QKeySequence(Qt::CTRL | Qt::Key_A));
  a->OnCanHandleTarget = copy_target;
  a->OnExecuteTarget = [this](TTargetAction&, QObject* t) {
    if (QLineEdit* e = EditOf(t))
      e->selectAll();
    else if (t == preview_)
      preview_->SelectAll();
    else
      results_->SelectAllRows();
  };
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateTargetActions(); });
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateTargetActions(); });

  // The context menu of the list and the preview.
  results_popup_ = new QMenu(this);
  results_popup_->setObjectName("ResultsPopupMenu");
  // The popup holds the same QAction objects as the rest of the window, so enabling or disabling
  // one shows in both places.
  results_popup_->addAction(Action("ActivateAction"));
  results_popup_->addAction(Action("PrintAction"));
  results_popup_->addSeparator();
  results_popup_->addAction(Action("SendAction"));
  results_popup_->addSeparator();
  results_popup_->addAction(Action("CutTargetAction"));
  results_popup_->addAction(Action("CopyTargetAction"));
  results_popup_->addSeparator();
  results_popup_->addAction(Action("OptionsAction"));
  results_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(results_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { KELMSearchResultsContextPopup(at); });
  preview_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(preview_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { KELMDocViewContextPopup(at); });

  results_->OnCopyToClipboard = [this](TKELMSearchResults&) { CopyResultsToClipboard(); };

  // Found messages dragged out of the list as files.
  drag_source_ = new TDragSource(this);
  // An item view gets its mouse events on the viewport, so the drag has to watch that widget.
  drag_source_->SetControl(results_->viewport());
  // With no active search the row count is taken as 0, so the drag is refused without the message
  // about too many formats.
  drag_source_->OnCanDrag = [this](TDragSource&, QPoint, Qt::KeyboardModifiers, bool& can_drag) {
    const size_t rows = search_.Active() ? results_->SelectedRows().size() : 0;
    // One offer per file, the descriptor's and the text's: more than the
    // format list holds is refused here, not by an exception inside the drag.
    can_drag = rows > 0 && rows + 2 <= static_cast<size_t>(kMaxClipboardFormats);
    if (rows + 2 > static_cast<size_t>(kMaxClipboardFormats)) SetStatus("Exceed maximum allowed formats");
  };
  drag_source_->OnBegin = [this](TDragSource&, QPoint, TClipboardFormats& formats, TDragModes&) {
    // The export refers to the source, so the source is created first; both are made anew for each
    // drag. Unlike a copy, the drag reads the search's own engine and not a clone.
    drag_data_source_ = std::make_unique<TEngineExportSource>(search_.engine());
    drag_export_ = std::make_unique<TResultExport>(*drag_data_source_, results_->SelectedRows());
    drag_export_->GetDragFormats(formats);
  };
  drag_source_->OnGetData = [this](QObject*, const TClipboardFormat& request, int32_t row, TDragData& data) {
    // Once OnComplete has dropped the export, a late request leaves the data untouched.
    if (drag_export_) drag_export_->RenderDragData(request, row, data);
  };
  drag_source_->OnComplete = [this](TDragSource&, TDragMode) {
    // The reverse of the order in OnBegin: the export goes before the source it refers to.
    drag_export_.reset();
    drag_data_source_.reset();
  };
}

void TKELMemailMainForm::UpdateTargetActions() {
  for (const char* n :
       {"UndoTargetAction", "CutTargetAction", "CopyTargetAction", "PasteTargetAction", "SelectAllTargetAction"})
    if (auto* a = qobject_cast<TTargetAction*>(Action(n))) a->UpdateFromFocus();
}

void TKELMemailMainForm::ShowPopup(QMenu& menu, QPoint at) {
  // The actions are refreshed before the menu opens, so its items match the selection of this
  // moment. The menu itself is shown through an option, which lets a test take its place.
  UpdateActions();
  options_.popup(menu, at);
}

void TKELMemailMainForm::KELMSearchResultsContextPopup(QPoint at) {
  // The point is the list's viewport's: the column header has its own menu.
  ShowPopup(*results_popup_, results_->viewport()->mapToGlobal(at));
}

void TKELMemailMainForm::KELMDocViewContextPopup(QPoint at) {
  ShowPopup(*results_popup_, preview_->viewport()->mapToGlobal(at));
}

}  // namespace kelm
