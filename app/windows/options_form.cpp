/*
 * Builds the options dialog in code, fills it from the stored settings and from the host, and
 * carries the choices back on OK. The constructor creates the controls and connects their signals
 * before FormCreate loads the values, so the change handlers may already run during loading.
 * OkButtonClick works in a fixed order: stored settings, preview and switches of the host, toolbar
 * add-ins, then word variations and the indexer's autostart. A failing add-in ends that chain,
 * leaving the earlier steps applied and the later ones untouched.
 */
#include "app/windows/options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "app/components/kelm_search.h"
#include "app/program/autostart.h"
#include "app/program/program_dialogs.h"
#include "app/program/program_settings.h"
#include "app/windows/form_controls.h"
#include "platform/registry/registry.h"

namespace kelm {

namespace {

struct AddInInfo {
  const char* module;
  const char* class_key;
  const char* program;
};
// Indexed by the number of a TToolbarAddIn value, so the rows must stay in the enum's order:
// Outlook is 0 and OutlookExpress is 1.
const AddInInfo kAddIns[] = {
    {"KELMMOUI.DLL", "Software\\Classes\\CLSID\\{E2235432-6CB8-41B7-A694-5EF883D68A1F}",
     "outlook.exe"},
    {"KELMOEUI.DLL", "Software\\Classes\\CLSID\\{82233C8C-60E7-4619-9A04-B12552C9CA99}",
     "msimn.exe"},
};

class SystemAddIns : public IToolbarAddIns {
 public:
  bool MailProgramPresent(TToolbarAddIn w) override {
    return !GetAppPath(kAddIns[static_cast<int>(w)].program).empty();
  }
  bool Registered(TToolbarAddIn w) override {
    return plat::RegKeyExists(plat::RegRoot::kLocalMachine, kAddIns[static_cast<int>(w)].class_key);
  }
  // Throws for both add-ins and both directions, so a changed toolbar box leads OkButtonClick into
  // its error branch. For Outlook the text is "The module KELMMOUI.DLL could not be loaded."
  void Register(TToolbarAddIn w, bool) override {
    throw std::runtime_error(std::string("The module ") + kAddIns[static_cast<int>(w)].module +
                             " could not be loaded.");
  }
};

// Kept as text because FormCreate looks the preview's size up by its printed form; a size between
// two entries, such as 13, finds nothing.
const char* const kFontSizes[] = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                                  "20", "22", "24", "26", "28", "36", "48", "72"};

// The page must already have a layout, which Page gives it. The layout made here is what Text and
// Add later put their widgets into.
QGroupBox* Group(const QString& title, QWidget* page) {
  auto* g = new QGroupBox(title, page);
  new QVBoxLayout(g);
  page->layout()->addWidget(g);
  return g;
}
QLabel* Text(const QString& text, QWidget* group) {
  auto* l = new QLabel(text, group);
  l->setWordWrap(true);
  group->layout()->addWidget(l);
  return l;
}
// Returns the widget in its own type, so that a control can be created, placed and stored in its
// member in one statement.
template <class W>
W* Add(W* w, QWidget* group) {
  group->layout()->addWidget(w);
  return w;
}
QWidget* Page(QTabWidget* tabs, const QString& title) {
  auto* page = new QWidget(tabs);
  auto* l = new QVBoxLayout(page);
  tabs->addTab(page, title);
  (void)l;
  return page;
}
QIcon Swatch(QColor c) {
  QPixmap p(16, 12);
  p.fill(c);
  // The outline drawn with a width of 15 and a height of 11 covers the outermost pixels of the 16
  // by 12 image. The temporary painter ends with this statement, before the icon is made from the
  // pixmap.
  QPainter(&p).drawRect(0, 0, 15, 11);
  return QIcon(p);
}

}  // namespace

IToolbarAddIns& SystemToolbarAddIns() {
  // Created at the first call and kept until the process ends, so a form may hold the reference
  // for its whole life.
  static SystemAddIns add_ins;
  return add_ins;
}

// The host and the add-ins are kept as references and must outlive the dialog.
TOptionsForm::TOptionsForm(IOptionsHost& host, IToolbarAddIns& add_ins, QWidget* parent,
                           std::string indexer_folder)
    : QDialog(parent), host_(host), add_ins_(add_ins), indexer_folder_(std::move(indexer_folder)) {
  setWindowTitle("Options");
  setObjectName("OptionsForm");
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  layout->addWidget(Pages);

  QWidget* general = Page(Pages, "General");
  QGroupBox* g = Group(" Notifications ", general);
  Text("Allow KELM:email.search to download notification messages via the Internet.", g);
  EnableNotificationsCheckBox = Add(new QCheckBox("Enable notifications", g), g);
  g = Group(" Integration ", general);
  Text("KELM:email.search can add toolbar buttons to your email clients.", g);
  MSOToolbarCheckBox = Add(new QCheckBox("Enable Outlook Toolbar", g), g);
  MSOEToolbarCheckBox = Add(new QCheckBox("Enable Outlook Express Toolbar", g), g);
  InstanceCheckBox = Add(new QCheckBox("Use existing instance when available", g), g);
  static_cast<QVBoxLayout*>(general->layout())->addStretch();

  QWidget* searching = Page(Pages, "Searching");
  g = Group(" Word Variations ", searching);
  Text(
      "You can expand searches by using all word variants of your search terms (eg walk, walker, "
      "walking). ",
      g);
  Text("Specify the level of word variation:", g);
  ConflationComboBox = Add(new QComboBox(g), g);
  ConflationComboBox->addItems({"None", "Plurals only", "Narrow", "Broad"});
  g = Group(" Automatic Query Assistant ", searching);
  Text(
      "The Automatic Query Assistant allows you to select search operators as you enter KELM style "
      "queries, "
      "without knowing the KELM search syntax.",
      g);
  AutoMenuAssistCheckBox = Add(new QCheckBox("Enable Automatic Query Assistance", g), g);
  static_cast<QVBoxLayout*>(searching->layout())->addStretch();

  QWidget* document = Page(Pages, "Document");
  g = Group(" Document Font ", document);
  Text(
      "You can specify the font settings and hit highlight color to use in the Preview Pane and "
      "message view.",
      g);
  auto* form = new QFormLayout;
  static_cast<QVBoxLayout*>(g->layout())->addLayout(form);
  FontComboBox = new QComboBox(g);
  FontSizeComboBox = new QComboBox(g);
  for (const char* s : kFontSizes) FontSizeComboBox->addItem(s);
  HitColorColorBox = new QComboBox(g);
  const std::pair<const char*, QColor> colours[] = {
      {"Yellow", Qt::yellow},   {"Aqua", Qt::cyan},  {"Lime", Qt::green},
      {"Fuchsia", Qt::magenta}, {"Red", Qt::red},    {"Silver", Qt::lightGray},
      {"White", Qt::white},     {"Black", Qt::black}};
  // The colour is stored as item data beside its name. FormCreate finds the current colour by that
  // data and SelectedHitColor reads it back, so the names are only for display.
  for (const auto& [name, c] : colours) HitColorColorBox->addItem(Swatch(c), name, c);
  form->addRow("Font:", FontComboBox);
  form->addRow("Size:", FontSizeComboBox);
  form->addRow("Hit color:", HitColorColorBox);
  SamplePanel = Add(new QLabel("AaBbYyZz", g), g);
  SamplePanel->setAlignment(Qt::AlignCenter);
  SamplePanel->setFrameShape(QFrame::StyledPanel);
  SamplePanel->setMinimumHeight(48);
  PrintHighlightCheckBox = Add(new QCheckBox("Print with hits highlighted", g), g);
  static_cast<QVBoxLayout*>(document->layout())->addStretch();

  QWidget* indexing = Page(Pages, "Indexing");
  g = Group(" Automatic Indexing  ", indexing);
  Text("Specify how often the index should be updated", g);
  AutoIndexerCheckBox = Add(new QCheckBox("Enable automatic indexing", g), g);
  ShowIndexerCheckBox = Add(new QCheckBox("Show icon in system tray", g), g);
  auto* schedule = new QFormLayout;
  static_cast<QVBoxLayout*>(g->layout())->addLayout(schedule);
  UpdateIndexesComboBox = new QComboBox(g);
  UpdateIndexesComboBox->addItems({"Daily", "Weekly"});
  StartTimeDateTimePicker = new TKELMDateTimePicker(g);
  DayComboBox = new QComboBox(g);
  // The labels are members because AutoIndexerCheckBoxClick greys them together with their fields.
  FrequencyLabel = new QLabel("Frequency:", g);
  StartTimeLabel = new QLabel("Start time:", g);
  DayLabel = new QLabel("Day:", g);
  schedule->addRow(FrequencyLabel, UpdateIndexesComboBox);
  schedule->addRow(StartTimeLabel, StartTimeDateTimePicker);
  schedule->addRow(DayLabel, DayComboBox);
  static_cast<QVBoxLayout*>(indexing->layout())->addStretch();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  // The dialog closes with OK before the handler runs, whatever it meets.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    setResult(QDialog::Accepted);
    // An add-in failure is caught inside this call, so accept() still closes the dialog
    // afterwards.
    OkButtonClick();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FontComboBox, &QComboBox::currentIndexChanged, this, [this] { FontComboBoxChange(); });
  connect(FontSizeComboBox, &QComboBox::currentIndexChanged, this,
          [this] { FontComboBoxChange(); });
  connect(AutoIndexerCheckBox, &QCheckBox::toggled, this, [this] { AutoIndexerCheckBoxClick(); });
  connect(ConflationComboBox, &QComboBox::currentIndexChanged, this,
          [this] { AutoIndexerCheckBoxClick(); });
  connect(UpdateIndexesComboBox, &QComboBox::currentIndexChanged, this,
          [this] { AutoIndexerCheckBoxClick(); });
  // Comes last because the handlers that loading sets off read controls from several pages, which
  // must all exist by then.
  FormCreate();
}

void TOptionsForm::FormCreate() {
  Pages->setCurrentIndex(0);
  const QLocale locale;
  // Qt numbers the days from Monday as 1 to Sunday as 7, so the box runs from Sunday to Saturday.
  // Its index is what IndexerDay stores: 0 is Sunday and 4 is Thursday.
  for (int day : {7, 1, 2, 3, 4, 5, 6})
    DayComboBox->addItem(locale.dayName(day, QLocale::LongFormat));
  DayComboBox->setCurrentIndex(0);
  {
    SettingsBatch key;
    // If the settings cannot be opened, these controls keep the state they were built with, and
    // the values from the host below are loaded all the same.
    if (key.ok()) {
      EnableNotificationsCheckBox->setChecked(host_.EnableNotifications());
      PrintHighlightCheckBox->setChecked(host_.PrintHighlights());
      // A stored text that is neither Daily nor Weekly selects nothing, which
      // AutoIndexerCheckBoxClick treats as not weekly.
      UpdateIndexesComboBox->setCurrentIndex(UpdateIndexesComboBox->findText(
          QString::fromStdString(ReadSettingString("IndexerFrequency", "Daily"))));
      // Times are fractions of a day: the default 0.375 * 24 is 9:00 in the morning.
      StartTimeDateTimePicker->SetDayFraction(ReadSettingTime("IndexerStartTime", 0.375));
      AutoIndexerCheckBox->setChecked(ReadSettingBool("IndexerAuto", true));
      const int day = ReadSettingInteger("IndexerDay", 0);
      // A day outside 0 to 6 shows an empty box.
      DayComboBox->setCurrentIndex(day >= 0 && day < 7 ? day : -1);
      InstanceCheckBox->setChecked(ReadSettingBool("SingleInstance", true));
      ShowIndexerCheckBox->setChecked(ReadSettingBool("IndexerShow", true));
    }
  }
  for (const QString& family : QFontDatabase::families())
    if (!family.isEmpty() && !family.startsWith('@')) FontComboBox->addItem(family);
  TKELMSearch& search = host_.MainSearch();
  // The box has "None" in front of the search's own levels, hence the shift by one: cfPlurals is 0
  // and shows as entry 1, cfNarrow as entry 2. OkButtonClick subtracts the one again.
  ConflationComboBox->setCurrentIndex(
      (search.options & sfConflate) ? static_cast<int>(search.conflation) + 1 : 0);
  const QFont preview = host_.PreviewFont();
  // A family that is not installed is shown as the one the preview gets for it.
  int family = FontComboBox->findText(preview.family());
  if (family < 0) family = FontComboBox->findText(QFontInfo(preview).family());
  FontComboBox->setCurrentIndex(family);
  // A size not in the list leaves the box empty, which OkButtonClick takes as "keep the present
  // size".
  FontSizeComboBox->setCurrentIndex(
      FontSizeComboBox->findText(QString::number(preview.pointSize())));
  const QColor hit = host_.PreviewHitColor();
  int colour = HitColorColorBox->findData(hit);
  // A colour outside the list is added under its hex name, so that pressing OK without touching
  // the box gives the same colour back.
  if (colour < 0) {
    HitColorColorBox->addItem(Swatch(hit), hit.name(), hit);
    colour = HitColorColorBox->count() - 1;
  }
  HitColorColorBox->setCurrentIndex(colour);
  AutoMenuAssistCheckBox->setChecked(host_.AutoMenuAssist());
  // Checked follows the registration, enabled follows the mail program. A box disabled for lack of
  // the program still mirrors the registration, so OK finds no change to make.
  MSOToolbarCheckBox->setChecked(OutlookToolbarRegistered());
  MSOToolbarCheckBox->setEnabled(add_ins_.MailProgramPresent(TToolbarAddIn::Outlook));
  MSOEToolbarCheckBox->setChecked(OutlookExpressToolbarRegistered());
  MSOEToolbarCheckBox->setEnabled(add_ins_.MailProgramPresent(TToolbarAddIn::OutlookExpress));
  // Both handlers are called directly because the signals come only on a change. If automatic
  // indexing is stored as off, the box stays unchecked, no signal arrives, and the schedule would
  // otherwise remain enabled.
  FontComboBoxChange();
  AutoIndexerCheckBoxClick();
}

void TOptionsForm::FontComboBoxChange() {
  QFont f = SamplePanel->font();
  if (FontComboBox->currentIndex() >= 0) f.setFamily(FontComboBox->currentText());
  bool ok = false;
  const int size = FontSizeComboBox->currentText().toInt(&ok);
  // An empty size box gives text that is not a number, and the sample is then drawn at 8 points.
  // This concerns the sample alone; the preview keeps its own size on OK.
  f.setPointSize(ok && size > 0 ? size : 8);
  SamplePanel->setFont(f);
}

void TOptionsForm::AutoIndexerCheckBoxClick() {
  const bool on = AutoIndexerCheckBox->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{StartTimeDateTimePicker, StartTimeLabel,
                                       UpdateIndexesComboBox, FrequencyLabel, ShowIndexerCheckBox})
    w->setEnabled(on);
  // The day matters only for entry 1, "Weekly", and only while automatic indexing is on; turning
  // indexing off disables the day whatever the frequency.
  const bool weekly = on && UpdateIndexesComboBox->currentIndex() == 1;
  DayComboBox->setEnabled(weekly);
  DayLabel->setEnabled(weekly);
}

QColor TOptionsForm::SelectedHitColor() const {
  // With nothing selected the result is an invalid colour, which OkButtonClick checks for before
  // it touches the preview.
  return HitColorColorBox->currentIndex() >= 0 ? HitColorColorBox->currentData().value<QColor>()
                                               : QColor();
}

void TOptionsForm::SetOutlookToolbar(bool on) {
  // The registration is asked for anew at each call and compared with the wish, so an unchanged
  // box causes no Register call and cannot raise its error.
  if (on != OutlookToolbarRegistered()) add_ins_.Register(TToolbarAddIn::Outlook, on);
}

void TOptionsForm::SetOutlookExpressToolbar(bool on) {
  if (on != OutlookExpressToolbarRegistered()) add_ins_.Register(TToolbarAddIn::OutlookExpress, on);
}

void TOptionsForm::OkButtonClick() {
  {
    // The block ends the batch before the host is changed and before an error box can hold up the
    // rest.
    SettingsBatch key;
    if (key.ok()) {
      WriteSettingBool("EnableNotifications", EnableNotificationsCheckBox->isChecked());
      WriteSettingString("IndexerFrequency", UpdateIndexesComboBox->currentText().toStdString());
      WriteSettingTime("IndexerStartTime", StartTimeDateTimePicker->DayFraction());
      WriteSettingBool("IndexerAuto", AutoIndexerCheckBox->isChecked());
      // Values of disabled controls are written too, so a day chosen earlier survives while the
      // schedule is daily. An empty box writes -1, which FormCreate shows as empty again.
      WriteSettingInteger("IndexerDay", DayComboBox->currentIndex());
      WriteSettingBool("AutoMenuAssist", AutoMenuAssistCheckBox->isChecked());
      WriteSettingBool("PrintHighlights", PrintHighlightCheckBox->isChecked());
      WriteSettingBool("SingleInstance", InstanceCheckBox->isChecked());
      WriteSettingBool("IndexerShow", ShowIndexerCheckBox->isChecked());
    }
  }
  // Starting from the preview's present font keeps the attributes this dialog has no control for,
  // such as bold or italic.
  QFont font = host_.PreviewFont();
  if (FontComboBox->currentIndex() >= 0) font.setFamily(FontComboBox->currentText());
  if (FontSizeComboBox->currentIndex() >= 0) {
    bool ok = false;
    const int size = FontSizeComboBox->currentText().toInt(&ok);
    font.setPointSize(ok && size > 0 ? size : 8);
  }
  host_.SetPreviewFont(font);
  if (SelectedHitColor().isValid()) host_.SetPreviewHitColor(SelectedHitColor());
  // The host's switches are set even when the settings could not be opened.
  host_.SetEnableNotifications(EnableNotificationsCheckBox->isChecked());
  host_.SetAutoMenuAssist(AutoMenuAssistCheckBox->isChecked());
  host_.SetPrintHighlights(PrintHighlightCheckBox->isChecked());
  try {
    // If the Outlook add-in throws, the Outlook Express one is not tried.
    SetOutlookToolbar(MSOToolbarCheckBox->isChecked());
    SetOutlookExpressToolbar(MSOEToolbarCheckBox->isChecked());
  } catch (const std::exception& e) {
    // Shown as the application's error box; the rest of this OK is skipped.
    last_error = QString::fromStdString(e.what());
    ShowMessageDialog(e.what(), QMessageBox::Critical, QMessageBox::Ok, this);
    return;
  }
  TKELMSearch& search = host_.MainSearch();
  const int level = ConflationComboBox->currentIndex();
  // Both "None" and an empty box clear the flag. The other search options and the last conflation
  // level stay as they are.
  if (level <= 0) {
    search.options = static_cast<TKELMSearchFlags>(search.options & ~sfConflate);
  } else {
    search.options = static_cast<TKELMSearchFlags>(search.options | sfConflate);
    search.conflation = static_cast<TKELMSearchConflation>(level - 1);
  }
  // Runs after the settings block has ended, so the new schedule is already written when a running
  // indexer is told to reload it.
  SetIndexerAutoStart(AutoIndexerCheckBox->isChecked(), true, indexer_folder_);
}

}  // namespace kelm
