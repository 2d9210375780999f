// The drop bar "KELM Knowledge Drophold": a small borderless window on top of
// the desktop, an icon above a caption. Files and text dropped on it are
// filed into a store chosen from the store menu; its own menu imports files,
// takes typed notes, configures the stores and hands the stores' root index
// to the maker's update and query tools.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "mailstore/forms/stores/drop_material.h"
#include "mailstore/forms/stores/drophold_filer.h"
#include "mailstore/forms/stores/store_menu_tree.h"
#include "platform/ipc/process_windows.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace kelm::forms {

class TConfigWindow;

constexpr char kBarWindowClass[] = "TCatMainForm";
constexpr char kBarCaption[] = "KELM Knowledge Drophold";
constexpr int kBarIconSize = 32;
constexpr int kAnimationMs = 150;
constexpr int kDragThreshold = 3;  // pixels the pointer moves before a press is a drag
constexpr char kDropholdVersion[] = "6.00";

// Whether a bar window exists on the desktop (this process's or another's).
bool BarWindowExists();

// The real hooks of the filing: the profile window, "File Exists", message
// boxes, the done notice, the bar's engine instance and the wait cursor.
TFilerHooks DefaultFilerHooks(QWidget* owner);

// The pictures of the bar: the resting icon and the five frames of the drop
// animation, drawn.
QPixmap BarIcon(int frame);  // 0 resting, 1..5 the frames

// DragDetect's test: the pointer is more than kDragThreshold pixels away from
// where the press was, horizontally or vertically.
bool MovedPastDragThreshold(const QPoint& pressed, const QPoint& now);

class TCatMainForm : public QDialog {
 public:
  explicit TCatMainForm(QWidget* owner = nullptr);
  ~TCatMainForm() override;  // FormDestroy

  // Sets the bar up; false when it closes at once (no root, or no engine).
  bool AfterCreate();
  void BuildStoreMenus();
  void ApplyStayOnTop();

  // The menu commands.
  void MyCatMenuHandler(int store);
  void MyImportMenuHandler(int store);
  void MyNoteMenuHandler(int store);
  void Configure1Click();
  void Stayontop1Click();
  void UpdateIndex1Click();
  void Query1Click();
  void About1Click();
  void Exit1Click();

  // Drops (the drop target's part): the material is taken and the store menu
  // shown at the pointer.
  void TakeDrop(const TDropMaterial& material);
  void ShowStorePopup(const QPoint& global);
  // One tick of the drop animation.
  void Timer1Timer();
  // The picture shown now: 0 resting, 1..5 the frames.
  int Frame() const { return frame_; }

  const TDropMaterial& Pending() const { return pending_; }
  const std::vector<TStoreMenuItem>& StoreTree() const { return tree_; }
  // The text of the About box.
  std::string AboutText() const;
  // Whether other processes find the bar.
  bool Published() const { return publisher_.IsPublished(); }

  // Tests answer in place of the open dialog of Import: the chosen files
  // (native paths), empty for Cancel.
  std::function<QStringList()> choose_files_for_tests;
  // Tests put their own filing hooks in place of the dialogs.
  void SetFilerHooks(TFilerHooks hooks) { hooks_ = std::move(hooks); }
  // The configuration window the bar uses (made by IKW), may be null.
  void SetConfigWindow(TConfigWindow* window) { config_window_ = window; }

  QLabel* Image1;
  QLabel* Label1;
  QMenu* PopupMenu1;
  QMenu* CatPop;
  QTimer* Timer1;
  QAction* Import1;
  QAction* CreateNote1;
  QAction* Configure1;
  QAction* Stayontop1;
  QAction* UpdateIndex1;
  QAction* Query1;
  QAction* About1;
  QAction* Exit1;

 protected:
  void mousePressEvent(QMouseEvent* event) override;  // Image1MouseDown
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ShowFrame(int frame);
  void StopAnimation();
  void PopupAt(const QPoint& local);
  void FileInto(int store, const TDropMaterial& material);
  void Publish();

  TDropMaterial pending_;
  std::vector<TStoreMenuItem> tree_;
  TFilerHooks hooks_;
  TConfigWindow* config_window_ = nullptr;
  QMenu* import_menu_;
  QMenu* note_menu_;
  int frame_ = 0;
  bool drag_accepted_ = false;
  // A left press waits to see whether it becomes a drag (DragDetect).
  bool press_pending_ = false;
  QPoint press_at_;
  bool moving_ = false;  // moved by the bar itself (no window manager to do it)
  QPoint grab_offset_;
  bool created_ = false;  // AfterCreate ran: the store list is written at the end
  bool set_up_ = false;   // and the engine instance was opened
  plat::HWND hwnd_ = 0;
  plat::WindowPublisher publisher_;
};

}  // namespace kelm::forms
