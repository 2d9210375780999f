/*
 * Puts the model's mail settings on a tabbed dialog and sends the user's choices back to it. The
 * constructor builds the widgets, opens the model, shows its state and connects the signals last,
 * so the first filling sets off no handler. After that a handler calls the model, and where the
 * page may have changed it runs mailconfigChange, which refills the current page from the model.
 * One page number serves as index for kPages, check_lists, box_text_ and the model's pages.
 * Settings reach the file only through btn_okClick.
 */
#include "mailstore/forms/stores/mail_config_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "mailstore/forms/controls/win1252_text.h"
#include "mailstore/forms/controls/folder_picker.h"
#include "mailstore/forms/controls/information_box.h"

namespace kelm::forms {
namespace {

using mail::TMailConfigModel;

constexpr int kHelpContext = 1010;

struct PageText {
  const char* caption;
  const char* heading;
  const char* list_name;
};
// The row order is the page number: NewPage and DirectoryBox treat 3, 4 and 5 as the pages with a
// directory, so a moved row means changing both. The & marks the shortcut letter of the tab.
constexpr PageText kPages[mail::kMailConfigPageCount] = {
    {"&Mapi", "Microsoft Exchange and OutLook", "clb_mapi"},
    {"&Public Mapi", "Microsoft Public Folders", "clb_pubmapi"},
    {"&VIM", "Lotus cc:Mail", "clb_VIM"},
    {"&Internet", "Netscape Mail, Eudora, MS Internet Mail, Outlook Express 4, etc", "clb_internet"},
    {"Compu&serve", "Compuserve WinCim 3.x and above", "clb_cim"},
    {"Outlook &Express 5", "Outlook Express 5 / 5.5", "clb_oe5"},
};

constexpr char kMailNotFound[] = "Mail not found in selected Folder.";
constexpr char kOe5NotDetected[] = "Failed to detect Outlook Express Mail Folder.\rPlease manually select Mail Folder.";
constexpr char kRestartForProfile[] =
    "You will need to restart KELM Utilities to change profile.\r\nNext time KELM Utilites starts, you will be "
    "prompted for a new profile.";

// A path as the mail store keeps it: file-name bytes (UTF-8), else the code page.
QString PathText(const std::string& path) {
  // Qt puts U+FFFD in place of bytes that are not valid UTF-8, so finding one means the path is in
  // the code page. A lone byte E9 before a "t", for example, decodes to U+FFFD, and the whole path
  // is then converted by FromWin1252.
  const QString utf8 = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  return utf8.contains(QChar::ReplacementCharacter) ? FromWin1252(path) : utf8;
}

// The hourglass for the length of a scope, also when an error passes.
class WaitCursor {
 public:
  // Qt stacks override cursors, so each one set needs exactly one restore. The handlers end this
  // scope before they show a message, which gives the user the normal pointer there.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QLineEdit* ReadOnlyBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setReadOnly(true);
  QPalette p = box->palette();
  // Base is the background of a line edit; the button colour shows that nothing can be typed here.
  p.setColor(QPalette::Base, p.color(QPalette::Button));
  box->setPalette(p);
  return box;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would then
  // take Enter away from OK.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TConfig::TConfig(QWidget* owner, const std::string& folder) : QDialog(owner) {
  setWindowTitle(QStringLiteral("E-Mail configuration"));
  setProperty("helpContext", kHelpContext);
  mailconfig = new QTabWidget(this);
  mailconfig->setObjectName(QStringLiteral("mailconfig"));
  // Pages are added in number order, so the tab index equals the page number. NewPage also sets
  // the widget members that the rest of the constructor uses.
  for (int page = 0; page < mail::kMailConfigPageCount; ++page)
    mailconfig->addTab(NewPage(page), QString::fromLatin1(kPages[page].caption));

  btn_selectall = Button(this, "btn_selectall", "Select &All");
  btn_reset = Button(this, "btn_reset", "&Reset");
  cb_index_attachments = new QCheckBox(QStringLiteral("Index attachments as well as e-mail contents"), this);
  cb_index_attachments->setObjectName(QStringLiteral("cb_index_attachments"));
  btn_ok = Button(this, "btn_ok", "&OK");
  btn_ok->setDefault(true);
  btn_cancel = Button(this, "btn_cancel", "&Cancel");
  Label4 = new QLabel(this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->hide();

  auto* list_buttons = new QHBoxLayout;
  list_buttons->addWidget(btn_selectall);
  list_buttons->addWidget(btn_reset);
  list_buttons->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(cb_index_attachments);
  bottom->addStretch();
  bottom->addWidget(btn_ok);
  bottom->addWidget(btn_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mailconfig);
  layout->addLayout(list_buttons);
  layout->addLayout(bottom);
  layout->addWidget(Label4);

  // Opening: the state, the start page, the profile.
  model_.Open(folder.empty() ? mail::ProcessFolder() : folder);
  Label4->setText(PathText(model_.IniPath()));
  // The two radio buttons share a parent and so exclude each other: checking this one clears Auto
  // detect. setChecked emits no clicked signal, so rb_oe5customClick does not run and the stored
  // selection stays.
  if (model_.Oe5CustomAtStart()) rb_oe5custom->setChecked(true);
  btn_openOE5->setEnabled(model_.Oe5CustomAtStart());
  mailconfig->setCurrentIndex(model_.StartPage());
  // Called by hand because setCurrentIndex reports no change when the start page is already
  // current, as page 0 is. The signal is connected only below, so the page is not filled twice.
  mailconfigChange();
  ShowMapiProfile();

  connect(mailconfig, &QTabWidget::currentChanged, this, [this] { mailconfigChange(); });
  // itemChanged also fires when code sets a check mark; clb_ClickCheck sorts those out by
  // filling_.
  for (QListWidget* list : check_lists)
    connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { clb_ClickCheck(item); });
  connect(btn_selectall, &QPushButton::clicked, this, [this] { btn_selectallClick(); });
  connect(btn_reset, &QPushButton::clicked, this, [this] { btn_resetClick(); });
  // clicked comes from the user's action and not from setChecked, so mailconfigChange can show the
  // model's value without writing it back.
  connect(cb_index_attachments, &QCheckBox::clicked, this, [this] { cb_index_attachmentsClick(); });
  for (QPushButton* b : {btn_openINET, btn_openCIM, btn_openOE5})
    connect(b, &QPushButton::clicked, this, [this, b] { dirselect_click(b); });
  connect(rb_oe5Auto, &QRadioButton::clicked, this, [this] { rb_oe5AutoClick(); });
  connect(rb_oe5custom, &QRadioButton::clicked, this, [this] { rb_oe5customClick(); });
  connect(cb_change, &QPushButton::clicked, this, [this] { cb_changeClick(); });
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

  resize(560, 440);
  setFixedSize(size());
}

// Runs however the dialog ended. Saving has been done by then in btn_okClick, so Cancel leaves the
// file as it was.
TConfig::~TConfig() { model_.Close(); }

// Builds one page from top to bottom: heading, the controls special to that page, then the check
// list. The page has no parent yet; addTab takes it over.
QWidget* TConfig::NewPage(int page) {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  auto* heading = new QLabel(QString::fromLatin1(kPages[page].heading), w);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  // Puts the label across both columns, with the box and its button side by side below it.
  const auto dir_row = [&](const char* label, QLineEdit* box, QPushButton* button) {
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromLatin1(label), w), 0, 0, 1, 2);
    grid->addWidget(box, 1, 0);
    grid->addWidget(button, 1, 1);
    layout->addLayout(grid);
  };
  switch (page) {
    case 0:
      eb_profile = ReadOnlyBox(w, "eb_profile");
      cb_change = Button(w, "cb_change", "&Change");
      dir_row("Email Profile Name", eb_profile, cb_change);
      break;
    case 3:
      eb_inet = ReadOnlyBox(w, "eb_inet");
      btn_openINET = Button(w, "btn_openINET", "...");
      dir_row("Internet mail folder", eb_inet, btn_openINET);
      break;
    case 4:
      eb_cim = ReadOnlyBox(w, "eb_cim");
      btn_openCIM = Button(w, "btn_openCIM", "...");
      dir_row("WinCim Folder", eb_cim, btn_openCIM);
      break;
    // The braces end the scope of radios before the default label, since C++ does not allow a jump
    // past its initialisation.
    case 5: {
      rb_oe5Auto = new QRadioButton(QStringLiteral("Auto detect "), w);
      rb_oe5Auto->setObjectName(QStringLiteral("rb_oe5Auto"));
      rb_oe5Auto->setChecked(true);
      rb_oe5custom = new QRadioButton(QStringLiteral("Custom Mail Folder"), w);
      rb_oe5custom->setObjectName(QStringLiteral("rb_oe5custom"));
      auto* radios = new QHBoxLayout;
      radios->addWidget(rb_oe5Auto);
      radios->addWidget(rb_oe5custom);
      radios->addStretch();
      layout->addLayout(radios);
      eb_oe5 = ReadOnlyBox(w, "eb_oe5");
      btn_openOE5 = Button(w, "btn_openOE5", "...");
      dir_row("Outlook Express Mail Folder", eb_oe5, btn_openOE5);
      break;
    }
    default:
      break;
  }
  layout->addWidget(new QLabel(QStringLiteral("Select folders to index"), w));
  auto* list = new QListWidget(w);
  list->setObjectName(QString::fromLatin1(kPages[page].list_name));
  check_lists[page] = list;
  layout->addWidget(list, 1);
  return w;
}

QListWidget* TConfig::CurrentCheckList() const { return check_lists[mailconfig->currentIndex()]; }

// Pages 0 to 2 have no directory, so callers must test for null.
QLineEdit* TConfig::DirectoryBox() const {
  switch (mailconfig->currentIndex()) {
    case 3: return eb_inet;
    case 4: return eb_cim;
    case 5: return eb_oe5;
    default: return nullptr;
  }
}

// Refills the current page from the model: directory, attachments box and folder list. Handlers
// call it after a model change as well as on a change of tab, so the widgets never need to be
// patched one by one.
void TConfig::mailconfigChange() {
  const int page = mailconfig->currentIndex();
  const mail::TMailConfigPage view = model_.ChangePage(page);
  if (QLineEdit* box = DirectoryBox()) {
    // The bytes are kept next to the shown text because PathText may have converted them; the
    // model and the folder picker are given these bytes, not the text of the box.
    box_text_[page] = view.dir;
    box->setText(PathText(view.dir));
  }
  cb_index_attachments->setEnabled(view.attachments_enabled);
  cb_index_attachments->setChecked(view.attachments);
  QListWidget* list = check_lists[page];
  // Setting flags and check marks on an item already in the list emits itemChanged. Without this
  // guard the filling would go back to the model as if the user had ticked each folder.
  filling_ = true;
  list->clear();
  for (const mail::TMailConfigPage::Item& folder : view.items) {
    auto* item = new QListWidgetItem(FromWin1252(folder.name), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(folder.checked ? Qt::Checked : Qt::Unchecked);
  }
  filling_ = false;
  // An empty list looks like the read-only boxes.
  QPalette p = list->palette();
  // The colour is taken from the application's palette each time, so a list that was grey while
  // empty turns normal again once it has folders.
  p.setColor(QPalette::Base, QApplication::palette().color(view.items.empty() ? QPalette::Button : QPalette::Base));
  list->setPalette(p);
}

void TConfig::clb_ClickCheck(QListWidgetItem* item) {
  if (filling_ || !item) return;
  // The row serves as the folder's index in the model. This holds because mailconfigChange adds
  // items in the order of view.items; sorting or filtering the list would break it.
  model_.CheckFolder(item->listWidget()->row(item), item->checkState() == Qt::Checked);
}

// The model selects all in one call, then the marks are brought into line under filling_, which
// keeps each setCheckState from reaching CheckFolder.
void TConfig::btn_selectallClick() {
  model_.SelectAll();
  filling_ = true;
  QListWidget* list = CurrentCheckList();
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
  filling_ = false;
}

void TConfig::btn_resetClick() {
  model_.Reset();
  filling_ = true;
  QListWidget* list = CurrentCheckList();
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  filling_ = false;
}

void TConfig::cb_index_attachmentsClick() { model_.SetAttachments(cb_index_attachments->isChecked()); }

// Asks for a folder, shows it, and lets the model try it. Cancel changes nothing; the same folder
// again, say C:\cim for C:\cim, stops before the model is asked.
void TConfig::dirselect_click(QPushButton* button) {
  (void)button;  // the current page tells which directory
  QLineEdit* box = DirectoryBox();
  if (!box) return;
  std::string& text = box_text_[mailconfig->currentIndex()];
  const std::optional<std::string> chosen = PickFolder(this, text);
  if (!chosen) return;
  // A copy is needed, as text refers to the box_text_ entry that the next line overwrites.
  const std::string former = text;
  text = *chosen;
  box->setText(PathText(text));
  if (*chosen == former || chosen->empty()) return;  // nothing logged off
  // Declared outside the block so that the hourglass is gone before the message appears.
  TMailConfigModel::DirResult result;
  {
    WaitCursor wait;
    result = model_.ChooseDirectory(former, *chosen);
  }
  if (result == TMailConfigModel::DirResult::kMailNotFound) ShowInformation(this, kMailNotFound);
  // The box now takes the directory the model holds, which may differ from the one chosen: after a
  // failed try it can be empty.
  mailconfigChange();
}

void TConfig::rb_oe5AutoClick() {
  btn_openOE5->setEnabled(false);
  bool found;
  {
    WaitCursor wait;
    found = model_.DetectOe5();
  }
  if (found) {
    mailconfigChange();
    return;
  }
  ShowInformation(this, kOe5NotDetected);
  // setChecked does not emit clicked, so the custom handler has to be called directly to tell the
  // model and enable the folder button.
  rb_oe5custom->setChecked(true);
  rb_oe5customClick();
}

void TConfig::rb_oe5customClick() {
  btn_openOE5->setEnabled(true);
  {
    WaitCursor wait;
    // Entry 5 is filled when mailconfigChange shows page 5. The radio buttons sit on that page, so
    // a user's click finds it filled.
    model_.CustomOe5(box_text_[5]);
  }
  mailconfigChange();
}

void TConfig::ShowMapiProfile() {
  // Without a profile from the model the box keeps the text it has.
  if (const std::optional<std::string> profile = model_.ShowMapiProfile()) eb_profile->setText(FromWin1252(*profile));
}

// Ends the dialog the way OK does: the profile change is written at once, and the dialog closes.
void TConfig::cb_changeClick() {
  ShowInformation(this, kRestartForProfile);
  model_.ChangeProfile();
  btn_okClick();
}

void TConfig::btn_okClick() {
  int err;
  {
    WaitCursor wait;
    err = model_.Write();
  }
  // A failed write is reported, but the dialog still closes with Accepted, so a caller cannot tell
  // the failure from the result.
  if (err != 0)
    ShowError(this, "Unable to write to " + model_.IniPath() + " (error " + std::to_string(err) + ").");
  accept();
}

}  // namespace kelm::forms
