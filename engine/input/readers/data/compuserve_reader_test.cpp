/*
 * Builds CompuServe messages byte by byte, opens them as format 43 and compares the text that the
 * converter and then the text reader make of them. The builders nest: strings and dates go into a
 * common head, and each test adds the body of its kind in the order the converter reads it, so a
 * builder and the converter must change together. Other tests call the date routine directly, try
 * foreign heads and follow the temporary text file from open to close.
 */
#include "engine/input/readers/data/compuserve_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/config/locale_date.h"
#include "engine/core/files/temp_files.h"
#include "platform/fs/file_ops.h"
#include "tests/support/office_fixture.h"
#include "tests/support/zip_writer.h"

namespace kelm {
namespace {

using test::Le16;
using test::Le32;
using test::ShowBytes;
using namespace std::string_literals;

// The length is a single byte, so s may have at most 255 characters.
std::string Str(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

// Six date bytes: seconds, minutes, hours, day, month, year - 70.
std::string Date(int s, int m, int h, int day, int month, int year) {
  // The year is stored as years since 1970: 1996 gives 26, to which the converter adds 70 to get
  // 96, and 2003 gives 33 and then 103. The year 1970 itself would give 0, which means no date.
  return std::string{static_cast<char>(s), static_cast<char>(m), static_cast<char>(h), static_cast<char>(day),
                     static_cast<char>(month), static_cast<char>(year - 1970)};
}
const std::string kDate = Date(9, 5, 13, 7, 3, 1996);
const std::string kNoDate(6, '\0');

// The head and common header of a message of kind k.
std::string Head(int kind, const std::string& subject, const std::string& a, const std::string& b) {
  // The two letters after the head fill bytes the converter skips. The first date is the one
  // shown; the second and the four zero bytes after it are passed over, and the last string is
  // read and dropped.
  return std::string("VIS000\x1A", 7) + "xy" + std::string(1, static_cast<char>(kind)) + kDate + kNoDate +
         std::string(4, '\0') + Str(subject) + Str(a) + Str(b) + Str("unused");
}

// The 16-bit count must match the entries that follow, each a name, an address and four bytes that
// are skipped.
std::string Recipients() {
  return Le16(2) + Str("Ann Lee") + Str("7001,1") + std::string(4, '\0') + Str("Bo Ek") + Str("7002,2") +
         std::string(4, '\0');
}

// Two bytes, two dates and three strings stand before the recipients and are dropped. The search
// for the first printable run starts at the first byte of the text.
std::string Mail(const std::string& text) {
  return Head(1, "Harbour dues", "Cy Fox", "7000,1") + "zz" + kDate + kDate + Str("u1") + Str("u2") + Str("u3") +
         Recipients() + text;
}

// The converted text as the document reads, codes shown.
std::string Read(const std::string& file, int16_t* result = nullptr) {
  return ShowBytes(test::ReadDocument(test::InputFixture("m.vis", file), 43, result));
}

class CompuServeTest : public ::testing::Test {
 protected:
  // The expected texts have the day first ("07-Mar-96"), so the date order is set here. It is kept
  // outside the fixture, so the old value is saved and put back after each test.
  void SetUp() override {
    order_ = Date_Order();
    Date_Set_Order(kDateOrderDmy);
  }
  void TearDown() override { Date_Set_Order(order_); }
  int16_t order_ = 0;
};

// Hours 0 and 12 both leave 0 when divided by 12 and are shown as 12; AM or PM then tells them
// apart. Hour 13 leaves 1 and is shown as 1 PM.
TEST_F(CompuServeTest, DatesOnTheTwelveHourClock) {
  struct Row {
    std::string date;
    const char* text;
  } rows[] = {
      {Date(9, 5, 13, 7, 3, 1996), "07-Mar-96  1:05:09 PM"},
      {Date(9, 5, 12, 7, 3, 1996), "07-Mar-96  12:05:09 PM"},
      {Date(9, 5, 0, 7, 3, 1996), "07-Mar-96  12:05:09 AM"},
      {Date(59, 0, 11, 31, 12, 2003), "31-Dec-03  11:00:59 AM"},
      {kNoDate, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Cis_Date_Text(reinterpret_cast<const uint8_t*>(row.date.data())).str(), row.text);
  }
}

// The forum bodies have text beyond their stated length to show where reading stops. The 22 bytes
// are "Spring tide" (11), the carriage return, "at " (3), "@b" (2) and "noon." (5), so an escape
// counts as two bytes though it gives one tab. In the mail row the short runs before "The dues
// rise" are dropped, being under 12 printable bytes.
TEST_F(CompuServeTest, MessagesOfEachKind) {
  const std::string header = "Date: 07-Mar-96  1:05:09 PM{13}";
  struct Row {
    const char* label;
    std::string file;
    std::string text;
  } rows[] = {
      {"mail: recipients, then the text from its first printable run",
       Mail(std::string("\x01\x7f", 2) + "ab\x01" + "The dues rise\r\nin May.\x03@bNote\x00@@x\x1a"s + "after"),
       "Email: Harbour dues{13}" + header + "From: Cy Fox, 7000,1{13}To: Ann Lee, 7001,1{13}To: Bo Ek, 7002,2{13}{14}"
       "The dues rise{13}in May.{9}Note@@x{26}"},
      {"mail without a printable run", Mail("short\x01text"),
       "Email: Harbour dues{13}" + header + "From: Cy Fox, 7000,1{13}To: Ann Lee, 7001,1{13}To: Bo Ek, 7002,2{13}{14}"
       "Error: CIS interface could not find message contents ***{13}{26}"},
      {"forum message with its forum",
       Head(2, "Tides", "Di Ng", "7003,3") + Recipients() + "\x01" + "ab" + Le32(0) + std::string(15, '\0') +
           Str("Boats") + Str("SAIL") + std::string(5, '\0') + Le32(22) + Str("Coast") +
           "Spring tide\rat @bnoon.@" + "more",
       "Forum Message: Tides{13}" + header +
           "From: Di Ng, 7003,3{13}To: Ann Lee, 7001,1{13}To: Bo Ek, 7002,2{13}Section: Boats{13}Service: SAIL{13}"
           "Forum: Coast{13}{14}Spring tide{13}at {9}noon.{26}"},
      {"forum message without its forum",
       Head(2, "Tides", "Di Ng", "7003,3") + Le16(0) + "\x00"s + "a" + Le32(0) + std::string(14, '\0') +
           Str("Boats") + Str("SAIL") + std::string(5, '\0') + Le32(9) + "Low water.",
       "Forum Message: Tides{13}" + header +
           "From: Di Ng, 7003,3{13}Section: Boats{13}Service: SAIL{13}{14}Low water{26}"},
      {"news up to a zero byte", Head(5, "Ferry strike", "Wire", "AP") + "Crews walk out\r\ntoday.\x00"s + "after",
       "News: Ferry strike{13}" + header + "From: Wire, AP{13}Crews walk out{13}today.{26}"},
      {"another kind has no body", Head(7, "Odd", "Eve", "1") + "body text here", 
       "Undefined Message: Odd{13}" + header + "From: Eve, 1{13}{26}"},
      {"cut short in the header", Head(1, "Harbour dues", "Cy Fox", "7000,1").substr(0, 30),
       "Email: Har{13}Date: 07-Mar-96  1:05:09 PM{13}From: , {13}{14}"
       "Error: CIS interface could not find message contents ***{13}{26}"},
  };
  // The row cut at 30 bytes has 26 bytes up to the subject, then its length byte and "Har".
  // Strings past the end read as empty, so the From line keeps just its comma.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int16_t result = -1;
    EXPECT_EQ(Read(row.file, &result), row.text);
    EXPECT_EQ(result, 0);
  }
}

TEST_F(CompuServeTest, AThreadGivesEachMessageUnderARule) {
  // The filler has to match the converter's skips of 3, 4, 2 and 4 bytes, with the three unused
  // strings between them.
  std::string file = Head(3, "Lighthouses", "Coast", "Maritime") + "abc" + Str("CIS") + std::string(4, '\0') +
                     Str("u1") + Str("u2") + "zz" + Str("u3") + std::string(4, '\0');
  for (const char* body : {"First post.", "Second\r\npost."}) {
    // The first of the 19 bytes is what tells the converter that another message follows; it then
    // skips the other 18. The length counts raw bytes, so the second body is 13 long with its
    // two-byte line end, which comes out as one {13}.
    file += std::string(19, '\x07') + Date(0, 30, 9, 1, 2, 1997) + kNoDate + Str("Al") + Str("1,1") + Str("Bea") +
            Str("2,2") + "x" + Le16(static_cast<uint16_t>(std::string(body).size())) + body;
  }
  const std::string dashes(35, '-');
  // Two blank lines are written before each rule. The first body has no line end of its own, so
  // the first of them ends its last line, which leaves one {13} fewer there than after the Service
  // line.
  EXPECT_EQ(Read(file), "Thread: Lighthouses{13}Date: 07-Mar-96  1:05:09 PM{13}Section: Coast{13}Forum: Maritime{13}"
                        "Service: CIS{13}{13}{14}" + dashes + "{13}{14}Date: 01-Feb-97  9:30:00 AM{13}"
                        "From: Al, 1,1{13}To: Bea, 2,2{13}First post.{13}{14}" + dashes + "{13}{14}"
                        "Date: 01-Feb-97  9:30:00 AM{13}From: Al, 1,1{13}To: Bea, 2,2{13}"
                        "Second{13}post.{26}");
}

TEST_F(CompuServeTest, OtherFilesAreNotMessages) {
  // The heads differ in the sixth character, lack the closing 0x1A, or are empty.
  for (const std::string& file : {std::string("VIS001\x1A", 7) + "rest", std::string("VIS000"), std::string()}) {
    int16_t result = -1;
    Read(file, &result);
    EXPECT_EQ(result, 2) << ShowBytes(file);
  }
}

TEST_F(CompuServeTest, TheTextFileIsTheDocumentUntilClosed) {
  const ShortString path = test::InputFixture("dated.vis", Mail("A message long enough to be found."));
  plat::FileInfo info;
  ASSERT_EQ(plat::GetFileInfo(path.view(), &info), 0);
  Rdr().Format = 43;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(path), 0);
  // Taken while the document is open, when the path already names the text file and not the
  // message.
  const ShortString text_file = Rdr().DocumentPath;
  EXPECT_NE(text_file.str(), path.str());
  plat::FileInfo converted;
  ASSERT_EQ(plat::GetFileInfo(text_file.view(), &converted), 0);
  // The converter gives the text file the write time of the message file.
  EXPECT_EQ(converted.dos_time, info.dos_time);
  test::ReadCodes();
  Line_Close_Document();
  EXPECT_NE(plat::GetFileInfo(text_file.view(), &converted), 0);
  // The message was opened from its own path and not from a temporary copy, so the conversion must
  // leave it in place.
  EXPECT_EQ(plat::GetFileInfo(path.view(), &info), 0);
}

// A message in an archive is read from the member's copy; its text file
// replaces that copy, and neither outlives the close.
TEST_F(CompuServeTest, AMessageInAnArchiveLeavesNoCopy) {
  test::ZipWriter w;
  w.Add({"MAIL\\DUES.VIS", Mail("A message long enough to be found.")});
  const ShortString zip = test::InputFixture("mail.zip", w.Build());
  const auto files = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(Temp_Private_Folder_Native())) n += e.is_regular_file();
    return n;
  };
  // Counted after the archive is written, so that a difference at the end can come only from
  // reading it.
  const size_t before = files();
  int16_t result = -1;
  const std::string text = test::ReadDocument(ShortString(zip.str() + " (MAIL\\DUES.VIS)"), 43, &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(text.find("long enough"), std::string::npos) << ShowBytes(text);
  // The member's copy goes when the text file replaces it, and the text file goes at close.
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace kelm
