// The dialog "Rich HTML Options": the settings of the outside HTML export
// (graphics, spreadsheets, documents, the page frame, the table of contents)
// loaded from the settings file of the home folder (or the older registry
// settings) and written back on OK. RichHtmlSettings holds them; this is
// their face.
#pragma once

#include <QDialog>
#include <string>

#include "mailstore/config/rich_html_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kelm::forms {

class TKVHTMLForm : public QDialog {
 public:
  // Loads the settings file of the home folder (FormCreate).
  explicit TKVHTMLForm(QWidget* owner = nullptr, const std::string& home_folder = mail::RichHtmlHomeFolder());

  // Writes the settings file and closes with OK.
  void okClick();
  // Closes with Cancel; nothing is written.
  void cancelClick();

  // The controls' settings, and the settings shown in the controls.
  mail::RichHtmlSettings Settings() const;
  void Show(const mail::RichHtmlSettings& s);
  const std::string& FilePath() const { return path_; }

  QTabWidget* pages;
  QComboBox* GraphicRasterType;
  QComboBox* GraphicVectorType;
  QLineEdit* GraphicXRes;
  QLineEdit* GraphicYRes;
  QCheckBox* SheetColumnHeadings;
  QCheckBox* SheetRowHeadings;
  QCheckBox* SheetRemoveEmpties;
  QCheckBox* EnableEmptyRows;
  QSpinBox* RowsBeforeSplit;
  QCheckBox* SheetCellSpan;
  QCheckBox* SheetRowSpan;
  QCheckBox* SheetColumnWidth;
  QCheckBox* GenerateURLs;
  QCheckBox* GenFACE;
  QCheckBox* GenCols;
  QCheckBox* GenNbsp;
  QCheckBox* TabsToTables;
  QCheckBox* KeepColor;
  QCheckBox* KeepFont;
  QComboBox* TableBorder;
  QPlainTextEdit* HTMLStart;
  QPlainTextEdit* HTMLEnd;
  QPlainTextEdit* TocHxStart;
  QPlainTextEdit* TocHx;
  QPlainTextEdit* TocHxEnd;
  QPlainTextEdit* Hx;
  QPlainTextEdit* H1End;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  std::string path_;
};

}  // namespace kelm::forms
