// The rich-HTML settings file kelmrhtm.cfg: how the outside HTML export
// filter lays out graphics, spreadsheets, tables, the page frame and a table
// of contents. The library writes it from the "Rich HTML Options" dialog, or
// headless with the current settings when the engine finds none.
//
// Layout (an INI file, keys in the order written; a new file has them in this
// order, an existing one keeps its order and gets its values replaced):
//   [KVHTMLTemplateEx]
//    1 szMainTop                                HTMLStart
//    2 szMainBottom                             HTMLEnd
//    3 szTOCH1Start .. szTOCH6Start             TocHxStart (the same in all six)
//    4 szTOC_H1 .. szTOC_H6                     TocHx
//    5 szTOCH1End .. szTOCH6End                 TocHxEnd
//    6 szFirstH1Start szMiddleH1Start szLastH1Start   Hx
//    7 szFirstH1End szMiddleH1End szLastH1End   H1End
//    8 szH2HTML .. szH6HTML                     Hx again
//    9 szUserSummary                            <META NAME="$NAME" CONTENT="$CONTENT">
//   [KVHTMLOptionsEx]
//   10 OutputCharSet                            KVCS_UNKNOWN
//   11 OutputRasterGraphicType                  graphic-type name
//   12 OutputVectorGraphicType                  graphic-type name
//   13 cxVectorToRasterXRes                     four places, digits or blanks
//   14 cxVectorToRasterYRes
//   15..18 bSupportColumnHeadings bSupportRowHeadings bRemoveEmptyColumns bEnableEmptyRows
//   19 nRowsBeforeSplit                         decimal
//   20..29 bSupportCellSpan bSupportRowSpan bSupportColumnWidth bGenerateURLs
//          bSupportFontFace bSupportRFC1942_cols bNbspEmptyCells bTabsToTables
//          bUseDocumentColors bUseDocumentFontInfo
//   30 SATableBorder                            table-border name
// Yes/no keys hold TRUE or FALSE; texts are one line (characters below 32
// become blanks). Only the first key of each text family is read back.
//
// Older settings lie in the registry key "Software\KELM\Dynamic HTML" of the
// current user, one text value per setting named as the setting; they are
// read only while no settings file exists, and never written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mailstore/ini_file.h"

namespace kelm::mail {

constexpr char kRichHtmlFileName[] = "kelmrhtm.cfg";
constexpr char kRichHtmlTemplateSection[] = "KVHTMLTemplateEx";
constexpr char kRichHtmlOptionsSection[] = "KVHTMLOptionsEx";
constexpr char kDynamicHtmlKey[] = "Software\\KELM\\Dynamic HTML";

// The name tables of the two kinds of choice, index 0 first.
extern const std::array<std::string_view, 6> kGraphicTypeNames;  // KVGFX_GIF ... KVGFX_JAVA
extern const std::array<std::string_view, 3> kTableBorderNames;  // SA_BaseOnDocument ...

// Every setting the dialog edits, with the dialog's defaults. Choices are
// indexes into the name tables.
struct RichHtmlSettings {
  int GraphicRasterType = 1;  // JPEG
  int GraphicVectorType = 1;
  std::string GraphicXRes = "600 ";
  std::string GraphicYRes = "600 ";
  bool SheetColumnHeadings = false;
  bool SheetRowHeadings = false;
  bool SheetRemoveEmpties = false;
  bool EnableEmptyRows = true;
  int32_t RowsBeforeSplit = 0;
  bool SheetCellSpan = false;
  bool SheetRowSpan = false;
  bool SheetColumnWidth = false;
  bool GenerateURLs = true;
  bool GenFACE = true;
  bool GenCols = true;
  bool GenNbsp = true;
  bool TabsToTables = false;
  bool KeepColor = true;
  bool KeepFont = true;
  int TableBorder = 0;  // base on document
  std::string HTMLStart, HTMLEnd, TocHxStart, TocHx, TocHxEnd, Hx, H1End;

  bool operator==(const RichHtmlSettings&) const = default;
};

// The INI file class of the settings file: TIniFile with one-line texts,
// TRUE/FALSE yes/no values, and keys by table and by key family.
class TkeyViewIniFile : public TIniFile {
 public:
  using TIniFile::TIniFile;
  enum class NameTable { kGraphicTypes, kTableBorders };

  // Every character below 32 becomes a blank: a multi-line text is one line.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);  // TRUE / FALSE
  // Yes exactly when the text, upper-cased, is TRUE ("1" is no); def when
  // the key is missing.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // The index of the key's text in a table, both upper-cased; def when none.
  int ReadEnum(std::string_view section, std::string_view key, NameTable table, int def) const;
  // The entry at index; an empty value for an index outside the table.
  bool WriteEnum(std::string_view section, std::string_view key, NameTable table, int index);
  // value under format's "%d" replaced by each number first..last.
  void WriteNumberedKeys(std::string_view section, std::string_view format, int first, int last,
                         std::string_view value);
  // value under format's "%s" replaced by each word, in order.
  void WriteNamedKeys(std::string_view section, std::string_view format,
                      std::initializer_list<std::string_view> words, std::string_view value);
};

// The resolution boxes' text: four places, each a digit or a blank.
std::string MaskResolution(std::string_view text);

// The settings file of a home folder: the folder, "\" added when missing,
// and "kelmrhtm.cfg".
std::string RichHtmlFilePath(std::string_view home_folder);

// Reads the settings the file holds over *settings (a missing key keeps its
// value, a missing file all of them). Returns the numbered reason an existing
// file could not be read, or 0.
int LoadSettingsFromFile(const std::string& path, RichHtmlSettings* settings);
// Writes the thirty rows in order. Returns 0, or the numbered reason the
// file could not be written (it is then left as it was).
int SaveSettingsToFile(const std::string& path, const RichHtmlSettings& settings);
// Whether the registry key of the older settings exists (any error: no).
bool DynamicHtmlKeyExists();
// Reads the older settings over *settings: yes/no and numbers from decimal
// text, choices as their index (one outside the table keeps the current
// choice), the resolutions with "600" as default.
void LoadSettingsFromRegistry(RichHtmlSettings* settings);
// The dialog's loading: the defaults, then the file when it exists or when
// the registry holds no older settings, else the registry.
RichHtmlSettings LoadRichHtmlSettings(const std::string& path);

// The home folder the settings file lies in: library-wide, set by WYSHTML
// (a "\" added when its last character is not one), at most 255 characters.
void SetRichHtmlHomeFolder(std::string_view folder);
const std::string& RichHtmlHomeFolder();

}  // namespace kelm::mail
