/*
 * Sizes, places and runs message boxes, and words the failures of hand-offs to the desktop.
 * ShowMessageDialog is ShowMessageDialogEx with both coordinates negative. The latter widens the
 * box, adjusts its size and only then places it, because centring works from the size the box has
 * at that moment. HotBarPluginDetected reports through the same path, so it blocks until its box
 * is closed.
 */
#include "app/program/program_dialogs.h"

#include <unistd.h>

#include <QGridLayout>
#include <QGuiApplication>
#include <QSpacerItem>
#include <QScreen>
#include <QWidget>

#include "app/components/kelm_document.h"
#include "app/program/program_help.h"
#include "platform/registry/registry.h"

namespace kelm {

void CenterForm(QWidget* form) {
  QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = form->frameGeometry();
  // On an area of 1920 by 1040 at the origin the centre is (959, 519), so a 200 by 100 frame goes
  // to (859, 469). The last term makes up for any gap between pos() and the frame's corner.
  form->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) + (form->pos() - frame.topLeft()));
}

void WidenForCaption(QMessageBox& box) {
  // A box is as wide as its text; the title bar would cut a longer caption.
  // Room for the caption and the title bar's buttons.
  QFont title = box.font();
  title.setBold(true);
  const int want = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + 160;
  // An empty row spanning the grid's columns forces the width without adding height of its own. A
  // box whose layout is not a grid keeps its width.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(want, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

QMessageBox::StandardButton ShowMessageDialogEx(const std::string& text, QMessageBox::Icon type,
                                                QMessageBox::StandardButtons buttons, QWidget* owner, int top,
                                                int left) {
  QMessageBox box(type, QGuiApplication::applicationDisplayName(), QString::fromStdString(text), buttons, owner);
  WidenForCaption(box);
  box.adjustSize();
  if (top < 0 && left < 0) {
    CenterForm(&box);
  } else {
    // A negative coordinate keeps the box's own value: top 40 with left -1 changes only y.
    QPoint at = box.pos();
    if (left >= 0) at.setX(left);
    if (top >= 0) at.setY(top);
    box.move(at);
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton ShowMessageDialog(const std::string& text, QMessageBox::Icon type,
                                              QMessageBox::StandardButtons buttons, QWidget* owner) {
  return ShowMessageDialogEx(text, type, buttons, owner, -1, -1);
}

bool HotBarPluginDetected(QWidget* owner) {
  static constexpr const char* kPluginClass = "CLSID\\{4DBCFAF7-62E1-4811-8ACC-6511E7192CB4}";
  // The classes root is the user's classes over the machine's; a store that
  // cannot be read counts as no plug-in.
  bool found = false;
  for (const auto& [root, classes] : {std::pair{plat::RegRoot::kCurrentUser, "Software\\Classes\\"},
                                      std::pair{plat::RegRoot::kLocalMachine, "SOFTWARE\\Classes\\"}}) {
    plat::RegKey key;
    // Opening the key is the whole test; no value is read, and either root is enough.
    if (key.Open(root, std::string(classes) + kPluginClass, plat::kRegRead) == plat::kRegOk) found = true;
  }
  if (!found) return false;
  ShowMessageDialog(
      "KELM:email.search has detected the HotBar Outlook plugin. Due to an incompatibility with this plugin, this "
      "feature is not available.",
      QMessageBox::Information, QMessageBox::Ok, owner);
  return true;
}

std::string HelpNotShownText() {
  const std::string file = HelpFile();
  // The same check as in ShowHelp, so the text tells which of its two failures occurred.
  if (access(file.c_str(), R_OK) != 0) return "The help file " + file + " is missing.";
  return "No program on this computer shows web pages, so the help (" + file + ") could not be opened.";
}

std::string WebPageNotShownText(const std::string& address) {
  return "No program on this computer shows web pages, so " + address + " could not be opened.";
}

bool SendDocumentByMail(IKELMDocument& document, QWidget* owner) { return document.SendAsMail(owner, ""); }

}  // namespace kelm
