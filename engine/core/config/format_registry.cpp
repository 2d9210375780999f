/*
 * Translates between document format codes, display names and keywords using two fixed tables.
 * Short names are indexed directly by code, while the position table pairs each display name and
 * keyword with a code. Positions count from 1 and are not codes: position 1 holds code 33.
 * Searches by code or keyword run from the top of the position table, so the first matching row
 * decides. The external module's names are the exception: they live in the instance's state and
 * are set at run time.
 */
#include "engine/core/config/format_registry.h"

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"

namespace kelm {

namespace {

// The index is the format code, from 0 for Unknown to 66 for Flash, so inserting a name in the
// middle would shift every code after it.
const char* const kShortNames[kFmtLastCode + 1] = {
    "Unknown",     "ByPass",      "ASCII",      "WordStar",   "MultiMate",  "MS Word",
    "WordPerfect", "DCA",         "Source",     "ProWrite",   "WdPerfect42", "XyWrite",
    "WordStar5/6", "Ws2000",      "Manuscript", "DW4",        "WangWP",     "Samna",
    "FW3",         "FFT",         "RTF",        "OK4",        "Open Access", "dBASE/Fox",
    "Q&A Write",   "WinWord",     "DW5",        "WangWp Plus", "Signature", "MASS-11",
    "Ami Pro",     "StenoCAT",    "SpreadSheet", "Automatic", "MS Works",   "Graphic",
    "WestLaw",     "Uniplex",     "External",   "Transcript", "SGML",       "WYSIWYG",
    "WinWord 6",   "Compuserve",  "Annotation", "SQL",        "Win Write",  "PowerPoint",
    "MS Works 3",  "HTML",        "HTML Raw",   "PDF",        "Excel",      "E-Mail",
    "Message",     "AutoCAD",     "Hangul",     "WordPro",    "CHM",        "ZIP",
    "MP3",         "ACT",         "XML",        "Lotus Notes", "EML",       "MHT",
    "Flash"};

// Several rows may share a code: ASCII and FORMATTED both give 2. The earlier row supplies the
// name reported for that code, so aliases belong after the main row.
struct TFormatEntry {
  const char* display;  // nullptr for the keyword aliases
  const char* keyword;
  TDocumentFormat code;
};

// Positions 1..64 (index position - 1).
const TFormatEntry kPositions[kFmtKeywordPositions] = {
    {"Best Guess (of...)", "AUTO", 33},
    {"Lotus Ami Pro", "AMIPRO", 30},
    {"ASCII Text", "ASCII", 2},
    {"ASCII Transcript", "TRANSCRIPT", 39},
    {"ASCII Source code", "SOURCE", 8},
    {"AutoCAD", "AUTOCAD", 55},
    {"Compuserve E-Mail", "COMPUSERVE", 43},
    {"dBASE / FoxPro", "DBASEIII", 23},
    {"DisplayWrite 4", "DW4", 15},
    {"DisplayWrite 5", "DW5", 26},
    {nullptr /* the external module's name */, "EXTERNAL", 38},
    {"FrameWork 3", "FW3", 18},
    {"Haansoft Hangul", "HANGUL", 56},
    {"HTML Text Only", "HTML", 49},
    {"HTML Raw Codes", "HTMLRAW", 50},
    {"IBM DCA/RFT", "DCA", 7},
    {"IBM FFT", "FFT", 19},
    {"Lotus Manuscript", "MANUSCRIPT", 14},
    {"MASS-11 PC", "MASS11", 29},
    {"Microsoft MSG", "MSG", 54},
    {"Microsoft Excel", "EXCEL", 52},
    {"Microsoft RTF", "RTF", 20},
    {"Microsoft Word (DOS)", "MSWORD", 5},
    {"Microsoft Word", "WINWORD", 25},
    {"Microsoft Works", "MSWORKS", 34},
    {"Multimate", "MULTIMATE", 4},
    {"Open Access II", "OPENACCESS", 22},
    {"Adobe Acrobat (PDF)", "PDF", 51},
    {"Microsoft PowerPoint", "POWERPOINT", 47},
    {"Professional Write", "PROWRITE", 9},
    {"Q & A Write", "Q&A", 24},
    {"SGML Text Only", "SGML", 40},
    {"SpreadSheet/Other", "SPREADSHEET", 32},
    {"Uniplex", "UNIPLEX", 37},
    {"Wang IWP", "WANGWP", 16},
    {"Wang WP PLUS", "WANGWPPLUS", 27},
    {"Windows Write", "WINWRITE", 46},
    {"WordPerfect 4.2", "WORDPERFECT42", 10},
    {"WordPerfect 5 - 2000", "WORDPERFECT", 6},
    {"Wordstar 2000", "WORDSTAR2000", 13},
    {"Wordstar 5 or 6", "WORDSTAR5", 12},
    {"Wordstar 3 or 4", "WORDSTAR4", 3},
    {"XYWrite", "XYWRITE", 11},
    {"Lotus WordPro", "WORDPRO", 57},
    {"External Image Viewer", "GRAPHIC", 35},
    {"Microsoft HTML Help (CHM)", "CHM", 58},
    {"ZIP files", "ZIP", 59},
    {"MP3", "MP3", 60},
    {"XML", "XML", 62},
    {"Microsoft EML", "EML", 64},
    {"Microsoft Web Archive (MHT)", "MHT", 65},
    {"Flash", "FLASH", 66},
    {"BYPASS", "BYPASS", 1},
    {nullptr, "MS", 14},
    {nullptr, "OAII", 22},
    {nullptr, "QA", 24},
    {nullptr, "BYPASS", 1},
    {nullptr, "WORDSTAR", 3},
    {nullptr, "FORMATTED", 2},
    {nullptr, "WESTLAW", 36},
    {nullptr, "OK4", 21},
    {nullptr, "STENOCAT", 31},
    {nullptr, "SAMNA", 17},
    {nullptr, "WYSIWYG", 41},
};

constexpr char kUnknownFormat[] = "?Format?";

ShortString Cut(std::string_view s, size_t n) { return ShortString(s.substr(0, std::min(s.size(), n))); }

}  // namespace

ShortString Fmt_Short_Name(int code) {
  if (code < 0 || code > kFmtLastCode) return ShortString();
  if (code == kFmtExternal) return State<FormatRegistryState>().external_short_name;
  ShortString s(kShortNames[code]);
  // Brings every table name to the same width; the external name returned above gets that width in
  // Fmt_Set_External_Names.
  s.resize(kFmtShortNameWidth);
  return s;
}

void Fmt_Set_External_Names(std::string_view display_name, std::string_view short_name) {
  auto& st = State<FormatRegistryState>();
  // The limit of 30 is the same one Fmt_Display_Name_Of applies to its result.
  st.external_display_name = Cut(display_name, 30);
  st.external_short_name = Cut(short_name, kFmtShortNameWidth);
  st.external_short_name.resize(kFmtShortNameWidth);
}

// The name lookups here do not consult this flag; they return the external names whether it is set
// or not.
bool Fmt_External_Loaded() { return State<FormatRegistryState>().external_loaded; }
void Fmt_Set_External_Loaded(bool on) { State<FormatRegistryState>().external_loaded = on; }

ShortString Fmt_Display_Name(int16_t position, TDocumentFormat* code) {
  if (position < 1 || position > kFmtDisplayPositions) {
    if (code) *code = 0;
    return ShortString(kUnknownFormat);
  }
  const TFormatEntry& e = kPositions[position - 1];
  if (code) *code = e.code;
  // Position 11, the external module, has no fixed text, so its name comes from the instance.
  if (!e.display) return State<FormatRegistryState>().external_display_name;
  return ShortString(e.display);
}

ShortString Fmt_Keyword(int16_t position, TDocumentFormat* code) {
  // Unlike the display lookup, which answers a bad position with a placeholder and code 0, this
  // treats it as an internal error.
  if (position < 1 || position > kFmtKeywordPositions) Err_Internal("HrWpName-02");
  const TFormatEntry& e = kPositions[position - 1];
  if (code) *code = e.code;
  return ShortString(e.keyword);
}

ShortString Fmt_Display_Name_Of(int16_t position) { return Cut(Fmt_Display_Name(position, nullptr).view(), 30); }

// The name is discarded; only the code passed back matters, and it is 0 for a position outside the
// display range.
TDocumentFormat Fmt_Code_By_Display(int16_t position) {
  TDocumentFormat c = 0;
  Fmt_Display_Name(position, &c);
  return c;
}

ShortString Fmt_Keyword_Of(int16_t position) { return Cut(Fmt_Keyword(position, nullptr).view(), 30); }

TDocumentFormat Fmt_Code_Of(int16_t position) {
  TDocumentFormat c = 0;
  Fmt_Keyword(position, &c);
  return c;
}

// Also changes the caller's string to upper case, because the table's keywords are compared
// exactly: "html" becomes HTML and gives 49. A keyword in no row gives 0.
TDocumentFormat Fmt_Code_Of_Keyword(ShortString& keyword) {
  keyword = Str_Upper(keyword.view());
  for (const auto& e : kPositions)
    if (keyword.view() == e.keyword) return e.code;
  return 0;
}

ShortString Fmt_Keyword_Of_Code(int code) {
  const int16_t p = Fmt_Position_Of_Code(code);
  // Position 0 means the code has no row, so it must be ruled out before 1 is subtracted for the
  // index.
  return p ? Cut(kPositions[p - 1].keyword, 20) : ShortString();
}

// Returns the first position holding the code, or 0 if there is none. Code 22 gives position 27,
// OPENACCESS, and not its later alias OAII.
int16_t Fmt_Position_Of_Code(int code) {
  for (int16_t p = 1; p <= kFmtKeywordPositions; ++p)
    if (kPositions[p - 1].code == code) return p;
  return 0;
}

ShortString Fmt_Attribute(int16_t code, int16_t kind) {
  if (code > 67) return ShortString();
  // These codes are answered before the position table is searched: 41 has a row there without a
  // display name, and the other six have no row at all. Only 42 and 45 look at the kind; the rest
  // give the same text for any kind.
  switch (code) {
    case 41: return ShortString("WYSIWYG");
    case 42: return ShortString(kind == 1 ? "Microsoft Word" : "WINWORD");
    case 44: return ShortString("KELM Annotation");
    case 45: return ShortString(kind == 1 ? "SQL Data Source" : "SQL Data");
    case 53: return ShortString("E-mail");
    case 61: return ShortString("ACT");
    case 63: return ShortString("Lotus Notes");
    default: break;
  }
  // A code without a row, such as 28, becomes position 0 and so yields "?Format?" as a display
  // name, while the keyword request below yields an empty string.
  if (kind == 1) return Fmt_Display_Name(Fmt_Position_Of_Code(code), nullptr);
  if (kind == 2) return Fmt_Keyword_Of_Code(code);
  return ShortString();
}

}  // namespace kelm
