// Message boxes and small window helpers of the programs.
#pragma once

#include <QMessageBox>
#include <string>

class QWidget;

namespace kelm {

class IKELMDocument;

// A modal message box owned by owner, centred on the screen; the button the
// user chose.
QMessageBox::StandardButton ShowMessageDialog(const std::string& text, QMessageBox::Icon type,
                                              QMessageBox::StandardButtons buttons, QWidget* owner);
// As ShowMessageDialog, placed at left and top when each is 0 or more,
// centred when both are negative.
QMessageBox::StandardButton ShowMessageDialogEx(const std::string& text, QMessageBox::Icon type,
                                                QMessageBox::StandardButtons buttons, QWidget* owner, int top,
                                                int left);
// Moves the window to the centre of its screen without resizing it.
void CenterForm(QWidget* form);
// Forwards the found message by mail (the document's send-as-mail, no note).
bool SendDocumentByMail(IKELMDocument& document, QWidget* owner);
// No mail-program plug-in conflicts exist on Linux: always false.
inline bool HotBarPluginDetected() { return false; }

}  // namespace kelm
