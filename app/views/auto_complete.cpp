/*
 * Offers completions for a line edit in a floating list that never takes the focus. The completion
 * filters the edit's events: a key press steers an open list, while a key release refills it,
 * since only then does the edit hold the new character. ShowMatches gathers the candidates, sizes
 * and places the list, and keeps the typed text so that Escape can bring it back. While a list is
 * shown it is registered with one program-wide mouse filter, which closes it on a press elsewhere.
 * The combo box copies its items into the completion before each refill.
 */
#include "app/views/auto_complete.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <stdexcept>

namespace kelm {

namespace {

// The style's scroll bar width also sets the size of the grip and the least default row height.
int ScrollExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// Keys whose character (unshifted) refills the list: blank, apostrophe,
// digits, semicolon, letters and square brackets, with their shifted forms.
bool RefillKey(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return true;
  // Qt reports the key after Shift is applied, so on a US layout Shift+1 arrives as Key_Exclam;
  // the shifted signs need entries of their own.
  switch (key) {
    case Qt::Key_Space: case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: case Qt::Key_Semicolon:
    case Qt::Key_Colon: case Qt::Key_BracketLeft: case Qt::Key_BracketRight: case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight: case Qt::Key_Exclam: case Qt::Key_At: case Qt::Key_NumberSign:
    case Qt::Key_Dollar: case Qt::Key_Percent: case Qt::Key_AsciiCircum: case Qt::Key_Ampersand:
    case Qt::Key_Asterisk: case Qt::Key_ParenLeft: case Qt::Key_ParenRight:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- List window ---------------------------------------------------------------

TCustomAutoCompleteWindow::TCustomAutoCompleteWindow(TCustomAutoComplete& owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner), scroll_(new QScrollBar(Qt::Vertical, this)) {
  // The edit must keep the focus while the list is open: its FocusOut hides the list.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->hide();
  // Scrolling moves only the first visible row; the selection stays where it is, even out of view.
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
    top_ = v;
    update();
  });
}

// A list destroyed while shown leaves the hook too.
TCustomAutoCompleteWindow::~TCustomAutoCompleteWindow() { TAutoHook::Instance().Unregister(this); }

// Two pixels go to the border. A height of 131 with rows of 16 gives 129 / 16 = 8 whole rows.
int TCustomAutoCompleteWindow::VisibleRows() const { return std::max(0, (height() - 2) / std::max(1, owner_.ItemHeight)); }

void TCustomAutoCompleteWindow::SetSelected(int row) {
  // Rows outside the list are ignored, so callers may step one past either end and the selection
  // simply stays.
  if (row < 0 || row >= matches_.size()) return;
  selected_ = row;
  const int visible = std::max(1, VisibleRows());
  // Scrolls just far enough: with 8 visible rows and top_ 0, selecting row 10 sets top_ to 3,
  // which shows rows 3 to 10.
  if (row >= top_ + visible)
    top_ = row - visible + 1;
  else if (row < top_)
    top_ = row;
  UpdateScrollBar();
  update();
}

void TCustomAutoCompleteWindow::UpdateScrollBar() {
  const int rows = static_cast<int>(matches_.size()), visible = VisibleRows();
  // setRange may clamp the bar's old value and signal it; unblocked, that would overwrite top_
  // before setValue hands it to the bar.
  const QSignalBlocker block(scroll_);
  if (rows > visible) {
    scroll_->setGeometry(width() - ScrollExtent() - 1, 1, ScrollExtent(), height() - 2 - ScrollExtent());
    // The range is that of the first visible row: 20 matches with 8 visible give 0 to 12.
    scroll_->setRange(0, rows - visible);
    scroll_->setPageStep(std::max(1, visible - 1));
    scroll_->setValue(top_);
    scroll_->show();
  } else {
    // Everything fits, so an offset left from a longer list must go, or the first rows would stay
    // out of reach.
    top_ = 0;
    scroll_->hide();
  }
}

QRect TCustomAutoCompleteWindow::GripRect() const {
  const int w = ScrollExtent() + 1, h = ScrollExtent();
  return grip_top_ ? QRect(width() - w, 0, w, h) : QRect(width() - w, height() - h, w, h);
}

// Turns a point in the window into a match index, or -1 where no row lies. With top_ 3 and rows of
// 16, y 20 gives 3 + 19 / 16 = 4. The test for y >= 1 is needed because -1 / 16 rounds to 0 and
// would count the border as a row.
int TCustomAutoCompleteWindow::RowAt(QPoint p) const {
  const int row = top_ + (p.y() - 1) / std::max(1, owner_.ItemHeight);
  return p.y() >= 1 && row >= 0 && row < matches_.size() ? row : -1;
}

void TCustomAutoCompleteWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Base));
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setFont(owner_.Font);
  const int h = std::max(1, owner_.ItemHeight);
  const int right = scroll_->isVisible() ? scroll_->x() : width() - 1;
  // Starts at the scroll offset and goes on to the bottom border, so a row that fits only in part
  // is still drawn.
  for (int row = top_, y = 1; row < matches_.size() && y < height() - 1; ++row, y += h) {
    const QRect r(1, y, right - 1, h);
    if (row == selected_) {
      p.fillRect(r, pal.color(QPalette::Highlight));
      p.setPen(pal.color(QPalette::HighlightedText));
    } else {
      p.setPen(pal.color(QPalette::Text));
    }
    // Candidates are shown as text.
    p.drawText(r.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, matches_[row]);
  }
  // The size grip: three diagonal strokes toward its corner.
  const QRect g = GripRect();
  p.setPen(pal.color(QPalette::Dark));
  for (int k = 3; k <= 9; k += 3) {
    if (grip_top_)
      p.drawLine(g.right() - k, g.top() + 1, g.right() - 1, g.top() + k);
    else
      p.drawLine(g.right() - k, g.bottom() - 1, g.right() - 1, g.bottom() - k);
  }
}

void TCustomAutoCompleteWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (resizing_) {
    // Measured in screen coordinates from the press and applied to the geometry of that moment:
    // the window changes under the pointer, so local positions would shift with it.
    const QPoint d = event->globalPosition().toPoint() - resize_from_;
    QRect r = resize_start_;
    const int min_h = owner_.ItemHeight + 2;
    // The minimum width was set by ShowMatches to the width it chose, so dragging can widen the
    // list but not make it narrower than that.
    r.setRight(std::max(r.left() + minimumWidth(), r.right() + d.x()));
    if (grip_top_)
      r.setTop(std::min(r.bottom() - min_h, r.top() + d.y()));
    else
      r.setBottom(std::max(r.top() + min_h, r.bottom() + d.y()));
    setGeometry(r);
    return;
  }
  setCursor(GripRect().contains(pos) ? (grip_top_ ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor) : Qt::ArrowCursor);
  // Hovering selects a row without touching the edit's text; only a press does that.
  const int row = RowAt(pos);
  if (row >= 0) SetSelected(row);
}

void TCustomAutoCompleteWindow::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // The grip lies over the row area and is tested first, so a press there starts a resize and
  // chooses nothing.
  if (GripRect().contains(pos)) {
    resizing_ = true;
    resize_from_ = event->globalPosition().toPoint();
    resize_start_ = geometry();
    return;
  }
  const int row = RowAt(pos);
  if (row < 0) return;
  SetSelected(row);
  owner_.Choose(row);
}

void TCustomAutoCompleteWindow::mouseReleaseEvent(QMouseEvent*) {
  if (!resizing_) return;
  resizing_ = false;
  UpdateScrollBar();
}

void TCustomAutoCompleteWindow::wheelEvent(QWheelEvent* event) {
  // A step down from the last row is refused by SetSelected; a step up from row 0, or with no
  // selection, ends at row 0.
  const int step = event->angleDelta().y() > 0 ? -1 : 1;
  SetSelected(std::max(0, selected_ + step));
  event->accept();
}

void TCustomAutoCompleteWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateScrollBar();
}

void TCustomAutoCompleteWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Registration follows visibility, so the program-wide filter is installed only while a list is
  // open.
  TAutoHook::Instance().Register(this);
}

void TCustomAutoCompleteWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  TAutoHook::Instance().Unregister(this);
}

// ---- Mouse hook ---------------------------------------------------------------

TAutoHook& TAutoHook::Instance() {
  // Since it is not deleted, a list destroyed late in the shutdown can still unregister.
  static TAutoHook* hook = new TAutoHook;  // lives as long as the program
  return *hook;
}

void TAutoHook::Register(TCustomAutoCompleteWindow* window) {
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
  // Installed on the application object, the filter sees the events of widgets throughout the
  // program. Without an application there is nothing to install on.
  if (!installed_ && qApp) {
    qApp->installEventFilter(this);
    installed_ = true;
  }
}

void TAutoHook::Unregister(TCustomAutoCompleteWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (windows_.empty() && installed_ && qApp) {
    qApp->removeEventFilter(this);
    installed_ = false;
  }
}

bool TAutoHook::eventFilter(QObject* watched, QEvent* event) {
  // Qt delivers a press to the native window object before the widget; only the widget's turn
  // counts here.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* press = static_cast<QMouseEvent*>(event);
    const Qt::MouseButton b = press->button();
    if (b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton) {
      const QPoint at = press->globalPosition().toPoint();
      // Walks a copy, so the loop does not depend on windows_ staying unchanged.
      for (TCustomAutoCompleteWindow* w : std::vector<TCustomAutoCompleteWindow*>(windows_)) {
        if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(at)) continue;
        // The list hides once this press has been handled.
        QPointer<TCustomAutoCompleteWindow> list(w);
        // The call waits in the event queue, so the list may be destroyed before it runs; the
        // QPointer is null then.
        QMetaObject::invokeMethod(
            w, [list] {
              if (list) list->hide();
            },
            Qt::QueuedConnection);
      }
    }
  }
  // The press is only observed and goes on to its target.
  return false;
}

// ---- Completion ---------------------------------------------------------------

TCustomAutoComplete::TCustomAutoComplete(QObject* parent) : QObject(parent), ItemHeight(ScrollExtent()) {
  Font = QApplication::font();
  // A row must hold a line of text, so the font's height wins where it exceeds the scroll bar
  // extent. This is worked out once: setting Font later leaves ItemHeight as it is.
  ItemHeight = std::max(ItemHeight, QFontMetrics(Font).height());
}

TCustomAutoComplete::~TCustomAutoComplete() {
  // Detaches the filter from the edit, which may outlive this object.
  SetControl(nullptr);
  // The window has no parent widget, so nothing else deletes it, and it holds a reference to this
  // object.
  delete window_;
}

// Replaces the candidates by inserting each at its sorted place: banana, Apricot, apple become
// apple, Apricot, banana.
void TCustomAutoComplete::SetItems(const QStringList& items) {
  items_.clear();
  for (const QString& s : items) {
    auto at = std::lower_bound(items_.begin(), items_.end(), s, [](const QString& a, const QString& b) {
      return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // Of spellings that differ only in case, the first one given stays.
    if (at != items_.end() && QString::compare(*at, s, Qt::CaseInsensitive) == 0) continue;
    items_.insert(at, s);
  }
}

void TCustomAutoComplete::SetControl(QLineEdit* edit) {
  if (control_) control_->removeEventFilter(this);
  control_ = edit;
  if (control_) control_->installEventFilter(this);
}

void TCustomAutoComplete::SetEnabled(bool on) {
  enabled_ = on;
  if (!on) HideWindow();
}

TCustomAutoCompleteWindow& TCustomAutoComplete::EnsureWindow() {
  if (!window_) window_ = new TCustomAutoCompleteWindow(*this);
  return *window_;
}

bool TCustomAutoComplete::ListVisible() const { return window_ && window_->isVisible(); }

void TCustomAutoComplete::HideWindow() {
  if (window_) window_->hide();
}

// Leaves typed_ alone: it still holds the user's own text after the arrow keys have put candidates
// into the edit.
void TCustomAutoComplete::PutText(const QString& text) {
  if (!control_) return;
  // setText notifies the edit's owner (a combo box's edit-text change) as typing would.
  control_->setText(text);
  control_->setCursorPosition(static_cast<int>(text.size()));
  control_->deselect();
}

void TCustomAutoComplete::Choose(int row) {
  if (!window_ || row < 0 || row >= window_->Matches().size()) return;
  PutText(window_->Matches()[row]);
  HideWindow();
}

// Rebuilds the list for the current text and shows it, or hides it when nothing matches. With all
// set, or with an empty edit, every item is taken, except under acProvide, where OnGetMatches
// decides alone.
void TCustomAutoComplete::ShowMatches(bool all) {
  if (!control_) return;
  typed_ = control_->text();
  const QString search = typed_.toUpper();
  const QRect edit(control_->mapToGlobal(QPoint(0, 0)), control_->size());
  // Has to run before items_ is read, because the callback may replace the items.
  if (BeforeShow) BeforeShow();
  TCustomAutoCompleteWindow& list = EnsureWindow();
  list.Matches().clear();
  list.ClearSelection();
  const QFontMetrics fm(Font);
  int widest = 0;
  if (CompareType == acProvide) {
    if (OnGetMatches) OnGetMatches(typed_, list.Matches());
  } else {
    for (const QString& item : items_) {
      bool take = all || search.isEmpty();
      if (!take) {
        const QString upper = item.toUpper();
        switch (CompareType) {
          case acAnyWhere: take = upper.contains(search); break;
          case acStartsWith: take = upper.startsWith(search); break;
          case acCustom:
            // Both strings arrive in upper case, and take is false beforehand, so without a
            // callback nothing matches.
            if (OnCompare) OnCompare(search, upper, take);
            break;
          default: break;
        }
      }
      if (take) list.Matches().push_back(item);
    }
  }
  for (const QString& m : list.Matches()) widest = std::max(widest, fm.horizontalAdvance(m) + 5);
  const int width = widest + ScrollExtent();
  const int rows = static_cast<int>(list.Matches().size());
  if (rows == 0) {
    HideWindow();
    return;
  }
  const int h = std::max(1, ItemHeight);
  const int shown = std::min(DropHeight, rows);
  // The window is reused, so a grip moved to the top by an earlier show must be put back.
  list.SetGripAtTop(false);
  QRect r;
  r.setLeft(edit.left());
  r.setTop(edit.bottom() + 1);
  r.setRight(std::max(r.left() + width, edit.right()));
  // QRect's bottom is inclusive: 8 rows of 16 give a height of 8 * 16 + 3 = 131, from which
  // VisibleRows gets 8 again.
  r.setBottom(r.top() + shown * h + 2);
  // Set before the geometry, since a larger minimum from an earlier, wider list would stretch this
  // one.
  list.setMinimumWidth(r.width());
  const QScreen* screen = control_->screen();
  const QRect desk = screen ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
  if (r.right() > desk.right()) r.moveRight(desk.right());
  // No room below: the list goes above the edit with the same height, and the grip moves to the
  // top, the edge that is free to be dragged.
  if (r.bottom() > desk.bottom()) {
    const int bottom = edit.top() - 3;
    r.setBottom(bottom);
    r.setTop(bottom - shown * h - 2);
    list.SetGripAtTop(true);
  }
  list.setGeometry(r);
  list.show();
  // A refill may keep the window's size, and then no resize event would adapt the bar to the new
  // number of rows.
  list.UpdateScrollBar();
  list.update();
}

// Returns true when the key was used up and must not reach the edit. Ctrl+Down opens the list with
// all items; the movement keys count only while it is open.
bool TCustomAutoComplete::KeyDown(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Down && (event->modifiers() & Qt::ControlModifier)) {
    ShowMatches(true);
    return true;
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      HideWindow();
      // Enter closes the list but still goes on to the edit.
      return false;
    case Qt::Key_Escape: {
      // Read before hiding: Escape is used up only if it closed a list, otherwise others may react
      // to it.
      const bool was = ListVisible();
      if (was) PutText(typed_);
      HideWindow();
      return was;
    }
    default:
      break;
  }
  if (!ListVisible()) return false;
  TCustomAutoCompleteWindow& list = *window_;
  const int rows = static_cast<int>(list.Matches().size());
  const int selected = list.Selected();
  switch (key) {
    // With DropHeight 8, PageUp from row 20 goes to 11 and PageDown from row 5 to 13; both stop at
    // the ends.
    case Qt::Key_PageUp: list.SetSelected(std::max(selected - DropHeight - 1, 0)); break;
    case Qt::Key_PageDown: list.SetSelected(std::min(selected + DropHeight, rows - 1)); break;
    // With nothing selected, Up begins at the last row and Down at the first. At the ends
    // SetSelected refuses the step, so there is no wrap.
    case Qt::Key_Up: list.SetSelected(selected < 0 ? rows - 1 : selected - 1); break;
    case Qt::Key_Down: list.SetSelected(selected < 0 ? 0 : selected + 1); break;
    default: return false;
  }
  if (list.Selected() >= 0) PutText(list.Matches()[list.Selected()]);
  return true;
}

void TCustomAutoComplete::KeyUp(QKeyEvent* event) {
  try {
    const int key = event->key();
    if (event->modifiers() & Qt::ControlModifier) return;
    if (RefillKey(key))
      ShowMatches(false);
    else if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && control_ && !control_->text().isEmpty())
      ShowMatches(false);
  } catch (...) {
    // A failed refill leaves the list as it was.
  }
}

bool TCustomAutoComplete::eventFilter(QObject* watched, QEvent* event) {
  // The edit's parent is accepted too, for a combo box that receives the keys itself. A disabled
  // completion lets everything pass.
  if (!control_ || (watched != control_ && watched != control_->parent()) || !enabled_) return false;
  try {
    switch (event->type()) {
      case QEvent::FocusOut:
        HideWindow();  // the list never takes the focus
        return false;
      case QEvent::KeyPress:
        return KeyDown(static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease:
        KeyUp(static_cast<QKeyEvent*>(event));
        return false;
      case QEvent::Wheel:
        if (ListVisible()) {
          const int step = static_cast<QWheelEvent*>(event)->angleDelta().y();
          window_->SetSelected(step <= 0 ? window_->Selected() + 1 : std::max(0, window_->Selected() - 1));
          // Used up here, so that the combo box behind the edit does not change its current item
          // as well.
          return true;
        }
        return false;
      default:
        return false;
    }
  } catch (const std::exception& e) {
    // Exceptions must not travel through Qt's event dispatch, so they end here as a message and
    // the event is dropped.
    QMessageBox::warning(control_, QString(), QString::fromUtf8(e.what()));
    return true;
  }
}

// ---- Combo box ---------------------------------------------------------------

TAutoCompleteComboBox::TAutoCompleteComboBox(QWidget* parent) : QComboBox(parent), completion_(this) {
  // Must come first, as a combo box has no line edit until it is editable.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Qt's own completer would compete with ours.
  setCompleter(nullptr);
  completion_.SetControl(lineEdit());
  // The keyboard's keys reach the box, which hands them to its edit past the
  // edit's filters: the completion watches the box as well.
  installEventFilter(&completion_);
  completion_.BeforeShow = [this] {
    QStringList items;
    for (int i = 0; i < count(); ++i) items << itemText(i);
    completion_.SetItems(items);
  };
}

void TAutoCompleteComboBox::LoadHistory(plat::RegRoot root, const std::string& key, const std::string& prefix) {
  // Keeps clear and addItem from reporting index and text changes to the box's listeners.
  const QSignalBlocker block(this);
  // Done before the key is opened, so a missing key or count leaves an empty box.
  clear();
  plat::RegKey reg;
  if (reg.Open(root, key, plat::kRegRead) != 0) return;
  uint32_t n = 0;
  if (!reg.ReadDword(prefix + "Count", &n)) return;
  for (uint32_t i = 1; i <= n; ++i) {
    std::string text;
    if (!reg.ReadString(prefix + std::to_string(i), &text)) return;  // what was read so far stays
    addItem(QString::fromStdString(text));
  }
}

void TAutoCompleteComboBox::SaveHistory(plat::RegRoot root, const std::string& key, int most,
                                        const std::string& prefix) const {
  plat::RegKey reg;
  if (reg.Create(root, key) != 0) return;
  int n = count();
  // A limit of zero or less means all items are saved.
  if (most > 0) n = std::min(n, most);
  // The count goes first. Values numbered above it from a longer, earlier history are not removed,
  // but LoadHistory stops at the count.
  if (reg.WriteDword(prefix + "Count", static_cast<uint32_t>(n)) != 0) return;
  for (int i = 0; i < n; ++i) {
    // Kept in a variable because the string_view below points into it.
    const QByteArray text = itemText(i).toUtf8();
    if (reg.WriteString(prefix + std::to_string(i + 1), std::string_view(text.constData(), static_cast<size_t>(text.size()))) != 0)
      return;
  }
}

}  // namespace kelm
