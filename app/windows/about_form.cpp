/*
 * Lays out a dialog with a header picture, a version line and a two-column list of files and their
 * versions. The constructor creates the widgets first and then passes each name in kAboutFiles to
 * AddFileVersion, which finds the file through FindDeliveredFile and adds a row. The list has to
 * exist before that loop, because a row is created directly in lvVersions.
 */
#include "app/windows/about_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/program/program_dialogs.h"
#include "app/program/program_resources.h"
#include "app/program/version_text.h"

void InitWindowResources();

namespace kelm {

const char* const kAboutFiles[4] = {"KELMemail", "KELMemailIndexer", "libKELM632.so", "libKELMU632.so"};

namespace {

// Earlier names win over later ones, and case differences are ignored, so the returned path
// carries the spelling found on disk. An empty folder is turned away first, because QDir would
// take it for the current directory.
std::string FindIn(const QString& folder, const QStringList& names) {
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return {};
  const QStringList entries = dir.entryList(QDir::Files);
  for (const QString& want : names)
    for (const QString& e : entries)
      if (e.compare(want, Qt::CaseInsensitive) == 0) return dir.absoluteFilePath(e).toStdString();
  return {};
}

}  // namespace

std::string FindDeliveredFile(const std::string& listed, const std::string& folder) {
  const QStringList names{QString::fromStdString(listed)};
  const std::string here = FindIn(QString::fromStdString(folder), names);
  // Programs end their search here, found or not; a name ending in ".so" goes on to the library
  // path.
  if (!here.empty() || !QString::fromStdString(listed).endsWith(".so")) return here;
  // A library may also lie where the loader finds it.
  for (const QString& dir : qEnvironmentVariable("LD_LIBRARY_PATH").split(':', Qt::SkipEmptyParts)) {
    const std::string found = FindIn(dir, names);
    if (!found.empty()) return found;
  }
  return {};
}

TAboutForm::TAboutForm(QWidget* parent, const std::string& folder)
    : QDialog(parent),
      folder_(folder.empty() ? QCoreApplication::applicationDirPath().toStdString() : folder) {
  setWindowTitle("About KELM:email.search");
  setObjectName("AboutForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  auto* header = new QLabel(this);
  header->setObjectName("HeaderImage");
  InitWindowResources();
  QPixmap picture;
  // The label joins the layout even when no picture loads; it then shows nothing.
  if (LoadGraphicFromResource("KELM_HEADER", &picture)) header->setPixmap(picture);
  layout->addWidget(header);
  lbVersion = new QLabel(QString::fromStdString(GetFileVersionText("", true)), this);
  lbVersion->setObjectName("lbVersion");
  lbVersion->setAlignment(Qt::AlignRight);
  lbVersion->setContentsMargins(8, 0, 8, 0);
  layout->addWidget(lbVersion);
  lvVersions = new QTreeWidget(this);
  lvVersions->setObjectName("lvVersions");
  lvVersions->setColumnCount(2);
  lvVersions->setHeaderHidden(true);
  lvVersions->setRootIsDecorated(false);
  lvVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvVersions->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(8, 0, 8, 0);
  inner->addWidget(lvVersions);
  layout->addLayout(inner);
  auto* close = new QPushButton("Close", this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  buttons->setContentsMargins(8, 0, 8, 0);
  layout->addLayout(buttons);
  for (const char* f : kAboutFiles) AddFileVersion(f);
  resize(400, 300);
  CenterForm(this);
}

void TAboutForm::AddVersionRow(const QString& caption, const QString& version) {
  auto* item = new QTreeWidgetItem(lvVersions);
  item->setText(0, caption);
  item->setText(1, version);
}

void TAboutForm::AddFileVersion(const std::string& listed) {
  const std::string path = FindDeliveredFile(listed, folder_);
  // A file that was not found still gets its row, with an empty version cell.
  AddVersionRow(QString::fromStdString(listed),
                path.empty() ? QString() : QString::fromStdString(GetFileVersionText(path, false)));
}

}  // namespace kelm
