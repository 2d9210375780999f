/*
 * Builds the dialog in which the user tells where each store's mail is, worded either as a
 * first-start welcome or as a later settings window. The constructor copies the stores and makes
 * one box for each: a file list for Outlook, a folder field for the other store. Edits live only
 * in these widgets. Stores() merges them back into a copy of the original entries, so the dialog
 * writes no settings itself and a caller reads the choice after it is accepted.
 */
#include "app/search/mail_locations_form.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/program/user_folders.h"

namespace kelm {

namespace {

QString Native(const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); }

// Undoes Native and trims the ends, so blanks typed around a path are not kept.
std::string FromNative(const QString& path) { return QDir::fromNativeSeparators(path.trimmed()).toStdString(); }

// Plain text keeps a path with markup characters readable as it is. The text takes the palette's
// disabled colour to look secondary while the label itself stays enabled.
QLabel* Note(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, p.color(QPalette::Disabled, QPalette::WindowText));
  l->setPalette(p);
  return l;
}

// Emptiness is tested first, so a store without a location gets the hint even if its found flag is
// set.
QString FoundNote(const TStoreLocation& s, bool empty) {
  if (empty) return "Nothing was found on this computer: add the location of your mail, or leave it empty.";
  return s.found ? "Found on this computer." : "The location you chose.";
}

}  // namespace

TMailLocationsForm::TMailLocationsForm(const std::vector<TStoreLocation>& stores, bool first_start, QWidget* parent)
    : QDialog(parent), stores_(stores) {
  setObjectName("MailLocationsForm");
  setWindowTitle(first_start ? "Welcome to KELM:email.search" : "Mail Locations");
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(first_start ? "Welcome to KELM:email.search" : "Where your mail is", this);
  QFont big = heading->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  heading->setFont(big);
  layout->addWidget(heading);
  QString intro =
      "KELM:email.search indexes your e-mail, so that any message can be found in an instant. It reads the mail "
      "of the places below and keeps its index in a folder of your own; your mail itself is never changed.";
  if (first_start)
    // Said once: the paragraph above tells what the program does with the mail.
    intro += "\n\nCheck the places found, change them if your mail is elsewhere, and choose Index Now. The "
             "first indexing can take a few minutes; the status bar says when it has finished.";
  else
    intro += "\n\nChanged places are read at the next update of the index.";
  intro_ = new QLabel(intro, this);
  intro_->setObjectName("MailLocationsIntro");
  intro_->setWordWrap(true);
  intro_->setTextFormat(Qt::PlainText);
  layout->addWidget(intro_);

  // The widget pointers are single members, so the list is expected to hold one store of each
  // kind. A store that is not offered leaves its widgets unmade, which is why UpdateButtons and
  // Stores() test the pointers.
  for (const TStoreLocation& s : stores_) {
    auto* box = new QGroupBox(QString::fromStdString(s.caption), this);
    auto* bl = new QVBoxLayout(box);
    if (s.store == kOutlookStore) {
      bl->addWidget(new QLabel("Outlook data files (.pst, .ost):", box));
      auto* row = new QHBoxLayout;
      file_list_ = new QListWidget(box);
      file_list_->setObjectName("OutlookFiles");
      file_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
      for (const std::string& f : s.location.files) file_list_->addItem(Native(f));
      file_list_->setMinimumHeight(80);
      row->addWidget(file_list_, 1);
      auto* buttons = new QVBoxLayout;
      add_files_ = new QPushButton("&Add Files...", box);
      remove_files_ = new QPushButton("&Remove", box);
      buttons->addWidget(add_files_);
      buttons->addWidget(remove_files_);
      buttons->addStretch(1);
      row->addLayout(buttons);
      bl->addLayout(row);
      bl->addWidget(Note(FoundNote(s, s.location.files.empty()), box));
      connect(add_files_, &QPushButton::clicked, this, [this] {
        // choose_files, when set, replaces the system dialog. It is looked up at each click, so it
        // can be assigned after construction. A cancelled dialog gives an empty list and adds
        // nothing.
        const QStringList files =
            choose_files ? choose_files()
                         : QFileDialog::getOpenFileNames(this, "Outlook data files", QDir::homePath(),
                                                         "Outlook data files (*.pst *.ost *.PST *.OST);;All files (*)");
        for (const QString& f : files) {
          const QString native = QDir::toNativeSeparators(f);
          // Picking a file that is already listed adds no second entry.
          if (file_list_->findItems(native, Qt::MatchExactly).isEmpty()) file_list_->addItem(native);
        }
        UpdateButtons();
      });
      connect(remove_files_, &QPushButton::clicked, this, [this] {
        // Deleting an item also takes it out of its list widget. selectedItems() returns a
        // separate list, so the loop is not disturbed by the removals.
        qDeleteAll(file_list_->selectedItems());
        UpdateButtons();
      });
      connect(file_list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    } else {
      bl->addWidget(new QLabel("Outlook Express store folder (the folder that holds Folders.dbx):", box));
      auto* row = new QHBoxLayout;
      folder_edit_ = new QLineEdit(Native(s.location.folder), box);
      folder_edit_->setObjectName("OutlookExpressFolder");
      row->addWidget(folder_edit_, 1);
      browse_ = new QPushButton("&Browse...", box);
      row->addWidget(browse_);
      bl->addLayout(row);
      bl->addWidget(Note(FoundNote(s, s.location.folder.empty()), box));
      connect(browse_, &QPushButton::clicked, this, [this] {
        // Browsing starts at the folder now in the field, or at the home folder when the field is
        // empty.
        const QString folder = choose_folder ? choose_folder()
                                             : QFileDialog::getExistingDirectory(this, "Outlook Express store folder",
                                                                                 folder_edit_->text().isEmpty()
                                                                                     ? QDir::homePath()
                                                                                     : folder_edit_->text());
        // An empty result means the dialog was cancelled; the path already entered then stays.
        if (!folder.isEmpty()) folder_edit_->setText(QDir::toNativeSeparators(folder));
      });
    }
    bl->addWidget(Note("Index kept in " + Native(s.index_folder), box));
    layout->addWidget(box);
  }

  auto* buttons = new QDialogButtonBox(this);
  accept_ = buttons->addButton(first_start ? "&Index Now" : "OK", QDialogButtonBox::AcceptRole);
  accept_->setDefault(true);
  buttons->addButton(first_start ? "&Later" : "Cancel", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Runs once the widgets exist. Nothing is selected yet, so Remove starts disabled.
  UpdateButtons();
  // The height is asked for last, when the layout holds all the boxes.
  resize(560, sizeHint().height());
}

void TMailLocationsForm::UpdateButtons() {
  if (remove_files_) remove_files_->setEnabled(!file_list_->selectedItems().isEmpty());
}

std::vector<TStoreLocation> TMailLocationsForm::Stores() const {
  // Starts from the original entries so that store, caption, index folder and the found flag pass
  // through unchanged; only the location is replaced.
  std::vector<TStoreLocation> out = stores_;
  for (TStoreLocation& s : out) {
    // Cleared before refilling, or removed files would survive: with a.pst and b.pst given and
    // b.pst removed, only a.pst is returned. An emptied folder field gives an empty folder, which
    // means not chosen.
    s.location = {};
    if (s.store == kOutlookStore && file_list_) {
      for (int i = 0; i < file_list_->count(); ++i) s.location.files.push_back(FromNative(file_list_->item(i)->text()));
    } else if (folder_edit_) {
      s.location.folder = FromNative(folder_edit_->text());
    }
  }
  return out;
}

}  // namespace kelm
