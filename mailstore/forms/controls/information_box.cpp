/*
 * Shows information and error boxes for Windows-1252 text, or hands the text to g_box when that is
 * set.
 */
#include "mailstore/forms/controls/information_box.h"

#include <QMessageBox>

#include "mailstore/forms/controls/win1252_text.h"

namespace kelm::forms {
namespace {

std::function<void(const std::string&)> g_box;  // the dialogs run on one thread

QString Lines(const std::string& text) {
  QString s = FromWin1252(text);
  // Pairs first, so that "\r\n" makes one line break and not two.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

}  // namespace

void ShowInformation(QWidget* owner, const std::string& text) {
  if (g_box) return g_box(text);
  QMessageBox::information(owner, QStringLiteral("Information"), Lines(text));
}

void ShowError(QWidget* owner, const std::string& text) {
  if (g_box) return g_box("error: " + text);
  QMessageBox::critical(owner, QStringLiteral("Error"), Lines(text));
}

void SetBoxesForTests(std::function<void(const std::string& text)> box) { g_box = std::move(box); }

}  // namespace kelm::forms
