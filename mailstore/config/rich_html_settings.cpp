/*
 * Moves the rich-HTML settings between a RichHtmlSettings value, an INI file and an older set of
 * registry values. One table of yes/no options drives the file reader, the file writer and the
 * registry reader, so the three cover the same fields. Both readers work over the settings they
 * are given: a missing entry falls back to the current value or, for some registry values, to a
 * fixed default. LoadRichHtmlSettings picks the source, and saving goes to the file alone. The
 * home folder is kept apart from the settings, in one string shared by the whole process.
 */
#include "mailstore/config/rich_html_settings.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "mailstore/short_string.h"
#include "platform/registry/registry.h"

namespace kelm::mail {

// The position is the number held in the settings and in the registry, while the file holds the
// name. Reordering would therefore change what a stored registry number selects; 1 is KVGFX_JPEG.
const std::array<std::string_view, 6> kGraphicTypeNames = {"KVGFX_GIF", "KVGFX_JPEG", "KVGFX_PNG",
                                                           "KVGFX_CGM", "KVGFX_WMF",  "KVGFX_JAVA"};
const std::array<std::string_view, 3> kTableBorderNames = {"SA_BaseOnDocument", "SA_NoBorder", "SA_Border"};

namespace {

constexpr std::string_view kT = kRichHtmlTemplateSection;
constexpr std::string_view kO = kRichHtmlOptionsSection;
constexpr char kUserSummary[] = "<META NAME=\"$NAME\" CONTENT=\"$CONTENT\">";
constexpr char kDefaultResolution[] = "600";

// The yes/no options in the file's order, with their names in the older
// registry settings; nRowsBeforeSplit stands in the file after the first four.
struct YesNoOption {
  const char* file_key;
  const char* registry_name;
  bool RichHtmlSettings::*field;
};
// The row order is the order in which the file's keys are written. The readers look keys up by
// name and do not depend on it.
constexpr YesNoOption kYesNoOptions[] = {
    {"bSupportColumnHeadings", "SheetColumnHeadings", &RichHtmlSettings::SheetColumnHeadings},
    {"bSupportRowHeadings", "SheetRowHeadings", &RichHtmlSettings::SheetRowHeadings},
    {"bRemoveEmptyColumns", "SheetRemoveEmpties", &RichHtmlSettings::SheetRemoveEmpties},
    {"bEnableEmptyRows", "EnableEmptyRows", &RichHtmlSettings::EnableEmptyRows},
    {"bSupportCellSpan", "SheetCellSpan", &RichHtmlSettings::SheetCellSpan},
    {"bSupportRowSpan", "SheetRowSpan", &RichHtmlSettings::SheetRowSpan},
    {"bSupportColumnWidth", "SheetColumnWidth", &RichHtmlSettings::SheetColumnWidth},
    {"bGenerateURLs", "GenerateURLs", &RichHtmlSettings::GenerateURLs},
    {"bSupportFontFace", "GenFACE", &RichHtmlSettings::GenFACE},
    {"bSupportRFC1942_cols", "GenCols", &RichHtmlSettings::GenCols},
    {"bNbspEmptyCells", "GenNbsp", &RichHtmlSettings::GenNbsp},
    {"bTabsToTables", "TabsToTables", &RichHtmlSettings::TabsToTables},
    {"bUseDocumentColors", "KeepColor", &RichHtmlSettings::KeepColor},
    {"bUseDocumentFontInfo", "KeepFont", &RichHtmlSettings::KeepFont},
};
// Rows 0 to 3 go before nRowsBeforeSplit, and bSupportCellSpan, row 4, comes after it. An option
// added among the first four needs this number raised.
constexpr size_t kYesNoBeforeRowsBeforeSplit = 4;

// Changes ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The entries of a table as a plain list.
struct Names {
  const std::string_view* entries;
  int count;
};

// Every value but kGraphicTypes gets the border names, so a new table needs its own branch here.
Names NamesOf(TkeyViewIniFile::NameTable table) {
  if (table == TkeyViewIniFile::NameTable::kGraphicTypes)
    return {kGraphicTypeNames.data(), static_cast<int>(kGraphicTypeNames.size())};
  return {kTableBorderNames.data(), static_cast<int>(kTableBorderNames.size())};
}

// The format with its first occurrence of marker replaced by text.
std::string KeyOf(std::string_view format, std::string_view marker, std::string_view text) {
  // For example "szTOCH%dStart" with "%d" and "3" gives "szTOCH3Start"; a format without the
  // marker comes back unchanged.
  std::string key(format);
  const size_t at = key.find(marker);
  if (at != std::string::npos) key.replace(at, marker.size(), text);
  return key;
}

// A whole decimal number (sign allowed, blanks around); nothing else.
bool ParseDecimal(std::string_view text, int32_t* out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Eleven characters are enough for "-2147483648", and a number that short cannot overflow
  // strtoll, so the range check below sees the true value.
  if (text.empty() || text.size() > 11) return false;
  const std::string s(text);
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // Parsing must reach the end of the text: "12x" stops at the x and is refused, as is a lone
  // sign. On refusal *out is untouched, which callers rely on to keep their default.
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Created on first use, so it is ready even for a call made during static initialization. It is
// empty until SetRichHtmlHomeFolder runs.
std::string& HomeFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

bool TkeyViewIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string line(value);
  // A line break inside a value would end its INI entry early. Each character is replaced singly,
  // so CR LF becomes two blanks. The unsigned cast keeps bytes above 127 from counting as negative
  // and being blanked.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return TIniFile::WriteString(section, key, line);
}

bool TkeyViewIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return TIniFile::WriteString(section, key, value ? "TRUE" : "FALSE");
}

bool TkeyViewIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // The default passes through the same comparison as text. A key that is present with any other
  // word, such as "yes", reads as false even when def is true.
  return Upper(ReadString(section, key, def ? "TRUE" : "FALSE")) == "TRUE";
}

int TkeyViewIniFile::ReadEnum(std::string_view section, std::string_view key, NameTable table, int def) const {
  const std::string value = Upper(ReadString(section, key));
  const Names names = NamesOf(table);
  for (int i = 0; i < names.count; ++i)
    if (Upper(names.entries[i]) == value) return i;
  return def;
}

bool TkeyViewIniFile::WriteEnum(std::string_view section, std::string_view key, NameTable table, int index) {
  const Names names = NamesOf(table);
  // The empty value matches no table entry, so ReadEnum later answers with its own default.
  return TIniFile::WriteString(section, key, index >= 0 && index < names.count ? names.entries[index] : "");
}

void TkeyViewIniFile::WriteNumberedKeys(std::string_view section, std::string_view format, int first, int last,
                                        std::string_view value) {
  // Both ends are included: 2 to 6 writes five keys, and a first above last writes none. The
  // class's own WriteString is called, so the value is made one line here too.
  for (int n = first; n <= last; ++n) WriteString(section, KeyOf(format, "%d", std::to_string(n)), value);
}

void TkeyViewIniFile::WriteNamedKeys(std::string_view section, std::string_view format,
                                     std::initializer_list<std::string_view> words, std::string_view value) {
  for (std::string_view w : words) WriteString(section, KeyOf(format, "%s", w), value);
}

std::string MaskResolution(std::string_view text) {
  // Characters keep their places instead of closing up: "72" gives "72" and two blanks, "a72"
  // gives a blank, "72" and a blank, and "12000" is cut to "1200".
  std::string out(4, ' ');
  for (size_t i = 0; i < out.size() && i < text.size(); ++i)
    if (text[i] >= '0' && text[i] <= '9') out[i] = text[i];
  return out;
}

std::string RichHtmlFilePath(std::string_view home_folder) {
  std::string path(home_folder);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + kRichHtmlFileName;
}

int LoadSettingsFromFile(const std::string& path, RichHtmlSettings* s) {
  const TkeyViewIniFile ini(path);
  // Checked before the first assignment, so a read error leaves the settings as they came in.
  if (!ini.ReadOk()) return ini.ReadError();
  using NT = TkeyViewIniFile::NameTable;
  s->HTMLStart = ini.ReadString(kT, "szMainTop", s->HTMLStart);
  s->HTMLEnd = ini.ReadString(kT, "szMainBottom", s->HTMLEnd);
  // SaveSettingsToFile puts the same text under all six numbers, so number 1 stands for the
  // family.
  s->TocHxStart = ini.ReadString(kT, "szTOCH1Start", s->TocHxStart);
  s->TocHx = ini.ReadString(kT, "szTOC_H1", s->TocHx);
  s->TocHxEnd = ini.ReadString(kT, "szTOCH1End", s->TocHxEnd);
  s->Hx = ini.ReadString(kT, "szFirstH1Start", s->Hx);
  s->H1End = ini.ReadString(kT, "szFirstH1End", s->H1End);
  s->GraphicRasterType = ini.ReadEnum(kO, "OutputRasterGraphicType", NT::kGraphicTypes, s->GraphicRasterType);
  s->GraphicVectorType = ini.ReadEnum(kO, "OutputVectorGraphicType", NT::kGraphicTypes, s->GraphicVectorType);
  // Masked on reading as well, since a file edited by hand can hold any text.
  s->GraphicXRes = MaskResolution(ini.ReadString(kO, "cxVectorToRasterXRes", s->GraphicXRes));
  s->GraphicYRes = MaskResolution(ini.ReadString(kO, "cxVectorToRasterYRes", s->GraphicYRes));
  for (const YesNoOption& o : kYesNoOptions) s->*o.field = ini.ReadBool(kO, o.file_key, s->*o.field);
  // The spin box keeps its number when the text is none.
  ParseDecimal(ini.ReadString(kO, "nRowsBeforeSplit", std::to_string(s->RowsBeforeSplit)), &s->RowsBeforeSplit);
  s->TableBorder = ini.ReadEnum(kO, "SATableBorder", NT::kTableBorders, s->TableBorder);
  return 0;
}

int SaveSettingsToFile(const std::string& path, const RichHtmlSettings& s) {
  TkeyViewIniFile ini(path);
  using NT = TkeyViewIniFile::NameTable;
  ini.WriteString(kT, "szMainTop", s.HTMLStart);
  ini.WriteString(kT, "szMainBottom", s.HTMLEnd);
  ini.WriteNumberedKeys(kT, "szTOCH%dStart", 1, 6, s.TocHxStart);
  ini.WriteNumberedKeys(kT, "szTOC_H%d", 1, 6, s.TocHx);
  ini.WriteNumberedKeys(kT, "szTOCH%dEnd", 1, 6, s.TocHxEnd);
  ini.WriteNamedKeys(kT, "sz%sH1Start", {"First", "Middle", "Last"}, s.Hx);
  ini.WriteNamedKeys(kT, "sz%sH1End", {"First", "Middle", "Last"}, s.H1End);
  // Level 1 has its First, Middle and Last keys above, so the numbering starts at 2.
  ini.WriteNumberedKeys(kT, "szH%dHTML", 2, 6, s.Hx);
  ini.WriteString(kT, "szUserSummary", kUserSummary);
  ini.WriteString(kO, "OutputCharSet", "KVCS_UNKNOWN");
  ini.WriteEnum(kO, "OutputRasterGraphicType", NT::kGraphicTypes, s.GraphicRasterType);
  ini.WriteEnum(kO, "OutputVectorGraphicType", NT::kGraphicTypes, s.GraphicVectorType);
  ini.WriteString(kO, "cxVectorToRasterXRes", MaskResolution(s.GraphicXRes));
  ini.WriteString(kO, "cxVectorToRasterYRes", MaskResolution(s.GraphicYRes));
  for (size_t i = 0; i < std::size(kYesNoOptions); ++i) {
    // Tested before the option is written, which puts the row count between bEnableEmptyRows and
    // bSupportCellSpan.
    if (i == kYesNoBeforeRowsBeforeSplit) ini.WriteString(kO, "nRowsBeforeSplit", std::to_string(s.RowsBeforeSplit));
    ini.WriteBool(kO, kYesNoOptions[i].file_key, s.*kYesNoOptions[i].field);
  }
  ini.WriteEnum(kO, "SATableBorder", NT::kTableBorders, s.TableBorder);
  return ini.UpdateFile();
}

bool DynamicHtmlKeyExists() {
  plat::RegKey key;
  return key.Open(plat::RegRoot::kCurrentUser, kDynamicHtmlKey, plat::kRegRead) == plat::kRegOk;
}

void LoadSettingsFromRegistry(RichHtmlSettings* s) {
  plat::RegKey key;
  if (key.Open(plat::RegRoot::kCurrentUser, kDynamicHtmlKey, plat::kRegRead) != plat::kRegOk) return;
  const auto text = [&key](const char* name, const std::string& def) {
    std::string value;
    return key.ReadString(name, &value) ? value : def;
  };
  // Numbers are stored as decimal text; a missing or unreadable one gives def.
  const auto number = [&](const char* name, int32_t def) {
    int32_t v = def;
    return ParseDecimal(text(name, std::to_string(def)), &v) ? v : def;
  };
  // Any number but 0 is yes. The word TRUE, which the file uses, is no number here and keeps the
  // current value.
  const auto yes_no = [&](const char* name, bool* value) { *value = number(name, *value ? 1 : 0) != 0; };
  // A stored choice outside its list keeps the current one.
  const auto choice = [&](const char* name, int def, int count, int* value) {
    const int32_t v = number(name, def);
    if (v >= 0 && v < count) *value = v;
  };
  for (const YesNoOption& o : kYesNoOptions) yes_no(o.registry_name, &(s->*o.field));
  // A missing value selects the fixed default 1, not the current choice. A stored 6 is outside the
  // six entries, 0 to 5, and leaves the current choice alone.
  choice("GraphicRasterType", 1, static_cast<int>(kGraphicTypeNames.size()), &s->GraphicRasterType);
  choice("GraphicVectorType", 1, static_cast<int>(kGraphicTypeNames.size()), &s->GraphicVectorType);
  choice("TableBorder", 0, static_cast<int>(kTableBorderNames.size()), &s->TableBorder);
  s->GraphicXRes = MaskResolution(text("GraphicXRes", kDefaultResolution));
  s->GraphicYRes = MaskResolution(text("GraphicYRes", kDefaultResolution));
  s->RowsBeforeSplit = number("RowsBeforeSplit", s->RowsBeforeSplit);
  s->HTMLStart = text("HTMLStart", s->HTMLStart);
  s->HTMLEnd = text("HTMLEnd", s->HTMLEnd);
  s->TocHxStart = text("TocHxStart", s->TocHxStart);
  s->TocHx = text("TocHx", s->TocHx);
  s->TocHxEnd = text("TocHxEnd", s->TocHxEnd);
  s->Hx = text("Hx", s->Hx);
  s->H1End = text("H1End", s->H1End);
}

RichHtmlSettings LoadRichHtmlSettings(const std::string& path) {
  RichHtmlSettings s;
  bool exists = false;
  ResolveMailPath(path, &exists);
  // An existing file wins even when it cannot be read; the registry is then not consulted. With
  // neither source, the file branch runs and the defaults remain.
  if (exists || !DynamicHtmlKeyExists()) {
    // What could be read stays; the rest keeps the defaults.
    LoadSettingsFromFile(path, &s);
  } else {
    LoadSettingsFromRegistry(&s);
  }
  return s;
}

void SetRichHtmlHomeFolder(std::string_view folder) {
  std::string f(folder.substr(0, kShortStringMax));
  if (f.empty() || f.back() != '\\') f += '\\';
  // The added backslash can make 256 characters: a folder of 255 without one loses it again here,
  // and RichHtmlFilePath then supplies it when building the path.
  if (f.size() > static_cast<size_t>(kShortStringMax)) f.resize(kShortStringMax);
  HomeFolder() = std::move(f);
}

// The reference is to the shared string, so a later SetRichHtmlHomeFolder changes what a holder
// sees; copy it to keep the old folder.
const std::string& RichHtmlHomeFolder() { return HomeFolder(); }

}  // namespace kelm::mail
