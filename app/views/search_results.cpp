/*
 * Shows a search's documents as a table whose rows are read on demand into a cache shared by the
 * painting code and a background loader. The model asks GetRow for an item, which is found or
 * added under the cache mutex and filled under the item's own mutex. Changes that replace rows or
 * columns stop the loader before the cache is emptied, since it works on the same state. Search
 * notifications drive the row changes, while header actions edit the column collection, whose
 * handler rebuilds the view. A few flags keep selection, sort and rebuild events from feeding back
 * into themselves.
 */
#include "app/views/search_results.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>

#include "app/components/current_dir.h"
#include "app/components/engine_lock.h"
#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/components/text_routines.h"
#include "app/views/column_dialog.h"
#include "app/views/popup_menu.h"

namespace kelm {

namespace {

// Lies above the column type values, so the menu entry that carries it cannot be taken for a
// column.
constexpr int kMoreTag = 1024;
// The lowest byte is red, so this is the orange with red 255, green 154 and blue 53.
const QColor kDefaultRelevanceColor = ColorFromBgr(0x00359AFF);

QString DateTimeText(TDateTime date) {
  if (date == 0) return QString();
  // The whole part counts days from 30 December 1899 and the fraction is the time of day: 2.25 is
  // 1 January 1900, 06:00. A date of zero means none and shows as an empty cell.
  const double days = std::floor(date);
  const qint64 ms = std::llround((date - days) * 86400000.0);
  const QDateTime dt(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(static_cast<int>(ms)));
  return QLocale().toString(dt, QLocale::ShortFormat);
}

// The extension a format's files have when the name gives none.
QString FormatExtension(int32_t format) {
  switch (format) {
    case 2: return ".txt";
    case 5: case 25: case 42: return ".doc";
    case 6: return ".wpd";
    case 20: return ".rtf";
    case 49: case 50: return ".htm";
    case 51: return ".pdf";
    case 52: return ".xls";
    case 53: return ".msg";
    default: return QString();
  }
}

// The relevance bar: a frame two pixels in and a bar of the cell's percent.
class RelevanceBarDelegate : public QStyledItemDelegate {
 public:
  explicit RelevanceBarDelegate(TKELMSearchResults& list) : QStyledItemDelegate(&list), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int column = index.column();
    // Column 0 is drawn the standard way, because that also draws the icon, which the model
    // supplies for this column alone. A relevance bar placed there appears as a plain number.
    if (column <= 0 || column >= list_.Columns().Count() ||
        list_.Columns().Item(column).ColumnType != scRelevanceBar) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QRect cell = option.rect;
    QPixmap bitmap(cell.size());
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = list_.hasFocus();
    const QPalette& pal = option.palette;
    bitmap.fill(selected && focused ? pal.color(QPalette::Active, QPalette::Highlight)
                : selected          ? pal.color(QPalette::Inactive, QPalette::Mid)
                                    : pal.color(QPalette::Base));
    {
      QPainter p(&bitmap);
      const QRect frame(1, 1, cell.width() - 2, cell.height() - 2);
      p.setPen(pal.color(QPalette::Dark));
      p.setBrush(pal.color(QPalette::Base));
      // A one-pixel pen paints one pixel more than the rectangle's width and height, hence the
      // smaller rectangle.
      p.drawRect(frame.adjusted(0, 0, -1, -1));
      // In a cell of 100 by 20 pixels the frame covers 98 by 18 and the space inside 94 by 14, so
      // 50 percent fills 47 pixels.
      const QRect inner = frame.adjusted(2, 2, -2, -2);
      bool ok = false;
      int percent = index.data(Qt::DisplayRole).toString().toInt(&ok);
      // A cell not read yet, or one whose text is not a number, shows an empty bar.
      if (!ok) percent = 0;
      percent = Clamp(percent, 0, 100);
      p.fillRect(QRect(inner.left(), inner.top(), inner.width() * percent / 100, inner.height()),
                 list_.RelevanceColor());
    }
    painter->drawPixmap(cell.topLeft(), bitmap);
  }

 private:
  TKELMSearchResults& list_;
};

}  // namespace

// ---- Row cache ---------------------------------------------------------------

size_t TCache::Find(int row, bool& found) const {
  // Binary search over items sorted by row. When the row is missing, the result is the place where
  // it must be inserted: with rows 0, 2 and 5, looking for 3 gives 2 and found is false.
  size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (items_[mid]->row < row)
      lo = mid + 1;
    else
      hi = mid;
  }
  found = lo < items_.size() && items_[lo]->row == row;
  return lo;
}

// The position must come from Find for the same row, under the same hold of the cache mutex;
// otherwise the sorted order that Find depends on is lost. An image index of -1 means that no icon
// has been resolved yet.
TCacheItemPtr TCache::Add(size_t at, int row) {
  auto item = std::make_shared<TCacheItem>();
  item->row = row;
  item->image_index = -1;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), item);
  return item;
}

// ---- Loader thread ---------------------------------------------------------------

TPopulateThread::TPopulateThread(TKELMSearchResults& list, int count) : list_(list), count_(count) {}

// The thread uses the list and this object, so it has to end first. Destroying a std::thread that
// is still joinable would also terminate the program.
TPopulateThread::~TPopulateThread() {
  requestInterruption();
  wait();
}

void TPopulateThread::Start() {
  // Set before the thread exists, so Run's final store of false cannot be overwritten by this one.
  running_.store(true);
  thread_ = std::thread([this] { Run(); });
}

// The argument is not used as a time limit: the call blocks until Run has returned. A second call
// finds nothing to join and returns at once.
bool TPopulateThread::wait(int) {
  if (thread_.joinable()) thread_.join();
  return !running_.load();
}

void TPopulateThread::Run() {
  // The name is cut to what the system keeps (15 characters).
  pthread_setname_np(pthread_self(), "RList Populate");
  // The lowest priority that still runs on a busy machine: at SCHED_IDLE a
  // loader there waited seconds for each slice, and a new search waits for the
  // old loader to stop.
  if (idle_priority_.load()) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  // The stop flag is looked at between rows, so whoever stops the loader waits for at most the row
  // now being read.
  for (int row = 0; row < count_ && !stop_.load(); ++row) {
    try {
      // No icon is requested, because FillRow resolves icons on the main thread only.
      list_.GetRow(row, false);
    } catch (...) {
      // A row that cannot be read stays empty; the next may be fine.
    }
  }
  running_.store(false);
}

// ---- Model ---------------------------------------------------------------

int TSearchResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.row_count_;
}

int TSearchResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.columns_.Count();
}

QVariant TSearchResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.row_count_ || index.column() >= list_.columns_.Count())
    return QVariant();
  const auto& column = list_.columns_.Item(index.column());
  switch (role) {
    case Qt::DisplayRole: {
      // The control asks for the same row once per column: the last item serves.
      TCacheItemPtr item = list_.last_item_ && list_.last_item_->row == index.row() ? list_.last_item_
                                                                                    : list_.GetRow(index.row(), false);
      list_.last_item_ = item;
      // The item's mutex guards its texts, which the loader may be writing at this moment.
      std::unique_lock<std::mutex> hold(item->fill, std::defer_lock);
      if (EngineLock().HeldByThisThread()) {
        // Painting inside an engine call: never wait for a loader that may
        // be waiting for the engine.
        if (!hold.try_lock()) return QString();
      } else {
        hold.lock();
      }
      return item->Text(static_cast<size_t>(index.column()));
    }
    case Qt::DecorationRole: {
      if (index.column() != 0) return QVariant();
      // On a row the loader has already filled, this request makes FillRow run again for the image
      // only.
      TCacheItemPtr item = list_.GetRow(index.row(), true);
      return list_.IconOf(item->image_index);
    }
    case Qt::TextAlignmentRole:
      return static_cast<int>((column.Alignment == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
      return QVariant();
  }
}

QVariant TSearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= list_.columns_.Count()) return QVariant();
  const auto& column = list_.columns_.Item(section);
  if (role == Qt::DisplayRole) return column.Caption;
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((column.Alignment == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return QVariant();
}

Qt::ItemFlags TSearchResultsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Drag enabled: a press on a selected row keeps the selection for a drag.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

// Runs the change between the two reset signals, so views see new rows or columns only when they
// are complete. A reset also drops the view's selection and current index, which is why a re-sort
// saves the selection first.
void TSearchResultsModel::Reset(const std::function<void()>& change) {
  beginResetModel();
  change();
  endResetModel();
}

// ---- List ---------------------------------------------------------------

TKELMSearchResults::TKELMSearchResults(QWidget* parent)
    : TCustomListViewEx(parent), model_(*this), columns_([this] { ColumnsChanged(); }),
      relevance_color_(kDefaultRelevanceColor) {
  link_.owner = this;
  link_.handler = [this](TKELMSearch& search, uint8_t n) { SearchNotify(search, n); };
  // The loader must end before search_ becomes null, because it reads documents through that
  // pointer without a lock.
  link_.removed = [this](TKELMSearch&) {
    StopLoader();
    search_active_.store(false);
    search_ = nullptr;
  };
  SetNoItemsText("There are no items to show");
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Setting the model also creates the selection model, so the connection to selectionModel() has
  // to come after this line.
  setModel(&model_);
  setItemDelegate(new RelevanceBarDelegate(*this));
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header(), &QHeaderView::customContextMenuRequested, this,
          [this](QPoint at) { ColRightClick(header()->logicalIndexAt(at), header()->mapToGlobal(at)); });
  // Needs the model in place: the collection's handler rebuilds the header's sections at once.
  DefaultColumns();
  ResolveIcon(".MSG");
  // Selected rows are filled at once: a re-sort finds their documents in
  // the cache, where a row the loader had not reached would be read in the
  // new order.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& selected) {
    if (EngineLock().HeldByThisThread()) return;
    for (const QItemSelectionRange& range : selected)
      for (int row = range.top(); row <= range.bottom(); ++row) GetRow(row, false);
  });
}

TKELMSearchResults::~TKELMSearchResults() {
  // Set first, so that unlinking the search below neither rebuilds the columns nor resets the
  // model for a list that is going away.
  destroying_ = true;
  StopLoader();
  SetSearch(nullptr);
}

void TKELMSearchResults::SetSearch(TKELMSearch* search) {
  if (search == search_) return;
  // FillRow reads search_ on the loader's thread, so the thread has to end before the pointer
  // changes.
  StopLoader();
  if (search_) search_->RemoveLink(&link_);
  search_ = search;
  // This atomic copy is what FillRow checks, so the loader does not have to ask the search itself
  // whether it is active.
  search_active_.store(search_ && search_->Active());
  if (search_) search_->AddLink(&link_);
  if (!destroying_) RebuildListColumns(false);
}

void TKELMSearchResults::SetRelevanceColor(QColor colour) {
  relevance_color_ = colour;
  viewport()->update();
}

size_t TKELMSearchResults::CachedRows() {
  std::lock_guard<std::mutex> hold(cache_mutex_);
  return cache_.Count();
}

void TKELMSearchResults::BeginPaintSuspend() {
  if (paint_suspend_++ == 0) setUpdatesEnabled(false);
}

void TKELMSearchResults::EndPaintSuspend() {
  // Suspensions nest, and only the last one to end turns painting on again. A surplus call is
  // ignored.
  if (paint_suspend_ == 0 || --paint_suspend_ > 0) return;
  setUpdatesEnabled(true);
  viewport()->update();
}

// ---- Rows ---------------------------------------------------------------

TCacheItemPtr TKELMSearchResults::GetRow(int row, bool icon_wanted) {
  TCacheItemPtr item;
  {
    // Looking up and adding share one hold of the lock. If it were released between them, the
    // other thread could insert a row and make the position wrong.
    std::lock_guard<std::mutex> hold(cache_mutex_);
    bool found = false;
    const size_t at = cache_.Find(row, found);
    item = found ? cache_.At(at) : cache_.Add(at, row);
  }
  // Filled outside the cache lock; the item's own lock keeps a second
  // thread from filling it at the same time.
  std::unique_lock<std::mutex> fill(item->fill, std::defer_lock);
  if (EngineLock().HeldByThisThread()) {
    // Waiting here could deadlock: this thread has the engine, while the loader may hold the item
    // and wait for the engine. The item is returned as it is, perhaps still without texts.
    if (!fill.try_lock()) return item;
  } else {
    fill.lock();
  }
  // The second test lets a filled row through again when its icon is still missing.
  if (!item->filled || (icon_wanted && item->image_index < 0)) FillRow(row, *item, icon_wanted);
  return item;
}

void TKELMSearchResults::FillRow(int row, TCacheItem& item, bool icon_wanted) {
  // The loader reads the list's own copy of the search's state.
  if (!search_ || !search_active_.load()) return;
  std::vector<TKELMSearchColumnType> types;
  {
    // A copy gives the whole row one set of columns, and the cache lock is not held during the
    // slow engine reads.
    std::lock_guard<std::mutex> hold(cache_mutex_);
    types = fill_types_;
  }
  const bool refill = item.filled;
  // Set before the engine is asked, so a row whose document cannot be read is not tried for its
  // texts again on each paint. It stays that way until the cache is cleared.
  item.filled = true;
  std::shared_ptr<IKELMDocument> doc;
  try {
    doc = search_->GetDocument(row);
  } catch (...) {
    return;  // the row shows with what it has
  }
  if (!doc) return;
  const int language = doc->GetLanguage();
  auto text = [&](const std::string& s) { return FromEngineText(s, language); };
  // Files are shown where the user finds them (native form); mail
  // locations are not paths.
  bool is_mail = false;
  // If the question fails, is_mail stays false and the location is treated as a path.
  try {
    is_mail = doc->GetIsMail();
  } catch (...) {
  }
  auto place = [&](const std::string& s) { return text(is_mail ? s : NativePath(s)); };
  if (!refill) {
    try {
      // SaveSelection needs this number: after a re-sort the row index no longer leads to the same
      // document.
      item.document = doc->GetDocumentNumber();
    } catch (...) {
    }
    // Sized before any cell is read, so a cell that fails still has its empty place and the later
    // ones keep their index.
    if (item.texts.size() < types.size()) item.texts.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      try {
        QString cell;
        switch (types[i]) {
          case scTitle: cell = text(doc->GetTitle()); break;
          case scPath: cell = place(doc->GetLocation()); break;
          case scWordCount: {
            TDocumentSummary s;
            doc->GetSummary(s);
            cell = QString::number(s.words);
            break;
          }
          case scHitCount: cell = QString::number(doc->GetHitCount()); break;
          case scRelevance: cell = QString::asprintf("%d %%", doc->GetRelevance()); break;
          // A bare number, unlike scRelevance with its percent sign, because the delegate turns
          // this text back into an integer.
          case scRelevanceBar: cell = QString::number(doc->GetRelevance()); break;
          case scPhrasedHits: {
            TDocumentSummary s;
            doc->GetSummary(s);
            cell = QString::number(s.hits);
            break;
          }
          case scLastModified: cell = DateTimeText(doc->GetFileDate()); break;
          case scFormatCode: cell = QString::number(doc->GetFormatCode()); break;
          case scFormat: cell = text(doc->GetFormatName()); break;
          case scDocNum: cell = QString::number(doc->GetDocumentNumber()); break;
          case scFileSize: cell = QString::fromStdString(FileSizeText(doc->GetFileSize())); break;
          case scFilename: cell = text(doc->GetFileName()); break;
          case scFolder: cell = place(doc->GetFolder()); break;
          default: break;
        }
        // Called on whichever thread fills the row, which may be the loader, and with the item's
        // mutex held. A handler therefore must not touch widgets or ask this list for the same
        // row.
        if (OnColumnText) OnColumnText(*this, types[i], cell);
        item.texts[i] = cell;
      } catch (...) {
        // This cell stays as it was; the others go on.
      }
    }
  }
  // The icon list and its lookup table have no lock, and Qt's icons and styles belong to the GUI
  // thread.
  if (icon_wanted && IsMainThread()) {
    try {
      QString name = text(doc->GetFileName());
      // Handles a name with an inner file in brackets: "a.zip (report.doc)" loses its last
      // character, and the text from the last dot is then ".doc".
      if (name.endsWith(')')) name.chop(1);
      const int dot = name.lastIndexOf('.');
      const int slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
      // The dot must come after the last separator: "a.b/readme" has its dot at 1 and its slash at
      // 3, so it has no extension.
      QString ext = dot > slash && dot >= 0 ? name.mid(dot) : QString();
      const int32_t format = doc->GetFormatCode();
      // For these two formats the location decides, whatever extension the name carries.
      if (format == 53 || format == 54)
        ext = StartsWithText(doc->GetLocation(), "OE5:") ? ".EML" : ".MSG";
      else if (ext.isEmpty())
        ext = FormatExtension(format);
      item.image_index = ResolveIcon(ext);
    } catch (...) {
      // Even a failure yields an index of zero or more, so GetRow does not try the icon again on
      // each paint.
      item.image_index = ResolveIcon(QString());
    }
  }
}

int TKELMSearchResults::ResolveIcon(const QString& extension) {
  // Upper case makes ".doc" and ".DOC" share one entry.
  const QString key = extension.toUpper();
  auto it = icon_cache_.find(key);
  if (it != icon_cache_.end()) return it->second;
  static const QMimeDatabase mimes;
  // Matches by name alone, so no file has to exist or be opened. An empty extension looks up just
  // "file".
  const QMimeType type = mimes.mimeTypeForFile("file" + extension.toLower(), QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
  // Icons are appended, so the indexes already held by cached rows keep their meaning.
  icons_.push_back(icon);
  const int index = static_cast<int>(icons_.size()) - 1;
  icon_cache_.emplace(key, index);
  return index;
}

QIcon TKELMSearchResults::IconOf(int image_index) const {
  return image_index >= 0 && image_index < static_cast<int>(icons_.size()) ? icons_[static_cast<size_t>(image_index)]
                                                                           : QIcon();
}

// ---- Loader ---------------------------------------------------------------

void TKELMSearchResults::StopLoader() {
  if (!loader_) return;
  // Never waited for inside an engine call: the loader may be queued for it.
  loader_->requestInterruption();
  loader_->wait();
  loader_.reset();
}

// Callers stop the old loader first. The row count is fixed for the thread's life, so a new count
// needs a new loader.
void TKELMSearchResults::StartLoader(int count) {
  loader_ = std::make_unique<TPopulateThread>(*this, count);
  loader_->Start();
}

void TKELMSearchResults::RestartPopulate(bool start) {
  StopLoader();
  if (start) StartLoader(search_ ? search_->engine().GetDocumentCount() : 0);
}

// ---- Notifications ---------------------------------------------------------------

void TKELMSearchResults::MarkSortColumn(int32_t code) {
  // The sign only tells the direction, so -4 finds the same column as 4.
  const int magnitude = std::abs(code);
  // Goes by display order, so the leftmost column wins where several share a code, as scPath,
  // scFilename and scFolder share 4.
  for (int visual = 0; visual < columns_.Count(); ++visual) {
    const int i = ColumnAtPosition(visual);
    if (i >= 0 && i < columns_.Count() && ColumnInfo(columns_.Item(i).ColumnType).sort_code == magnitude) {
      // Calls the base class directly, so marking the column does not ask the engine for another
      // sort.
      TCustomListViewEx::ColumnSortClick(i, 0, true);
      return;
    }
  }
}

void TKELMSearchResults::SearchNotify(TKELMSearch& search, uint8_t notification) {
  if ((notification == kNotifyNewResults || notification == kNotifyResorted) && EngineLock().HeldByThisThread()) {
    // From inside an engine call (a find's result event): the loader may be
    // waiting for the engine, so the restart waits until the call returns.
    // A result handled in the meantime (activation notifies again after
    // the find) makes this one stale.
    const unsigned seen = results_handled_;
    // As the context object is the list, Qt drops the queued call if the list is destroyed first.
    // If seen is 4 and another result raises results_handled_ to 5 in the meantime, the call does
    // nothing.
    QMetaObject::invokeMethod(
        this, [this, notification, seen] {
          if (search_ && search_->Active() && seen == results_handled_) SearchNotify(*search_, notification);
        },
        Qt::QueuedConnection);
    return;
  }
  switch (notification) {
    case kNotifyNewResults: {
      ++results_handled_;
      StopLoader();
      search_active_.store(search.Active());
      // Rows, cache and last item change together inside the reset. A last item left behind would
      // show the old result's text for its row number.
      model_.Reset([&] {
        std::lock_guard<std::mutex> hold(cache_mutex_);
        cache_.Clear();
        last_item_.reset();
        row_count_ = search.Active() ? search.engine().GetDocumentCount() : 0;
      });
      // During a header click the clicked column is marked by ColumnSortClick itself; a search by
      // code could pick another column with the same code.
      if (!header_sort_) MarkSortColumn(search.engine().sort_code());
      StartLoader(row_count_);
      break;
    }
    case kNotifyResorted: {
      ++results_handled_;
      if (!header_sort_) MarkSortColumn(search.engine().sort_code());
      if (!search.Active()) break;
      StopLoader();
      search_active_.store(true);
      try {
        // Has to come before the reset, which discards both the selection and the cache that the
        // document numbers are taken from.
        SaveSelection();
      } catch (...) {
        saved_selection_.clear();
      }
      model_.Reset([&] {
        std::lock_guard<std::mutex> hold(cache_mutex_);
        cache_.Clear();
        last_item_.reset();
        row_count_ = search.engine().GetDocumentCount();
      });
      // Needs the new row count, and runs before the loader starts, so it does not compete with it
      // for the engine.
      RestoreSelection();
      StartLoader(row_count_);
      break;
    }
    case kNotifyCleared: {
      if (destroying_) break;
      StopLoader();
      search_active_.store(false);
      model_.Reset([&] {
        std::lock_guard<std::mutex> hold(cache_mutex_);
        cache_.Clear();
        last_item_.reset();
        row_count_ = 0;
      });
      break;
    }
    case kNotifyCurrentDocument: {
      // Keeps currentChanged from sending this row back to the search as if the user had chosen
      // it.
      own_selection_ = true;
      // When the user's own click or key led here, that input decides the selection, and clearing
      // it would break a multiple selection.
      if (!user_selection_) clearSelection();
      const int row = search.current_row();
      // While painting is suspended, the current row is left to the code that suspended it, such
      // as keyPressEvent.
      if (row >= 0 && row < row_count_ && paint_suspend_ == 0) {
        const QModelIndex index = model_.index(row, 0);
        selectionModel()->setCurrentIndex(index, user_selection_ ? QItemSelectionModel::NoUpdate
                                                                 : QItemSelectionModel::ClearAndSelect |
                                                                       QItemSelectionModel::Rows);
        scrollTo(index);
      }
      own_selection_ = false;
      break;
    }
    default:
      break;
  }
  viewport()->update();
}

void TKELMSearchResults::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  TCustomListViewEx::currentChanged(current, previous);
  if (own_selection_ || !current.isValid() || !search_ || !search_->Active()) return;
  const bool was = user_selection_;
  // Tells kNotifyCurrentDocument, which may arrive during the next call, to leave the selection
  // alone. The old value is put back afterwards because a mouse or key handler may have set it
  // already.
  user_selection_ = true;
  try {
    search_->SetCurrentDocument(current.row());
  } catch (...) {
    // An engine error reaches the user through the views that show the document.
  }
  user_selection_ = was;
}

void TKELMSearchResults::SaveSelection() {
  saved_selection_.clear();
  if (!selectionModel()) return;
  QModelIndexList rows = selectionModel()->selectedRows();
  // The selection model promises no order. Sorting puts the topmost row first, and
  // RestoreSelection makes the first one current.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows) {
    // Only what the cache holds: the engine's order has already changed.
    TCacheItemPtr item;
    {
      std::lock_guard<std::mutex> hold(cache_mutex_);
      bool found = false;
      const size_t at = cache_.Find(index.row(), found);
      if (found) item = cache_.At(at);
    }
    if (!item) continue;
    std::lock_guard<std::mutex> fill(item->fill);
    // An unfilled item has no document number yet, so its row drops out of the selection.
    if (item->filled) saved_selection_.push_back(item->document);
  }
}

void TKELMSearchResults::RestoreSelection() {
  if (!search_) return;
  BeginPaintSuspend();
  // The current row set below must not reach the search as the user's choice.
  own_selection_ = true;
  clearSelection();
  bool first = true;
  for (int32_t document : saved_selection_) {
    int row = -1;
    try {
      row = search_->engine().PositionOfDocument(document);
    } catch (...) {
      row = -1;
    }
    if (row < 0 || row >= row_count_) {
      // Cleared for a missing document too: if the topmost one is gone, the list neither scrolls
      // nor takes some later document as current.
      first = false;
      continue;
    }
    const QModelIndex index = model_.index(row, 0);
    // Each selection also runs the handler connected in the constructor, which reads the row into
    // the cache and so prepares it for the next re-sort.
    selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (first) {
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      scrollTo(index);
    }
    first = false;
  }
  own_selection_ = false;
  EndPaintSuspend();
}

void TKELMSearchResults::SelectDocuments(const std::vector<int32_t>& documents) {
  // Replaces the selection saved for a re-sort; the numbers are document numbers, not rows.
  saved_selection_ = documents;
  RestoreSelection();
}

void TKELMSearchResults::SelectAllRows() {
  if (selectionMode() == QAbstractItemView::ExtendedSelection || selectionMode() == QAbstractItemView::MultiSelection)
    selectAll();
}

// ---- Columns ---------------------------------------------------------------

QString TKELMSearchResults::ColumnCaption(TKELMSearchColumnType type) const {
  std::string caption = ColumnInfo(type).caption;
  if (search_ && search_->on_get_column_name) search_->on_get_column_name(*search_, type, caption);
  return QString::fromStdString(caption);
}

bool TKELMSearchResults::ColumnEnabled(TKELMSearchColumnType type) const {
  bool enabled = true;
  if (search_ && search_->on_enable_column) search_->on_enable_column(*search_, type, ColumnInfo(type).caption, enabled);
  return enabled;
}

TKELMSearchResultColumn TKELMSearchResults::NewColumn(TKELMSearchColumnType type) const {
  TKELMSearchResultColumn c;
  c.ColumnType = type;
  c.Caption = ColumnCaption(type);
  c.Width = ColumnInfo(type).width;
  c.Alignment = ColumnInfo(type).alignment;
  return c;
}

void TKELMSearchResults::DefaultColumns() {
  // The bracket turns the clearing and the additions into one rebuild, also when OnResetColumns
  // does the adding.
  columns_.BeginUpdate();
  columns_.Clear();
  if (OnResetColumns) {
    OnResetColumns(*this);
  } else {
    for (TKELMSearchColumnType type : DefaultColumnSet())
      if (ColumnEnabled(type)) columns_.Add(NewColumn(type));
  }
  columns_.EndUpdate();
}

void TKELMSearchResults::ColumnsChanged() {
  // A change made during a rebuild must not start another one inside it.
  if (!rebuilding_) RebuildListColumns(true);
}

void TKELMSearchResults::RebuildListColumns(bool) {
  rebuilding_ = true;
  BeginPaintSuspend();
  StopLoader();
  // Taken before the reset, to be compared with the new column count further down.
  const int sort_column = SortColumn();
  model_.Reset([&] {
    // Cached texts are stored by column position, so the type list and the cache have to change
    // under one lock.
    std::lock_guard<std::mutex> hold(cache_mutex_);
    fill_types_.clear();
    for (const auto& c : columns_.Items()) fill_types_.push_back(c.ColumnType);
    cache_.Clear();
    last_item_.reset();
  });
  // The header shows the collection's order again.
  for (int i = 0; i < columns_.Count(); ++i) {
    // Works from left to right, so the sections already placed stay put. Afterwards logical index,
    // position on screen and index in the collection are equal.
    const int visual = header()->visualIndex(i);
    if (visual != i) header()->moveSection(visual, i);
  }
  {
    const QSignalBlocker block(header());
    for (int i = 0; i < columns_.Count(); ++i) header()->resizeSection(i, columns_.Item(i).Width);
  }
  // With the sort on column 5 and only four columns left, the mark is removed and the direction is
  // kept.
  if (sort_column >= columns_.Count()) TCustomListViewEx::ColumnSortClick(-1, SortDirection(), true);
  UpdateSortArrow(false);
  EndPaintSuspend();
  rebuilding_ = false;
  // The loader was stopped and the cache emptied above, so an active search's results are
  // announced again to refill the list. For an inactive search the second call only marks the sort
  // column. Both come after rebuilding_ is cleared and painting has resumed.
  if (search_) {
    if (search_->Active()) SearchNotify(*search_, kNotifyNewResults);
    SearchNotify(*search_, kNotifyResorted);
  }
}

int TKELMSearchResults::ColumnAtPosition(int position) const {
  const int logical = header()->logicalIndex(position);
  // Without such a section the position itself is returned, so callers still have to check the
  // range.
  return logical >= 0 ? logical : position;
}

void TKELMSearchResults::SetColumnSorted(int i, bool sorted) {
  if (sorted) SetSortColumn(i);
}

void TKELMSearchResults::ColumnSortClick(int column, int direction, bool handled) {
  if (column < 0 || column >= columns_.Count() || !search_) {
    TCustomListViewEx::ColumnSortClick(column, direction, true);
    return;
  }
  // SortByCode can notify this list before it returns; the flag keeps that notification from
  // moving the mark to another column.
  header_sort_ = true;
  try {
    const int code = ColumnInfo(columns_.Item(column).ColumnType).sort_code;
    // Direction 1 is sent as a negative code, so sort code 4 becomes -4. With handled set only the
    // mark moves, and a code of -1 means that the column cannot be sorted.
    if (!handled && code >= 0 && search_->Active()) search_->SortByCode(direction == 1 ? -code : code);
  } catch (...) {
    // Left set, the flag would keep later notifications from marking their sort column.
    header_sort_ = false;
    throw;
  }
  // Runs after the engine has sorted, so a sort that throws leaves the old mark in place.
  TCustomListViewEx::ColumnSortClick(column, direction, true);
  header_sort_ = false;
}

void TKELMSearchResults::ColumnsResized() {
  BeginPaintSuspend();
  for (int visual = 0; visual < columns_.Count(); ++visual) {
    const int logical = header()->logicalIndex(visual);
    if (logical >= 0) columns_.StoreWidth(visual, header()->sectionSize(logical));
  }
  EndPaintSuspend();
}

void TKELMSearchResults::ColumnWidthChanged(int index, int width) {
  if (rebuilding_ || index < 0 || index >= columns_.Count()) return;
  // Stored without calling the handler: a rebuild here would empty the cache at each step of a
  // resize.
  columns_.StoreWidth(index, width);
}

void TKELMSearchResults::ColumnDragged(int, int) {
  // The collection follows the header once the drag has ended.
  if (!rebuilding_) QMetaObject::invokeMethod(this, [this] { ColumnsReordered(); }, Qt::QueuedConnection);
}

void TKELMSearchResults::ColumnsReordered() {
  std::vector<TKELMSearchResultColumn> ordered;
  for (int visual = 0; visual < columns_.Count(); ++visual) {
    const int logical = header()->logicalIndex(visual);
    // Gives up before anything has changed if the header and the collection do not match.
    if (logical < 0 || logical >= columns_.Count()) return;
    ordered.push_back(columns_.Item(logical));
  }
  const int sort_logical = SortColumn();
  // The sort mark has to follow its column: with A B C sorted by A and A dragged to the end, the
  // order becomes B C A and the mark goes from 0 to 2.
  const int sort_visual = sort_logical >= 0 ? header()->visualIndex(sort_logical) : -1;
  columns_.BeginUpdate();
  columns_.Clear();
  for (const auto& c : ordered) columns_.Add(c);
  // Placed inside the bracket because the rebuild that EndUpdate starts reads the sort column.
  TCustomListViewEx::ColumnSortClick(sort_visual, SortDirection(), true);
  columns_.EndUpdate();
}

void TKELMSearchResults::ApplyLayout(const TColumnLayout& layout, bool rename) {
  columns_.BeginUpdate();
  columns_.Clear();
  for (TKELMSearchResultColumn c : layout.columns) {
    if (rename) c.Caption = ColumnCaption(c.ColumnType);
    columns_.Add(c);
  }
  columns_.EndUpdate();
  if (layout.has_color) SetRelevanceColor(ColorFromBgr(layout.relevance_color));
  // Comes after the rebuild, which marks a column by the engine's present sort code and would
  // otherwise replace the layout's choice.
  if (layout.sort_column >= 0) ColumnSortClick(layout.sort_column, layout.sort_direction, false);
}

QByteArray TKELMSearchResults::SaveColumns() const {
  TColumnLayout layout;
  for (int visual = 0; visual < columns_.Count(); ++visual) {
    const int i = ColumnAtPosition(visual);
    if (i < 0 || i >= columns_.Count()) continue;
    // The record lists columns in display order, so the sort column is noted by its position on
    // screen.
    if (i == SortColumn()) layout.sort_column = visual;
    layout.columns.push_back(columns_.Item(i));
  }
  layout.sort_direction = SortDirection();
  layout.relevance_color = ColorToBgr(relevance_color_);
  return WriteColumnLayout(layout);
}

bool TKELMSearchResults::LoadColumns(const QByteArray& bytes, bool rename) {
  TColumnLayout layout;
  // Serves as the fallback when the record gives no direction for its sort column.
  layout.sort_direction = SortDirection();
  if (!ReadColumnLayout(bytes, layout)) return false;
  ApplyLayout(layout, rename);
  return true;
}

bool TKELMSearchResults::LoadColumnsFromRegistry(plat::RegRoot root, const std::string& key,
                                                 const std::string& value, bool rename) {
  plat::RegKey reg;
  if (reg.Open(root, key, plat::kRegRead) != 0) return false;
  std::string bytes;
  if (!reg.ReadBinary(value, &bytes)) return false;
  return LoadColumns(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), rename);
}

bool TKELMSearchResults::SaveColumnsToRegistry(plat::RegRoot root, const std::string& key,
                                               const std::string& value) const {
  plat::RegKey reg;
  if (reg.Create(root, key) != 0) return false;
  const QByteArray bytes = SaveColumns();
  return reg.WriteBinary(value, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) == 0;
}

// ---- Header menu and the column dialog ---------------------------------------------------------------

void TKELMSearchResults::BuildHeaderMenu(QMenu& menu) {
  // One flag per type, so a default column already shown gets no second, unchecked entry. A column
  // outside the default set can be removed here but is added through "More...".
  std::vector<bool> shown(kColumnTypeCount, false);
  for (const auto& c : columns_.Items()) {
    shown[c.ColumnType] = true;
    if (!ColumnEnabled(c.ColumnType)) continue;
    QAction* a = menu.addAction(c.Caption);
    a->setCheckable(true);
    a->setChecked(true);
    a->setData(static_cast<int>(c.ColumnType));
  }
  for (TKELMSearchColumnType type : DefaultColumnSet()) {
    if (shown[type] || !ColumnEnabled(type)) continue;
    QAction* a = menu.addAction(ColumnCaption(type));
    a->setData(static_cast<int>(type));
  }
  menu.addSeparator();
  menu.addAction("More...")->setData(kMoreTag);
}

void TKELMSearchResults::ColRightClick(int, QPoint global) {
  QMenu menu(this);
  BuildHeaderMenu(menu);
  // No combo box is passed, so the menu keeps its normal keys.
  QAction* chosen = ShowXPPopupMenu(menu, global);
  ApplyHeaderChoice(chosen ? chosen->data().toInt() : 0);
}

void TKELMSearchResults::ApplyHeaderChoice(int tag) {
  if (tag == kMoreTag) {
    CustomizeColumns();
    return;
  }
  // Tag 0 is also "nothing chosen": the title's entry does nothing.
  if (tag <= 0 || tag >= kColumnTypeCount) return;
  const auto type = static_cast<TKELMSearchColumnType>(tag);
  BeginPaintSuspend();
  columns_.BeginUpdate();
  bool removed = false;
  // The entry works as a switch: the first column of this type is removed, or, if there is none, a
  // new one goes to the end with its default width and caption.
  for (int i = 0; i < columns_.Count(); ++i)
    if (columns_.Item(i).ColumnType == type) {
      columns_.Remove(i);
      removed = true;
      break;
    }
  if (!removed) columns_.Add(NewColumn(type));
  // Ends the bracket while painting is still suspended, so the rebuild shows as one repaint.
  columns_.EndUpdate();
  EndPaintSuspend();
}

void TKELMSearchResults::FillColumnDialog(TFrmColumns& dialog) {
  dialog.SetRelevanceColor(relevance_color_);
  for (int visual = 0; visual < columns_.Count(); ++visual) {
    const int i = ColumnAtPosition(visual);
    if (i < 0 || i >= columns_.Count()) continue;
    const auto& c = columns_.Item(i);
    dialog.AddColumn(c.Caption, true, c.Width, c.ColumnType);
  }
  for (int t = 0; t < scOwnerData; ++t) {
    const auto type = static_cast<TKELMSearchColumnType>(t);
    if (ColumnEnabled(type)) dialog.AddColumn(ColumnCaption(type), false, ColumnInfo(type).width, type);
  }
}

void TKELMSearchResults::ApplyColumnDialog(TFrmColumns& dialog, int result) {
  if (result == kColumnsOK) {
    BeginPaintSuspend();
    columns_.BeginUpdate();
    columns_.Clear();
    for (uint32_t packed : dialog.GetCheckedColumns()) {
      // The type is in the low 16 bits and the width in the high 16: 0x00960001 is scPath, 150
      // pixels wide.
      const int t = static_cast<int>(packed & 0xFFFF);
      if (t < 0 || t >= kColumnTypeCount) continue;
      // Starts from the defaults, so a caption or alignment changed earlier is replaced; only the
      // width comes from the dialog.
      TKELMSearchResultColumn c = NewColumn(static_cast<TKELMSearchColumnType>(t));
      c.Width = static_cast<int>(packed >> 16);
      columns_.Add(c);
    }
    columns_.EndUpdate();
    SetRelevanceColor(dialog.GetRelevanceColor());
    EndPaintSuspend();
  } else if (result == kColumnsDefault) {
    DefaultColumns();
  }
}

void TKELMSearchResults::CustomizeColumns() {
  TFrmColumns dialog(this);
  FillColumnDialog(dialog);
  ApplyColumnDialog(dialog, dialog.exec());
}

// ---- Keys and mouse ---------------------------------------------------------------

void TKELMSearchResults::mousePressEvent(QMouseEvent* event) {
  const bool was = user_selection_;
  // While this is set, a current-document notification leaves the selection as the click made it,
  // which Ctrl and Shift clicks depend on.
  user_selection_ = true;
  TCustomListViewEx::mousePressEvent(event);
  user_selection_ = was;
}

void TKELMSearchResults::keyPressEvent(QKeyEvent* event) {
  const bool was = user_selection_;
  user_selection_ = true;
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (key == Qt::Key_C && (mods & Qt::ControlModifier)) {
    if (OnCopyToClipboard) OnCopyToClipboard(*this);
    event->accept();
    user_selection_ = was;
    return;
  }
  // Pressing Shift on a single selected row fixes the start of the range that the arrow and page
  // keys then extend.
  if (key == Qt::Key_Shift && selectionModel()->selectedRows().size() == 1)
    anchor_row_ = currentIndex().isValid() ? currentIndex().row() : 0;
  if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) &&
      row_count_ > 0) {
    const QModelIndex top_index = indexAt(QPoint(1, 1));
    const int top = top_index.isValid() ? top_index.row() : 0;
    // The size hint can be negative when there is nothing to measure; the lower limit keeps the
    // division below valid.
    const int row_height = std::max(1, sizeHintForRow(0));
    const int per = std::max(1, viewport()->height() / row_height);
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    int target = current;
    switch (key) {
      // Goes to the top visible row first, then back a page that shares one row. With top 40 and
      // 20 rows per page, row 45 goes to 40, and 40 goes to 21.
      case Qt::Key_PageUp: target = current != top ? top : top - per + 1; break;
      // The mirror image: with the same numbers row 45 goes to 59, the last visible row, and 59
      // goes to 78.
      case Qt::Key_PageDown: target = current >= top + per - 1 ? top + 2 * per - 2 : top + per - 1; break;
      case Qt::Key_Up: target = current - 1; break;
      default: target = current + 1; break;
    }
    target = Clamp(target, 0, row_count_ - 1);
    // Besides saving repaints, this keeps the notification that follows a new current row from
    // setting the row itself.
    BeginPaintSuspend();
    const QModelIndex index = model_.index(target, 0);
    if (mods & Qt::ShiftModifier) {
      // The range runs from the anchor in either direction: anchor 5 and target 3 select rows 3 to
      // 5. The anchor stays put, so moving back shrinks the range.
      QItemSelection range(model_.index(std::min(anchor_row_, target), 0),
                           model_.index(std::max(anchor_row_, target), model_.columnCount() - 1));
      selectionModel()->select(range, QItemSelectionModel::ClearAndSelect);
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if (mods & Qt::ControlModifier) {
      // Ctrl moves only the current row, and the selected rows stay as they are.
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      anchor_row_ = target;
    }
    scrollTo(index);
    EndPaintSuspend();
    event->accept();
    user_selection_ = was;
    return;
  }
  TCustomListViewEx::keyPressEvent(event);
  user_selection_ = was;
}

}  // namespace kelm
