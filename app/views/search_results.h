// TKELMSearchResults: the current result list of a search as a virtual
// report list. The list holds no rows of its own: its model asks for row n
// when the view needs it, and rows come from a row cache that a loader
// thread at idle priority fills in the background through the found
// documents. Header clicks sort through the engine; selecting a row makes
// that document the search's current document.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/components/kelm_search.h"
#include "app/views/list_view_ex.h"
#include "app/views/result_columns.h"
#include "platform/registry/registry.h"

class QMenu;

namespace kelm {

class TFrmColumns;
class TKELMSearchResults;

struct TCacheItem {
  int image_index = -2;  // -2 made, -1 in the cache with its icon not resolved
  int row = 0;
  std::vector<QString> texts;  // a text beyond the end reads as empty
  int32_t document = 0;
  bool filled = false;
  std::mutex fill;  // held while the item is filled and while its texts are read
  QString Text(size_t i) const { return i < texts.size() ? texts[i] : QString(); }
};
using TCacheItemPtr = std::shared_ptr<TCacheItem>;

// Items sorted by row; no eviction: emptied when the result changes.
class TCache {
 public:
  // The item's place, or the insertion point with found false.
  size_t Find(int row, bool& found) const;
  TCacheItemPtr Add(size_t at, int row);
  TCacheItemPtr At(size_t i) const { return items_[i]; }
  void Clear() { items_.clear(); }
  size_t Count() const { return items_.size(); }

 private:
  std::vector<TCacheItemPtr> items_;
};

// The loader: fills rows 0 .. count - 1 without icons at idle priority. A
// plain thread (not a QThread), so that the thread checker sees its start,
// stop and end.
class TPopulateThread {
 public:
  TPopulateThread(TKELMSearchResults& list, int count);
  ~TPopulateThread();
  int count() const { return count_; }
  void Start();
  void requestInterruption() { stop_.store(true); }
  // Waits for the thread's end; true once it has ended.
  bool wait(int = 0);
  bool isRunning() const { return running_.load(); }
  // Loaders run at the lowest priority, as a background fill should. On a
  // machine whose cores are all busy such a thread gets little time, so tests
  // that wait for a whole fill hold one of these: loaders started meanwhile
  // run at normal priority.
  struct NormalPriority {
    NormalPriority() { idle_priority_.store(false); }
    ~NormalPriority() { idle_priority_.store(true); }
  };

 private:
  void Run();
  static inline std::atomic<bool> idle_priority_{true};
  TKELMSearchResults& list_;
  int count_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The model the view shows: rows and columns of the list.
class TSearchResultsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TSearchResultsModel(TKELMSearchResults& list) : list_(list) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void Reset(const std::function<void()>& change);

 private:
  TKELMSearchResults& list_;
};

class TKELMSearchResults : public TCustomListViewEx {
  Q_OBJECT
 public:
  explicit TKELMSearchResults(QWidget* parent = nullptr);
  ~TKELMSearchResults() override;

  TKELMSearch* Search() const { return search_; }
  void SetSearch(TKELMSearch* search);
  TKELMSearchResultsColumns& Columns() { return columns_; }
  void SetColumns(const TKELMSearchResultsColumns& columns) { columns_.Assign(columns); }
  QColor RelevanceColor() const { return relevance_color_; }
  void SetRelevanceColor(QColor colour);

  // May change each cell text after it is built (the loader thread calls
  // it too: set it before the search becomes active).
  std::function<void(TKELMSearchResults& sender, TKELMSearchColumnType column, QString& text)> OnColumnText;
  // Ctrl+C: the copy of the selected results (export and clipboard are
  // their own module's).
  std::function<void(TKELMSearchResults& sender)> OnCopyToClipboard;
  // When set, builds the default column set instead of the built-in one.
  std::function<void(TKELMSearchResults& sender)> OnResetColumns;

  TCacheItemPtr GetRow(int row, bool icon_wanted);
  void FillRow(int row, TCacheItem& item, bool icon_wanted);
  void SearchNotify(TKELMSearch& search, uint8_t notification);
  void RestartPopulate(bool start);
  QString ColumnCaption(TKELMSearchColumnType type) const;
  bool ColumnEnabled(TKELMSearchColumnType type) const;
  // A column of the type with the list's caption and the table's width and alignment.
  TKELMSearchResultColumn NewColumn(TKELMSearchColumnType type) const;
  void DefaultColumns();
  void ResetColumns() { DefaultColumns(); }
  void RebuildListColumns(bool clear_first);
  int ColumnAtPosition(int position) const;
  bool LoadColumns(const QByteArray& bytes, bool rename);
  QByteArray SaveColumns() const;
  bool LoadColumnsFromRegistry(plat::RegRoot root, const std::string& key, const std::string& value, bool rename);
  bool SaveColumnsToRegistry(plat::RegRoot root, const std::string& key, const std::string& value) const;
  void CustomizeColumns();
  // The dialog's outcome applied (the part of CustomizeColumns after the dialog).
  void ApplyColumnDialog(TFrmColumns& dialog, int result);
  void FillColumnDialog(TFrmColumns& dialog);
  void ColRightClick(int column, QPoint global);
  // The header menu's entries (tag = column type, 1024 "More...").
  void BuildHeaderMenu(QMenu& menu);
  void ApplyHeaderChoice(int tag);
  void SaveSelection();
  void RestoreSelection();
  // Selects the rows of these documents (those still in the result).
  void SelectDocuments(const std::vector<int32_t>& documents);
  void SelectAllRows();

  // The column's sorted state and direction as the list keeps them.
  bool ColumnSorted(int i) const { return SortColumn() == i; }
  void SetColumnSorted(int i, bool sorted);

  void ColumnSortClick(int column, int direction, bool handled) override;
  void ColumnsResized() override;
  void ColumnWidthChanged(int index, int width) override;
  void ColumnDragged(int index, int new_position) override;
  void ColumnsReordered();

  // For tests and diagnostics.
  int RowCount() const { return row_count_; }
  size_t CachedRows();
  bool LoaderRunning() const { return loader_ && loader_->isRunning(); }
  TPopulateThread* Loader() const { return loader_.get(); }
  TSearchResultsModel& model() { return model_; }
  const std::vector<int32_t>& SavedSelection() const { return saved_selection_; }
  void BeginPaintSuspend();
  void EndPaintSuspend();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  friend class TSearchResultsModel;
  void StopLoader();
  void StartLoader(int count);
  void MarkSortColumn(int32_t code);
  void ColumnsChanged();
  QIcon IconOf(int image_index) const;
  int ResolveIcon(const QString& extension);
  void ApplyLayout(const TColumnLayout& layout, bool rename);

  TSearchResultsModel model_;
  TKELMSearch* search_ = nullptr;  // changed only while no loader runs
  std::atomic<bool> search_active_{false};  // the search's Active, as the notifications said
  TKELMSearchNotifyLink link_;
  TKELMSearchResultsColumns columns_;
  QColor relevance_color_;

  std::mutex cache_mutex_;  // the row cache and the column types the fill reads
  TCache cache_;
  std::vector<TKELMSearchColumnType> fill_types_;

  std::unique_ptr<TPopulateThread> loader_;
  int row_count_ = 0;
  TCacheItemPtr last_item_;  // main thread only
  std::map<QString, int> icon_cache_;  // upper-cased extension -> index into icons_
  std::vector<QIcon> icons_;
  std::vector<int32_t> saved_selection_;
  int paint_suspend_ = 0;
  bool header_sort_ = false;
  bool own_selection_ = false;
  bool user_selection_ = false;
  bool rebuilding_ = false;
  bool destroying_ = false;
  int anchor_row_ = 0;
  unsigned results_handled_ = 0;  // notifications 0 and 3 handled
};

}  // namespace kelm
