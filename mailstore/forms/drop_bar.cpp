/*
 * Shows the small desktop bar and turns dropped material, chosen files and typed notes into
 * filings in a store. All three ways in put their material into pending_, and MyCatMenuHandler
 * passes it to a DropholdFiler once a target store is known. The constructor only builds the
 * widgets and publishes the window; AfterCreate must follow to read the store list, open the
 * engine and fill the menus. Two flags record how far that came, and the destructor goes by them.
 * Root, stores and placement are shared through the process-wide DropState.
 */
#include "mailstore/forms/drop_bar.h"

#include <errno.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstring>

#include "mailstore/forms/about_box.h"
#include "mailstore/forms/stores/config_window.h"
#include "mailstore/forms/controls/done_notice.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/stores/outside_tools.h"
#include "mailstore/forms/overwrite_form.h"
#include "mailstore/forms/stores/profile_window.h"
#include "mailstore/forms/controls/win1252_text.h"
#include "platform/win/message_box.h"
#include "platform/win/window.h"

namespace kelm::forms {
namespace {

// The last frame of the animation. The timer ticks on after it without effect until StopAnimation.
constexpr int kFrames = 5;
constexpr char kNoteLabel[] = "Text Note:";

// The bar takes no messages from other processes; its window is there to be
// found.
plat::LRESULT NoMessages(void*, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM) { return 0; }

// Searches depth first, an item before its sub-stores, and gives null when no item has the tag.
// The pointer leads into the tree, so it is good only until BuildStoreMenus replaces that.
const TStoreMenuItem* FindItem(const std::vector<TStoreMenuItem>& tree, int tag) {
  for (const TStoreMenuItem& item : tree) {
    if (item.tag == tag) return &item;
    if (const TStoreMenuItem* found = FindItem(item.children, tag)) return found;
  }
  return nullptr;
}

// A store whose item holds sub-stores is no target.
bool IsTarget(const std::vector<TStoreMenuItem>& tree, int tag) {
  const TStoreMenuItem* item = FindItem(tree, tag);
  return item && item->children.empty();
}

// The tools get the root in the system's own path form, not in the Windows form kept in DropState.
QString NativeRoot() {
  const std::string& root = DropState().root;
  return QString::fromUtf8(NativeFormOf(root).c_str());
}

}  // namespace

// The class narrows the search and the caption decides. A bar of this process is found as well,
// once Publish has run.
bool BarWindowExists() {
  for (const plat::RemoteWindow& w : plat::FindRemoteWindows("", kBarWindowClass))
    if (w.caption == kBarCaption) return true;
  return false;
}

// Two of the hooks keep owner as a bare pointer, so they must not be called after it is gone.
TFilerHooks DefaultFilerHooks(QWidget* owner) {
  TFilerHooks h;
  h.ask_profile = [](int store, std::string* profile) {
    // The dialog fills a buffer of fixed size. strnlen stops at its end, so a profile that fills
    // it without a terminator is still read within bounds.
    std::vector<char> buffer(kProfileBufferSize, '\0');
    if (!ShowProfileDialog(store, buffer.data(), buffer.size())) return false;
    profile->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return true;
  };
  h.ask_overwrite = [owner](const TOverwriteQuestion& q) { return AskOverwrite(owner, q); };
  h.message = [](const std::string& text, unsigned icon) { StoreMessage(text, kBarCaption, plat::MB_OK | icon); };
  h.done_notice = [owner] { return ShowDoneDialog(owner); };
  h.can_index = [](const std::string& path) { return CanIndexFile(path); };
  // Qt stacks override cursors, so each call with true needs one with false, or the wait cursor
  // stays.
  h.busy = [](bool busy) {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
  return h;
}

QPixmap BarIcon(int frame) {
  QPixmap pic(kBarIconSize, kBarIconSize);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  // The hold: an open tray.
  QPainterPath tray;
  tray.moveTo(3, 18);
  tray.lineTo(29, 18);
  tray.lineTo(26, 30);
  tray.lineTo(6, 30);
  tray.closeSubpath();
  p.setPen(QPen(QColor(90, 60, 10), 1));
  p.setBrush(QColor(240, 190, 60));
  // A sheet resting in the tray, or falling into it frame by frame.
  const int sheet_top = frame == 0 ? 6 : -14 + 4 * frame;
  // Frames 1 to 5 put the sheet's top at -10, -6, -2, 2 and 6. The last is the resting place, so
  // frame 5 differs from frame 0 only by the arrow.
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(40, 60, 110), 1));
  p.drawRect(10, sheet_top, 12, 15);
  for (int y = sheet_top + 4; y < sheet_top + 13; y += 3) p.drawLine(12, y, 20, y);
  p.setPen(QPen(QColor(90, 60, 10), 1));
  p.setBrush(QColor(240, 190, 60));
  // The tray is painted after the sheet to hide its lower edge: at rest the sheet reaches down to
  // 21, while the tray begins at 18.
  p.drawPath(tray);
  if (frame > 0) {
    p.setPen(QPen(QColor(30, 120, 30), 2));
    p.drawLine(27, 3, 27, 11);
    p.drawLine(24, 8, 27, 11);
    p.drawLine(30, 8, 27, 11);
  }
  return pic;
}

// The axes are tested apart and strictly: with a threshold of 3 a shift of (3, -3) is still a
// press, one of (4, 0) a drag.
bool MovedPastDragThreshold(const QPoint& pressed, const QPoint& now) {
  return std::abs(now.x() - pressed.x()) > kDragThreshold || std::abs(now.y() - pressed.y()) > kDragThreshold;
}

TCatMainForm::TCatMainForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(kBarCaption);
  setObjectName(kBarWindowClass);
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(58, 110, 165));  // the desktop's colour
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  Image1 = new QLabel(this);
  Image1->setPixmap(BarIcon(0));
  Image1->setFixedSize(kBarIconSize, kBarIconSize);
  Image1->setToolTip(kBarCaption);
  Label1 = new QLabel(kDropholdTitle, this);
  Label1->setAlignment(Qt::AlignCenter);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kAnimationMs);
  connect(Timer1, &QTimer::timeout, this, &TCatMainForm::Timer1Timer);

  CatPop = new QMenu(this);
  PopupMenu1 = new QMenu(this);
  // Both sub-menus stay empty until BuildStoreMenus fills them.
  import_menu_ = new QMenu("&Import...", PopupMenu1);
  note_menu_ = new QMenu("Create &Note...", PopupMenu1);
  Import1 = PopupMenu1->addMenu(import_menu_);
  Import1->setShortcut(QKeySequence("Ctrl+I"));
  CreateNote1 = PopupMenu1->addMenu(note_menu_);
  CreateNote1->setShortcut(QKeySequence("Ctrl+N"));
  PopupMenu1->addSeparator();
  Configure1 = PopupMenu1->addAction("&Configure...", this, &TCatMainForm::Configure1Click);
  Configure1->setShortcut(QKeySequence("Ctrl+C"));
  Stayontop1 = PopupMenu1->addAction("&Stay on top", this, &TCatMainForm::Stayontop1Click);
  Stayontop1->setCheckable(true);
  // Matches the window flag set above until AfterCreate reads the stored choice.
  Stayontop1->setChecked(true);
  PopupMenu1->addSeparator();
  UpdateIndex1 = PopupMenu1->addAction("Update Index...", this, &TCatMainForm::UpdateIndex1Click);
  UpdateIndex1->setShortcut(QKeySequence("Ctrl+U"));
  Query1 = PopupMenu1->addAction("Query...", this, &TCatMainForm::Query1Click);
  Query1->setShortcut(QKeySequence("Ctrl+Q"));
  PopupMenu1->addSeparator();
  About1 = PopupMenu1->addAction("About...", this, &TCatMainForm::About1Click);
  Exit1 = PopupMenu1->addAction("Exit", this, &TCatMainForm::Exit1Click);
  Exit1->setShortcut(QKeySequence("Ctrl+X"));
  // The shortcuts work on the bar itself too.
  for (QAction* a : {Configure1, UpdateIndex1, Query1, Exit1}) addAction(a);

  // The icon sits centred above its caption; the bar is just as large.
  QFont font = QGuiApplication::font();
  Label1->setFont(font);
  Label1->adjustSize();
  // A caption 100 pixels wide gives a bar of 108 with the icon at (108 - 32) / 2 = 38. A caption
  // narrower than the icon still gets the icon's width.
  const int label_width = std::max(Label1->width() + 8, kBarIconSize);
  const int label_height = Label1->height() + 2;
  Label1->setGeometry(0, kBarIconSize, label_width, label_height);
  Image1->move((label_width - kBarIconSize) / 2, 0);
  setFixedSize(label_width, kBarIconSize + label_height);
  // From here on BarWindowExists finds this bar, even before AfterCreate has run.
  Publish();
}

// A bar whose engine did not open still writes its store list; one on which AfterCreate never ran
// writes nothing and leaves the list file alone.
TCatMainForm::~TCatMainForm() {
  if (set_up_) {
    // Drops are turned off before the engine they would be filed through is closed.
    setAcceptDrops(false);
    CloseStoreEngine();
  }
  if (created_) {
    // WriteStoreList takes no arguments, so the place and the check have to be in the state before
    // it runs.
    TDropState& state = DropState();
    state.left = x();
    state.top = y();
    state.stay_on_top = Stayontop1->isChecked();
    WriteStoreList();
  }
  plat::DestroyWindow(hwnd_);
  publisher_.Withdraw();
}

void TCatMainForm::Publish() {
  hwnd_ = plat::CreateWindow(&NoMessages, this);
  publisher_.Publish(hwnd_, program_invocation_short_name, kBarWindowClass, kBarCaption, {});
}

bool TCatMainForm::AfterCreate() {
  // Set before anything can fail, so that the destructor writes the list back after an early
  // return too.
  created_ = true;
  pending_ = {};
  TDropState& state = DropState();
  // The sizes of screen and bar go into the state before ReadStoreList, so that they are there for
  // it; the place is taken from the state only afterwards. Without a primary screen the former
  // screen size stays.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    state.screen_width = screen->geometry().width();
    state.screen_height = screen->geometry().height();
  }
  state.bar_width = width();
  state.bar_height = height();
  ReadStoreList();
  move(state.left, state.top);
  Stayontop1->setChecked(state.stay_on_top);
  if (state.root.empty() || !OpenStoreEngine()) return false;
  BuildStoreMenus();
  setAcceptDrops(true);
  // The constructor switched the flag on; this carries the stored choice over to the window.
  ApplyStayOnTop();
  // Only the icon and its caption are seen and take the mouse.
  const int ix = Image1->x(), iw = kBarIconSize, ly = Label1->y();
  const int lw = Label1->width(), lb = Label1->y() + Label1->height();
  // The outline is an upside-down T: with the icon at 38 and a caption 108 wide, x runs from 38 to
  // 70 down to the caption and from 0 to 108 beside it.
  const QPolygon shape({QPoint(ix, 0), QPoint(ix, ly), QPoint(0, ly), QPoint(0, lb), QPoint(lw, lb),
                        QPoint(lw, ly), QPoint(ix + iw, ly), QPoint(ix + iw, 0), QPoint(ix, 0)});
  setMask(QRegion(shape, Qt::WindingFill));
  set_up_ = true;
  return true;
}

// Must run after every change of the stores, as the tags in the menus are store numbers. Levels 1,
// 2, 2, 1 give two top items with tags 1 and 4, the first holding 2 and 3.
void TCatMainForm::BuildStoreMenus() {
  std::vector<std::pair<std::string, int>> stores;
  for (const TStore& s : DropState().stores) stores.emplace_back(s.Name, s.Level);
  tree_ = BuildStoreMenuTree(stores);
  FillStoreMenu(CatPop, tree_, [this](int tag) { MyCatMenuHandler(tag); });
  FillStoreMenu(import_menu_, tree_, [this](int tag) { MyImportMenuHandler(tag); });
  FillStoreMenu(note_menu_, tree_, [this](int tag) { MyNoteMenuHandler(tag); });
}

void TCatMainForm::ApplyStayOnTop() {
  const bool on = Stayontop1->isChecked();
  // The native window takes the hint as it is: recreating it would hide the
  // bar and end its modal run. Size and place stay.
  if (QWindow* w = windowHandle())
    w->setFlag(Qt::WindowStaysOnTopHint, on);
  else
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

// ask_profile decides for the whole set: when it is there, hooks_ is used as it stands, even if
// other hooks in it are empty; otherwise the real dialogs are.
void TCatMainForm::FileInto(int store, const TDropMaterial& material) {
  DropholdFiler filer(hooks_.ask_profile ? hooks_ : DefaultFilerHooks(this));
  filer.File(store, material);
}

// The material stays pending after the filing, whatever its outcome, so it can go to a further
// store until new material replaces it.
void TCatMainForm::MyCatMenuHandler(int store) {
  if (!IsTarget(tree_, store) || pending_.kind == TMaterialKind::kNone) return;
  FileInto(store, pending_);
}

void TCatMainForm::MyImportMenuHandler(int store) {
  // Tested before the dialog opens, so that nobody chooses files for a store that cannot take
  // them.
  if (!IsTarget(tree_, store)) return;
  const QStringList chosen = choose_files_for_tests
                                 ? choose_files_for_tests()
                                 : QFileDialog::getOpenFileNames(this, "Import Files to Knowledge Drophold",
                                                                 QString(), "All files (*)");
  // Cancel leaves the former material pending.
  if (chosen.isEmpty()) return;
  pending_ = {TMaterialKind::kFiles, {}, {}};
  // The filer gets Windows paths: "/tmp/x y.doc" is kept as "C:\tmp\x y.doc".
  for (const QString& f : chosen) pending_.files.push_back(WinFormOf(f.toUtf8().toStdString()));
  MyCatMenuHandler(store);
}

// Files a text material that is itself empty; what the user types comes in through a mandatory
// field of the profile window.
void TCatMainForm::MyNoteMenuHandler(int store) {
  if (!IsTarget(tree_, store) || !StoreAt(store)) return;
  pending_ = {TMaterialKind::kText, {}, {}};
  // The note is one more field of the store for this filing only.
  TFieldSpec note;
  note.label = kNoteLabel;
  note.kind = 'L';
  note.mandatory = true;
  StoreAt(store)->Fields.push_back(EncodeFieldSpec(note));
  // The filing runs dialogs, so the store is looked up again afterwards, and the field is removed
  // only if the count is as it was. A store with two fields has three during the filing and two
  // after it.
  const size_t fields = StoreAt(store)->Fields.size();
  MyCatMenuHandler(store);
  if (TStore* s = StoreAt(store); s && s->Fields.size() == fields) s->Fields.pop_back();
}

// The rebuild comes after the window, which may have changed the stores. Without a window only the
// rebuild is done.
void TCatMainForm::Configure1Click() {
  if (config_window_) ShowConfigWindow(config_window_);
  BuildStoreMenus();
}

void TCatMainForm::Stayontop1Click() {
  // The action has toggled its check already.
  ApplyStayOnTop();
}

// The root is handed over as an argument of its own (it may hold blanks),
// never through a command line that a shell would split.
void TCatMainForm::UpdateIndex1Click() {
  StartOutsideTool(DropState().home, kUpdateTool, {"/U", "/D=" + NativeRoot()});
}

// The query program is reached without a conversation between programs:
// there is no such service here, so it starts with the root as its
// argument; when it is missing nothing happens.
void TCatMainForm::Query1Click() { StartOutsideTool(DropState().home, kQueryTool, {NativeRoot()}); }

std::string TCatMainForm::AboutText() const {
  const TInstanceInfo& info = DropState().info;
  // The version may fill its array without a terminator, so the length is bounded by the array's
  // size.
  const std::string engine(info.version, strnlen(info.version, sizeof info.version));
  // Appended: gcc 12 warns falsely (array-bounds) of literals added to a temporary.
  std::string text = "Drophold version: ";
  return text.append(kDropholdVersion).append("\rDLL version: ").append(engine).append("\r");
}

void TCatMainForm::About1Click() {
  TcatAbout1 box(this, AboutText());
  RunModal(&box);
}

// Ends the bar's exec; IKW then destroys the bar, and the destructor writes the place and the
// store list.
void TCatMainForm::Exit1Click() { reject(); }

// popup does not wait for a choice, which arrives later through MyCatMenuHandler; until then
// pending_ holds the material. An empty material returns first and so replaces nothing.
void TCatMainForm::TakeDrop(const TDropMaterial& material) {
  if (material.kind == TMaterialKind::kNone) return;
  pending_ = material;
  ShowStorePopup(QCursor::pos());
}

void TCatMainForm::ShowStorePopup(const QPoint& global) { CatPop->popup(global); }

void TCatMainForm::Timer1Timer() {
  if (frame_ < kFrames) ShowFrame(frame_ + 1);
}

void TCatMainForm::ShowFrame(int frame) {
  frame_ = frame;
  Image1->setPixmap(BarIcon(frame));
}

void TCatMainForm::StopAnimation() {
  Timer1->stop();
  ShowFrame(0);
}

void TCatMainForm::PopupAt(const QPoint& local) { PopupMenu1->popup(mapToGlobal(local)); }

// A press other than the right button's waits for one of three ends: a move past the threshold, a
// release or Escape. Each clears press_pending_, so only one of them takes effect.
void TCatMainForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    PopupAt(event->position().toPoint());
    return;
  }
  press_pending_ = true;
  // Kept in global coordinates, which stay right when the bar itself moves.
  press_at_ = event->globalPosition().toPoint();
}

void TCatMainForm::mouseMoveEvent(QMouseEvent* event) {
  const QPoint now = event->globalPosition().toPoint();
  if (moving_) {
    move(now - grab_offset_);
    return;
  }
  if (!press_pending_ || !MovedPastDragThreshold(press_at_, now)) return;
  // Cleared before the move starts, so that the release at its end opens no menu.
  press_pending_ = false;
  // Moved as if by its caption: by the window manager, or here without one.
  if (QWindow* w = windowHandle(); w && w->startSystemMove()) return;
  moving_ = true;
  // Keeps the grabbed point under the pointer: a bar at (100, 100) pressed at global (110, 110)
  // has the offset (10, 10), so a pointer at (130, 110) puts it at (120, 100).
  grab_offset_ = press_at_ - pos();
  move(now - grab_offset_);
}

void TCatMainForm::mouseReleaseEvent(QMouseEvent*) {
  moving_ = false;
  if (!press_pending_) return;
  press_pending_ = false;
  // The menu opens where the button went down, even if the pointer has since shifted by a pixel or
  // two.
  PopupAt(mapFromGlobal(press_at_));
}

void TCatMainForm::keyPressEvent(QKeyEvent* event) {
  // Escape before the pointer moved: the press was no drag.
  if (press_pending_ && event->key() == Qt::Key_Escape) {
    press_pending_ = false;
    PopupAt(mapFromGlobal(press_at_));
    return;
  }
  // QDialog would take Escape as reject and so end the bar's run.
  if (event->key() == Qt::Key_Escape) return;  // the bar closes through Exit only
  QDialog::keyPressEvent(event);
}

void TCatMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // The answer is kept for the moves that follow, which then need not examine the data again.
  drag_accepted_ = AcceptedKind(event->mimeData()) != TMaterialKind::kNone;
  if (!drag_accepted_) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  // Copy is set even where the source proposes a move, so that the source does not remove its
  // originals.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  Timer1->start();
}

void TCatMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (!drag_accepted_) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TCatMainForm::dragLeaveEvent(QDragLeaveEvent*) {
  drag_accepted_ = false;
  StopAnimation();
}

void TCatMainForm::dropEvent(QDropEvent* event) {
  StopAnimation();
  drag_accepted_ = false;
  // Taken out of the event now, since the mime data need not outlive the drag. The delayed call
  // owns this copy, and as the bar is its context, it is cancelled if the bar is destroyed first.
  TDropMaterial material = MaterialFromMime(event->mimeData());
  if (material.kind == TMaterialKind::kNone) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The menu runs once the drop has ended, not inside the drag's own loop.
  QTimer::singleShot(0, this, [this, material = std::move(material)] { TakeDrop(material); });
}

}  // namespace kelm::forms
