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
// Makes the box wide enough that its title bar shows the whole caption.
void WidenForCaption(QMessageBox& box);
// Moves the window to the centre of its screen without resizing it.
void CenterForm(QWidget* form);
// What the user is told when a hand-off to another program of the desktop
// fails (none installed, or it would not start).
constexpr const char* kNoMailProgram =
    "No e-mail program could be started to send this message. Install an e-mail program and make it the "
    "desktop's default for e-mail.";
constexpr const char* kNoOutlookProgram =
    "No program on this computer opens Outlook messages, so this message cannot be shown in Outlook.";
std::string HelpNotShownText();
std::string WebPageNotShownText(const std::string& address);
// Forwards the found message by mail (the document's send-as-mail, no note).
bool SendDocumentByMail(IKELMDocument& document, QWidget* owner);
// The mail program's HotBar plug-in is registered (its class under the
// classes root: the user's "Software\Classes" or the machine's
// "SOFTWARE\Classes"); when it is, an information box owned by owner says
// the feature is not available and the result is true.
bool HotBarPluginDetected(QWidget* owner = nullptr);

}  // namespace kelm
