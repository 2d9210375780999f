/*
 * Hands the help page's URL to the desktop, so the topic "searching" ends in
 * KELMemail.html#searching; an unreadable file returns false before the desktop is asked.
 */
#include "app/program/program_help.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QUrl>

#include "app/program/user_folders.h"

namespace kelm {

std::string HelpFile() { return ProgramDataFolder() + kHelpFileName; }

bool ShowHelp(const std::string& topic) {
  const std::string file = HelpFile();
  if (access(file.c_str(), R_OK) != 0) return false;
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
  if (!topic.empty()) url.setFragment(QString::fromStdString(topic));
  return QDesktopServices::openUrl(url);
}

}  // namespace kelm
