/*
 * Checks how XML text is split into records and turned into indented name-and-value text. Most
 * cases run on byte strings through Xml_Record_Positions and Xml_Convert_Bytes, which drive the
 * same XmlWalk template that files go through, so they need no reader state. The fixture at the
 * end covers the file path: it writes kPeople to disk, lists its records with Xml_Scan_Records,
 * builds names from the positions found and opens those names through Line_Open_Document. That
 * part works on the shared state behind Rdr(), so Format and ident have to be set before each
 * open.
 */
#include "engine/input/readers/text/xml_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/core/files/dos_files.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "platform/fs/file.h"
#include "tests/support/input_fixture.h"
#include "tests/support/office_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

using test::ShowBytes;

// The two non-empty persons hold name and city in opposite orders, so a title taken from the NAME
// element can be told from one taken from the first text. The empty person between them must not
// become a record.
const std::string kPeople =
    "<?xml version=\"1.0\"?>\n"
    "<!-- the people -->\n"
    "<people>\n"
    "  <person id=\"7\" role='lead'>\n"
    "    <name>Ann Lee</name>\n"
    "    <city>Oslo</city>\n"
    "  </person>\n"
    "  <person id=\"8\"/>\n"
    "  <person>\n"
    "    <city>Bergen</city>\n"
    "    <name>Bo</name>\n"
    "  </person>\n"
    "</people>\n";

// A string that is not found gives npos, which becomes -1 here. No walk reports a negative
// position, so a mistyped search text fails the comparison.
int32_t At(const std::string& bytes, const std::string& what, size_t from = 0) {
  return static_cast<int32_t>(bytes.find(what, from));
}

// The ident is trimmed, then split at its first blank: " 2  t " becomes "2" and " t", and the
// second part is trimmed again and upper-cased to "T". A bad number resets only the level; the
// title element is still taken.
TEST(XmlReaderTest, RecordSettingsFromTheRulesIdent) {
  struct Row {
    const char* ident;
    int32_t level;
    const char* title;
  } rows[] = {{"", 1, ""},           {"2 NAME", 2, "NAME"},  {"0", 0, ""},
              {"x NAME", 1, "NAME"}, {"-3 name", 1, "NAME"}, {"3", 3, ""},
              {" 2  t ", 2, "T"}};
  for (const Row& r : rows) {
    const TXmlRecordSettings s = Xml_Record_Settings(r.ident);
    EXPECT_EQ(s.level, r.level) << r.ident;
    EXPECT_EQ(s.title_element.str(), r.title) << r.ident;
  }
}

TEST(XmlReaderTest, RecordsAreTheOpeningTagsAtTheLevel) {
  // Two records at level 1 (the empty element is none), by the byte
  // positions of their start tags.
  EXPECT_EQ(Xml_Record_Positions(kPeople, 1),
            (std::vector<int32_t>{At(kPeople, "<person id=\"7\""), At(kPeople, "<person>")}));
  // Level 2: the elements two levels below the root.
  EXPECT_EQ(Xml_Record_Positions(kPeople, 2),
            (std::vector<int32_t>{At(kPeople, "<name>Ann"), At(kPeople, "<city>Oslo"),
                                  At(kPeople, "<city>Bergen"), At(kPeople, "<name>Bo")}));
  // Level 0: the whole file, at its root (after the declaration and comment).
  EXPECT_EQ(Xml_Record_Positions(kPeople, 0), (std::vector<int32_t>{At(kPeople, "<people>")}));
  // The deepest opening tags in kPeople are at depth 2, so the depth never equals 3.
  EXPECT_EQ(Xml_Record_Positions(kPeople, 3), std::vector<int32_t>{});
  // A ">" inside a quoted value does not end the tag; a record is still found.
  const std::string quoted = "<a><b x=\"1>2\" y='<c>'>t</b><b/><b>u</b></a>";
  // The first record follows the three bytes of "<a>". The empty "<b/>" does not raise the depth
  // and so is not reported.
  EXPECT_EQ(Xml_Record_Positions(quoted, 1), (std::vector<int32_t>{3, At(quoted, "<b>u")}));
  // Nothing that is no XML: no record, and the walk ends.
  EXPECT_EQ(Xml_Record_Positions("plain text without a tag", 1), std::vector<int32_t>{});
  // The data ends inside the second tag. Read_Tag still hands over what it has, so the element at
  // byte 3 is reported before the walk sees that the data ended.
  EXPECT_EQ(Xml_Record_Positions("<a><b", 1), (std::vector<int32_t>{3}));
}

// Each element below the root starts with \x0e and two blanks per level, and each attribute gets
// its own \x0e, two blanks more than its element, and two blanks after its value. The last \x0e is
// written only when the root's closing tag is met or the root is an empty element.
TEST(XmlReaderTest, ConversionTable) {
  struct Row {
    const char* label;
    std::string xml;
    // Only the title element matters here: the level is consulted when records are listed, not
    // when text is written.
    const char* ident;
    // Some literals are split after a hex escape because a following letter such as b is itself a
    // hex digit and would be read as part of the escape.
    std::string text;
    std::string title;
  } rows[] = {
      {"root attributes, nested element and its text", "<p a=\"1\" b='2'><n>Ann</n></p>", "",
       "p: \x0e  a: 1  \x0e  b: 2  \x0e  n: Ann\x0e", "Ann"},
      {"declaration, comments (one holding \">\") and processing instructions never written",
       "<?xml version=\"1.0\"?><!-- a > b --><r><?pi x?><a>t</a><!--c--></r>", "",
       "r: \x0e  a: t\x0e", "t"},
      {"an attribute value holding \">\"", "<r><a x=\"1>2\">t</a></r>", "",
       "r: \x0e  a: \x0e    x: 1>2  t\x0e", "t"},
      {"an empty element one level deeper", "<r><b k=\"v\"/></r>", "",
       "r: \x0e  b: \x0e    k: v  \x0e", ""},
      {"no closing tag of the root: no final paragraph end", "<r><a>t</a>", "", "r: \x0e  a: t",
       "t"},
      {"an attribute without quotes has an empty value", "<r x=1>t</r>", "", "r: \x0e  x:   t\x0e",
       "t"},
      {"line feeds: dropped after CR, a blank alone; trailing blanks cut",
       "<r>one\ntwo\r\nthree  \n<a/></r>", "", "r: one two\rthree\x0e  a: \x0e", "one two\rthree"},
      {"an empty tag is no element", "<r><>x</r>", "", "r: x\x0e", "x"},
      {"CDATA is text", "<r><![CDATA[a<b & c]]></r>", "", "r: a<b & c\x0e", "a<b & c"},
      {"reader codes in the data become blanks",
       std::string("<r>a\x1a"
                   "b\x06"
                   "c</r>"),
       "", "r: a b c\x0e", "a b c"},
      {"an empty root is the whole record", "<r a='x>y' b=\"2\"/><next>no</next>", "",
       "r: \x0e  a: x>y  \x0e  b: 2  \x0e", ""},
      {"the title element's text is the title", "<p><id>5</id><name>Ann</name><x>z</x></p>",
       "1 NAME", "p: \x0e  id: 5\x0e  name: Ann\x0e  x: z\x0e", "Ann"},
      {"without a title element the first text", "<p><id>5</id><name>Ann</name></p>", "",
       "p: \x0e  id: 5\x0e  name: Ann\x0e", "5"},
      {"stray closing tags do not indent backwards", "<r></x></y><b>t</b></r>", "",
       "r: \x0e"
       "b: t\x0e",
       "t"},
      {"UTF-8 text in the engine's code page", "<r n=\"caf\xC3\xA9\">na\xC3\xAFve</r>", "",
       "r: \x0e  n: caf\xE9  na\xEFve\x0e", "na\xEFve"},
      {"a declared charset", "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>", "",
       "r: caf\xE9\x0e", "caf\xE9"},
      {"bytes that are no UTF-8 are kept", "<r>caf\xE9</r>", "", "r: caf\xE9\x0e", "caf\xE9"},
  };
  for (const Row& r : rows) {
    const XmlConverted c = Xml_Convert_Bytes(r.xml, r.ident);
    EXPECT_EQ(ShowBytes(c.text), ShowBytes(r.text)) << r.label;
    EXPECT_EQ(ShowBytes(c.title.str()), ShowBytes(r.title)) << r.label;
  }
}

// Indentation stops at 2 x 64 + 2 = 130 blanks. An element then costs at most 134 bytes (\x0e, the
// blanks and "a: "), which keeps 500 of them under the bound; unlimited indentation would need
// 249,500 blanks alone.
TEST(XmlReaderTest, TitleIsCutAt150AndIndentationStopsDeepening) {
  const XmlConverted c = Xml_Convert_Bytes("<r>" + std::string(400, 'w') + "</r>", "");
  EXPECT_EQ(c.title.size(), 150u);
  std::string deep;
  for (int i = 0; i < 500; ++i) deep += "<a>";
  const std::string text = Xml_Convert_Bytes(deep + "x", "").text;
  EXPECT_LT(text.size(), 500u * (130 + 5));
  // The leading \x0e makes this an exact count of blanks, not a minimum.
  EXPECT_NE(text.find("\x0e" + std::string(130, ' ') + "a: x"), std::string::npos);
}

// 16-bit little-endian text of ASCII, with its byte-order mark.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(XmlReaderTest, SixteenBitTextReadsAsItsLowBytes) {
  const std::string wide = Utf16Le(kPeople);
  std::vector<int32_t> expect;
  // The mark takes two bytes and each character two more, so the first person, at byte 53 of the
  // narrow text, is expected at 2 + 2 x 53 = 108.
  for (int32_t p : Xml_Record_Positions(kPeople, 1)) expect.push_back(2 + 2 * p);
  EXPECT_EQ(Xml_Record_Positions(wide, 1), expect);
  const XmlConverted narrow = Xml_Convert_Bytes(kPeople, "1 NAME"),
                     c = Xml_Convert_Bytes(wide, "1 NAME");
  EXPECT_EQ(ShowBytes(c.text), ShowBytes(narrow.text));
  EXPECT_EQ(c.title.str(), narrow.title.str());
}

TEST(XmlReaderTest, EntitiesAreNeverExpandedNorFilesRead) {
  // An entity bomb: the references stay as they are, and the walk is quick.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  // Each entity refers ten times to the one before it, so expanding lol9 would give 10^9 copies of
  // "lol".
  for (int i = 1; i <= 9; ++i) {
    bomb += " <!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k)
      bomb += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    bomb += "\">\n";
  }
  // The DOCTYPE tag already ended at the first ">" outside quotes. The walk then passes each
  // ENTITY line as a declaration of its own and skips "]>" while looking for the next "<", which
  // makes lolz the root.
  bomb += "]>\n<lolz><item>&lol9;</item></lolz>\n";
  const XmlConverted b = Xml_Convert_Bytes(bomb, "0");
  EXPECT_EQ(ShowBytes(b.text), ShowBytes("lolz: \x0e  item: &lol9;\x0e"));
  EXPECT_EQ(Xml_Record_Positions(bomb, 1), (std::vector<int32_t>{At(bomb, "<item>")}));
  // An outside entity naming a file: the file is not read.
  const std::string xxe =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY xxe SYSTEM "
      "\"file:///etc/passwd\">]>\n<r><a>&xxe;</a></r>";
  const XmlConverted x = Xml_Convert_Bytes(xxe, "");
  EXPECT_EQ(ShowBytes(x.text), ShowBytes("r: \x0e  a: &xxe;\x0e"));
  EXPECT_EQ(x.text.find("root:"), std::string::npos);
}

// Through the dispatcher: the records of a file in a folder whose name holds
// "(" open as format 62 by their names.
class XmlRecordTest : public ::testing::Test {
 protected:
  // The folder name holds " (" as well, so a record name splits correctly only at its last " (".
  void SetUp() override {
    const std::string dir = test::MakeTempDir() + "/my (docs)";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    native_ = dir + "/people.xml";
    test::WriteFile(native_, kPeople);
    path_ = ShortString(*plat::NativeToWin(native_));
  }
  // Title and time stamp are read while the document is still open. A failed open returns empty
  // text and leaves both untouched; the close runs either way.
  std::string Open(const ShortString& name, std::string_view ident, int16_t* result,
                   ShortString* title = nullptr, int32_t* stamp = nullptr) {
    Rdr().Format = kFmtXml;
    Rdr().Options = 0;
    Rdr().ident = ShortString(ident);
    *result = Line_Open_Document(name);
    std::string text;
    if (*result == 0) {
      for (int code : test::ReadCodes()) text += static_cast<char>(code);
      if (title) *title = Rdr().DocumentTitle;
      if (stamp) *stamp = Browse_Document_Time_Stamp();
    }
    Line_Close_Document();
    return text;
  }
  std::string native_;
  ShortString path_;
};

TEST_F(XmlRecordTest, RecordsListedAndOpenedByTheirNames) {
  std::vector<int32_t> positions;
  // Starting at 5 shows that the scan adds to the caller's count: two records make 7.
  int32_t count = 5;
  Xml_Scan_Records(path_, count, 1, [&](int32_t p) { positions.push_back(p); });
  ASSERT_EQ(positions,
            (std::vector<int32_t>{At(kPeople, "<person id=\"7\""), At(kPeople, "<person>")}));
  EXPECT_EQ(count, 7);
  // The scan closes its own file and puts the saved reader state back.
  EXPECT_EQ(Rdr().file, nullptr);

  plat::File f;
  ASSERT_EQ(f.Open(path_.view(), {}), 0);
  int32_t file_stamp = 0;
  ASSERT_EQ(Dos_Get_FTime(f, &file_stamp), 0);
  f.Close();

  int16_t result = -1;
  ShortString title;
  int32_t stamp = 0;
  const std::string first =
      Open(Xml_Record_Name(path_.view(), positions[0]), "1 NAME", &result, &title, &stamp);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(
      ShowBytes(first),
      ShowBytes(
          "person: \x0e  id: 7  \x0e  role: lead  \x0e  name: Ann Lee\x0e  city: Oslo\x0e\x1a"));
  EXPECT_EQ(title.str(), "Ann Lee");
  EXPECT_EQ(stamp, file_stamp);
  // Bergen is the first text and becomes the title for a while, until the text of the name element
  // replaces it.
  const std::string second =
      Open(Xml_Record_Name(path_.view(), positions[1]), "1 NAME", &result, &title);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ShowBytes(second), ShowBytes("person: \x0e  city: Bergen\x0e  name: Bo\x0e\x1a"));
  EXPECT_EQ(title.str(), "Bo");
  // Without the title element the first text is the title.
  Open(Xml_Record_Name(path_.view(), positions[1]), "", &result, &title);
  EXPECT_EQ(title.str(), "Bergen");
}

TEST_F(XmlRecordTest, NamesThatOpenNothing) {
  int16_t result = -1;
  // The first four fail while the name is split: no closing bracket, no digits, a letter among the
  // digits, and more than ten digits. The last one splits well, but its file does not exist.
  for (const std::string& name : {path_.str(), path_.str() + " ()", path_.str() + " (x1)",
                                  path_.str() + " (99999999999)", path_.str() + ".missing (0)"}) {
    Open(ShortString(name), "", &result);
    EXPECT_EQ(result, 1) << name;
  }
  // A position beyond the end opens an empty record.
  EXPECT_EQ(ShowBytes(Open(Xml_Record_Name(path_.view(), 100000), "", &result)), ShowBytes("\x1a"));
  EXPECT_EQ(result, 0);
  // 250 characters plus " (12345)" make 258, over the 255 a ShortString holds, so the name comes
  // back empty instead of cut.
  EXPECT_EQ(Xml_Record_Name(std::string(250, 'x'), 12345).str(), "");
}

}  // namespace
}  // namespace kelm
