/*
 * Builds a fixed-size dialog of five tabs over the Rich HTML settings and moves the values both
 * ways. The constructor creates the controls, then loads the settings from path_ and hands them to
 * Show(). On OK, Settings() reads the controls back and the result is saved to the same path
 * before the dialog closes. Show() and Settings() mirror each other field by field, so a new
 * option needs a control and a line in both. Memo text is held as Windows-1252 in the settings and
 * as QString in the controls.
 */
#include "mailstore/forms/stores/rich_html_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <climits>

#include "mailstore/forms/controls/win1252_text.h"
#include "mailstore/forms/controls/dialog_buttons.h"

namespace kelm::forms {
namespace {

// Marks an option control: the older registry settings are named after it.
constexpr int kOptionTag = 1;

// Gives a control its object name and the option mark, and returns it with its own type so that
// creating and marking fit in one expression. Since the name doubles as a settings name, renaming
// a control is more than a cosmetic change.
template <typename W>
W* Tagged(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  w->setProperty("tag", kOptionTag);
  return w;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption) {
  return Tagged(new QCheckBox(caption, parent), name);
}

QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
  auto* c = Tagged(new QComboBox(parent), name);
  c->addItems(items);  // a drop-down list: no text of its own
  return c;
}

// An edit for up to four digits or blanks. Blanks must be allowed because the masked form is
// padded to four places: 72 is held as "72" and two blanks.
QLineEdit* Resolution(QWidget* parent, const char* name) {
  auto* e = Tagged(new QLineEdit(parent), name);
  e->setMaxLength(4);
  // The validator is a child of the edit and goes with it. It checks typing only, not setText(),
  // which is why Show() and Settings() pass the text through MaskResolution as well.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]{0,4}")), e));
  e->setFixedWidth(60);
  return e;
}

// Without wrapping, a line on the screen is a line of the HTML text.
QPlainTextEdit* Memo(QWidget* parent, const char* name) {
  auto* m = Tagged(new QPlainTextEdit(parent), name);
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  return m;
}

// A memo's lines end with CR LF, as the settings file has always had them.
std::string MemoText(const QPlainTextEdit* m) {
  // toPlainText() separates lines with a bare LF, so the replacement cannot double a CR: "a", LF,
  // "b" becomes "a", CR LF, "b".
  QString text = m->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ToWin1252(text);
}

// The page is created without a parent because addTab() hands it to the tab widget, which then
// owns it.
QWidget* Page(QTabWidget* pages, const char* caption) {
  auto* w = new QWidget;
  pages->addTab(w, QString::fromLatin1(caption));
  return w;
}

}  // namespace

// The order matters: path_ is set first, every control is created next, and only then are the
// settings loaded and shown.
TKVHTMLForm::TKVHTMLForm(QWidget* owner, const std::string& home_folder)
    : QDialog(owner), path_(mail::RichHtmlFilePath(home_folder)) {
  setWindowTitle(QStringLiteral("Rich HTML Options"));
  pages = new QTabWidget(this);
  // Both graphics lists share this order, and the settings keep the position, not the text: 0 is
  // GIF, 2 is PNG. Reordering or inserting an entry changes what stored settings mean.
  const QStringList graphic_types = {"GIF", "JPEG", "PNG", "CGM", "WMF", "JAVA"};

  QWidget* graphics = Page(pages, "Graphics");
  auto* gl = new QFormLayout(graphics);
  // Keeps the lists and the narrow resolution edits at their own width instead of stretching them
  // across the page.
  gl->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  GraphicRasterType = Combo(graphics, "GraphicRasterType", graphic_types);
  GraphicVectorType = Combo(graphics, "GraphicVectorType", graphic_types);
  GraphicXRes = Resolution(graphics, "GraphicXRes");
  GraphicYRes = Resolution(graphics, "GraphicYRes");
  gl->addRow(QStringLiteral("Serve Raster graphics as:"), GraphicRasterType);
  gl->addRow(QStringLiteral("Serve Vector graphics as:"), GraphicVectorType);
  gl->addRow(QStringLiteral("X resolution:"), GraphicXRes);
  gl->addRow(QStringLiteral("Y resolution:"), GraphicYRes);

  QWidget* sheets = Page(pages, "Spreadsheets");
  auto* sl = new QVBoxLayout(sheets);
  SheetColumnHeadings = Check(sheets, "SheetColumnHeadings", QStringLiteral("Generate column headings"));
  SheetRowHeadings = Check(sheets, "SheetRowHeadings", QStringLiteral("Generate row headings"));
  SheetRemoveEmpties = Check(sheets, "SheetRemoveEmpties", QStringLiteral("Remove empty columns"));
  EnableEmptyRows = Check(sheets, "EnableEmptyRows", QStringLiteral("Remove empty rows"));
  RowsBeforeSplit = Tagged(new QSpinBox(sheets), "RowsBeforeSplit");
  // A spin box starts with the range 0 to 99 and clamps what it is given. With that range a stored
  // 500 would show as 99 and be written back as 99 on OK.
  RowsBeforeSplit->setRange(INT_MIN, INT_MAX);
  SheetCellSpan = Check(sheets, "SheetCellSpan", QStringLiteral("Generate cell span data"));
  SheetRowSpan = Check(sheets, "SheetRowSpan", QStringLiteral("Generate row span data"));
  SheetColumnWidth = Check(sheets, "SheetColumnWidth", QStringLiteral("Generate column width data"));
  // The boxes are added in two groups so that the row with the split count lands between them; the
  // order of adding is the order on the page.
  for (QWidget* w : {SheetColumnHeadings, SheetRowHeadings, SheetRemoveEmpties, EnableEmptyRows}) sl->addWidget(w);
  auto* split = new QHBoxLayout;
  split->addWidget(new QLabel(QStringLiteral("Split tables after maximum of"), sheets));
  split->addWidget(RowsBeforeSplit);
  split->addWidget(new QLabel(QStringLiteral("rows"), sheets));
  split->addStretch();
  sl->addLayout(split);
  for (QWidget* w : {SheetCellSpan, SheetRowSpan, SheetColumnWidth}) sl->addWidget(w);
  sl->addStretch();

  QWidget* docs = Page(pages, "Documents");
  auto* dl = new QVBoxLayout(docs);
  GenerateURLs = Check(docs, "GenerateURLs", QStringLiteral("Allow URL string guessing. Adds <A> and </A> for navigation"));
  GenFACE = Check(docs, "GenFACE", QStringLiteral("Generate FACE specifications"));
  GenCols = Check(docs, "GenCols", QStringLiteral("Generate \"cols=x\" specifications"));
  GenNbsp = Check(docs, "GenNbsp", QStringLiteral("Insert non-breaking space in empty table cells"));
  TabsToTables = Check(docs, "TabsToTables", QStringLiteral("Convert Tabs to Tables"));
  KeepColor = Check(docs, "KeepColor", QStringLiteral("Keep same color attributes as original document"));
  KeepFont = Check(docs, "KeepFont", QStringLiteral("Keep same font information as original document"));
  // Stored by position like the graphic types, so the order of these three entries is fixed too: 2
  // is "Always on".
  TableBorder = Combo(docs, "TableBorder", {"Base on document", "Always off", "Always on"});
  for (QWidget* w : {GenerateURLs, GenFACE, GenCols, GenNbsp, TabsToTables, KeepColor, KeepFont}) dl->addWidget(w);
  auto* border = new QHBoxLayout;
  border->addWidget(new QLabel(QStringLiteral("Table borders"), docs));
  border->addWidget(TableBorder);
  border->addStretch();
  dl->addLayout(border);
  dl->addStretch();

  QWidget* container = Page(pages, "HTML Container");
  auto* cl = new QVBoxLayout(container);
  HTMLStart = Memo(container, "HTMLStart");
  HTMLEnd = Memo(container, "HTMLEnd");
  cl->addWidget(new QLabel(QStringLiteral("HTML at start of page"), container));
  cl->addWidget(HTMLStart);
  cl->addWidget(new QLabel(QStringLiteral("HTML at end of page"), container));
  cl->addWidget(HTMLEnd);

  QWidget* toc = Page(pages, "Table of Contents");
  auto* tl = new QFormLayout(toc);
  TocHxStart = Memo(toc, "TocHxStart");
  TocHx = Memo(toc, "TocHx");
  TocHxEnd = Memo(toc, "TocHxEnd");
  Hx = Memo(toc, "Hx");
  H1End = Memo(toc, "H1End");
  tl->addRow(QStringLiteral("At start of level"), TocHxStart);
  tl->addRow(QStringLiteral("For each item"), TocHx);
  tl->addRow(QStringLiteral("At end of level"), TocHxEnd);
  tl->addRow(QStringLiteral("Upon each heading"), Hx);
  tl->addRow(QStringLiteral("At end of each H1"), H1End);
  auto* note = new QLabel(QStringLiteral("Note: insert a $TOC token in the HTML Container page where ever you want the "
                                         "table of contents to be placed."),
                          toc);
  // Unwrapped, the label would ask for the width of its whole sentence.
  note->setWordWrap(true);
  tl->addRow(note);

  // The buttons get object names too, so they can be found with findChild(), but no option mark,
  // since they hold no setting.
  const DialogButtons buttons = MakeOkCancelRow(this, "btn_ok", "btn_cancel");
  btn_ok = buttons.ok;
  btn_cancel = buttons.cancel;
  // okClick() and cancelClick() are ordinary public methods, so calling them directly does the
  // same as the buttons.
  connect(btn_ok, &QPushButton::clicked, this, [this] { okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { cancelClick(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(buttons.row);

  // Show() touches every option control, so it can only run once all pages are built.
  Show(mail::LoadRichHtmlSettings(path_));
  resize(640, 440);
  // Pins the size just set, so the user cannot resize the dialog.
  setFixedSize(size());
}

// Takes a snapshot of the controls and changes nothing, so it may be called at any time after
// construction. Lists give their position, boxes their tick, and memos go through MemoText for CR
// LF line ends and Windows-1252.
mail::RichHtmlSettings TKVHTMLForm::Settings() const {
  mail::RichHtmlSettings s;
  s.GraphicRasterType = GraphicRasterType->currentIndex();
  s.GraphicVectorType = GraphicVectorType->currentIndex();
  // Masked again on the way out, so a half-filled edit still yields the padded form.
  s.GraphicXRes = mail::MaskResolution(GraphicXRes->text().toStdString());
  s.GraphicYRes = mail::MaskResolution(GraphicYRes->text().toStdString());
  s.SheetColumnHeadings = SheetColumnHeadings->isChecked();
  s.SheetRowHeadings = SheetRowHeadings->isChecked();
  s.SheetRemoveEmpties = SheetRemoveEmpties->isChecked();
  s.EnableEmptyRows = EnableEmptyRows->isChecked();
  s.RowsBeforeSplit = RowsBeforeSplit->value();
  s.SheetCellSpan = SheetCellSpan->isChecked();
  s.SheetRowSpan = SheetRowSpan->isChecked();
  s.SheetColumnWidth = SheetColumnWidth->isChecked();
  s.GenerateURLs = GenerateURLs->isChecked();
  s.GenFACE = GenFACE->isChecked();
  s.GenCols = GenCols->isChecked();
  s.GenNbsp = GenNbsp->isChecked();
  s.TabsToTables = TabsToTables->isChecked();
  s.KeepColor = KeepColor->isChecked();
  s.KeepFont = KeepFont->isChecked();
  s.TableBorder = TableBorder->currentIndex();
  s.HTMLStart = MemoText(HTMLStart);
  s.HTMLEnd = MemoText(HTMLEnd);
  s.TocHxStart = MemoText(TocHxStart);
  s.TocHx = MemoText(TocHx);
  s.TocHxEnd = MemoText(TocHxEnd);
  s.Hx = MemoText(Hx);
  s.H1End = MemoText(H1End);
  return s;
}

// The inverse of Settings(). It replaces the content of every option control, including anything
// the user has typed, and leaves the file alone.
void TKVHTMLForm::Show(const mail::RichHtmlSettings& s) {
  GraphicRasterType->setCurrentIndex(s.GraphicRasterType);
  GraphicVectorType->setCurrentIndex(s.GraphicVectorType);
  GraphicXRes->setText(QString::fromStdString(mail::MaskResolution(s.GraphicXRes)));
  GraphicYRes->setText(QString::fromStdString(mail::MaskResolution(s.GraphicYRes)));
  SheetColumnHeadings->setChecked(s.SheetColumnHeadings);
  SheetRowHeadings->setChecked(s.SheetRowHeadings);
  SheetRemoveEmpties->setChecked(s.SheetRemoveEmpties);
  EnableEmptyRows->setChecked(s.EnableEmptyRows);
  RowsBeforeSplit->setValue(s.RowsBeforeSplit);
  SheetCellSpan->setChecked(s.SheetCellSpan);
  SheetRowSpan->setChecked(s.SheetRowSpan);
  SheetColumnWidth->setChecked(s.SheetColumnWidth);
  GenerateURLs->setChecked(s.GenerateURLs);
  GenFACE->setChecked(s.GenFACE);
  GenCols->setChecked(s.GenCols);
  GenNbsp->setChecked(s.GenNbsp);
  TabsToTables->setChecked(s.TabsToTables);
  KeepColor->setChecked(s.KeepColor);
  KeepFont->setChecked(s.KeepFont);
  TableBorder->setCurrentIndex(s.TableBorder);
  // Set as plain text so the markup appears as source instead of being rendered. CR LF is taken as
  // one line break, which MemoText turns into CR LF again.
  HTMLStart->setPlainText(FromWin1252(s.HTMLStart));
  HTMLEnd->setPlainText(FromWin1252(s.HTMLEnd));
  TocHxStart->setPlainText(FromWin1252(s.TocHxStart));
  TocHx->setPlainText(FromWin1252(s.TocHx));
  TocHxEnd->setPlainText(FromWin1252(s.TocHxEnd));
  Hx->setPlainText(FromWin1252(s.Hx));
  H1End->setPlainText(FromWin1252(s.H1End));
}

void TKVHTMLForm::okClick() {
  // A file that cannot be written stays as it was; the caller is not told.
  mail::SaveSettingsToFile(path_, Settings());
  accept();
}

// Escape and the window's close button end in the same reject().
void TKVHTMLForm::cancelClick() { reject(); }

}  // namespace kelm::forms
