// The About box: the header picture, the program's version and the
// versions of the delivered files.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QTreeWidget;

namespace kelm {

// The delivered files as the box lists them, by their names on this
// system: the two programs and the two libraries.
extern const char* const kAboutFiles[4];

// Where a listed file lies: in folder, then (a library) on the library path,
// matched without regard to case. Empty when the system cannot find it.
std::string FindDeliveredFile(const std::string& listed, const std::string& folder);

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  // folder: where the program's files lie (default: this program's folder).
  explicit TAboutForm(QWidget* parent = nullptr, const std::string& folder = {});
  void AddVersionRow(const QString& caption, const QString& version);
  void AddFileVersion(const std::string& listed);

  QLabel* lbVersion = nullptr;
  QTreeWidget* lvVersions = nullptr;

 private:
  std::string folder_;
};

}  // namespace kelm
