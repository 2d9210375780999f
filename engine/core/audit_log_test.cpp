/*
 * Tests the audit log from the pure formatting of a line up to the file on disk. The format test
 * feeds Audit_Format_Line fixed stamps, while the fixture tests go through Audit_Log and read the
 * file back under a mapped drive. The last two make the file impossible to open and check that the
 * failure is reported yet leaves the running call's error flag clear.
 */
#include "engine/core/audit_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/core/dos_date.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/instance/export_frame.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file.h"
#include "platform/fs/test_child.h"
#include "platform/win/clock.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Audit settings, error flag and error text outlive a test, so SetUp puts them all in a known
// state. The whole AuditState is reset first, which also turns activations off; the switch and
// file name must come after that or they would be lost.
class AuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("audit");
    ASSERT_TRUE(plat::SetDriveRoot('T', dir_));
    State<AuditState>() = AuditState{};
    Engine_Settings().audit_uid = ShortString("{UID}");
    Audit_Set_On(true);
    Audit_Set_File("T:\\AUDIT.CSV");
    Err_Set_Flag(false);
    Err_Clear_Text();
  }
  void TearDown() override { plat::SetDriveRoot('T', ""); }
  std::string Contents() { return test::ReadFile(dir_ + "/AUDIT.CSV"); }
  std::string dir_;
};

TEST(AuditFormatTest, FieldsAreQuotedEscapedAndCutInsideTheText) {
  // Second 11 is packed on purpose: the stamp keeps two-second steps, so the expected head shows
  // 10.
  const int32_t stamp = Dos_Pack_Time({2005, 3, 7, 13, 45, 11});
  const std::string head = "\"2005/03/07\",\"13:45:10\",";
  struct Case {
    const char* user;
    std::string entry;
    std::string line;
  } cases[] = {
      {"{UID}", "START", head + "\"{UID}\",\"START\""},
      {"Help Desk 2", "ERROR\",\" 313: none\"", head + "\"Help Desk 2\",\"ERROR\",\" 313: none\""},
      {"ann", "ACTIVATE\",\"cut before its quote", head + "\"ann\",\"ACTIVATE\",\"cut before its quote\""},
      // Quotes in a field are doubled; line breaks cannot start a line.
      {"a\"b", "ACTIVATE\",\"x\",\"forged\r\nline\"",
       head + "\"a\"\"b\",\"ACTIVATE\",\"x\"\",\"\"forged  line\""},
      {"", "", head + "\"\",\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Audit_Format_Line(stamp, c.user, c.entry), c.line) << c.entry;
  // Within one two-second step the time field is the same.
  EXPECT_EQ(Audit_Format_Line(Dos_Pack_Time({2005, 3, 7, 13, 45, 10}), "u", "START"),
            Audit_Format_Line(stamp, "u", "START"));

  // Too long: the text loses its end, the closing quote stays, and a doubled
  // quote is never split.
  const std::string long_line = Audit_Format_Line(stamp, std::string(80, 'u'),
                                                  "ACTIVATE\",\"" + std::string(100, '"') + "\"");
  // Traced: the fields hold 10 + 8 + 80 + 8 characters and 100 quotes that double to 200, and
  // quoting five fields adds 14, so 320 in all. Dropping 80 quotes at 2 each brings the line to
  // exactly 160.
  EXPECT_LE(long_line.size(), kAuditLineMax);
  EXPECT_EQ(long_line.back(), '"');
  const std::string text = long_line.substr(long_line.rfind("\",\"") + 3);
  // Twenty quotes are left, written as 40, and the closing one makes 41. An even count would mean
  // a pair was split and the field no longer ends where it should.
  EXPECT_EQ(text.size() % 2, 1u) << "pairs of quotes and the closing one";
}

TEST_F(AuditTest, LinesAreAppendedWithDateTimeUserAndEntry) {
  Engine_Settings().audit_uid = ShortString("Help Desk");
  Audit_Log("START");
  Audit_Log("ERROR\",\" 313: No references satisfied your search terms\"");
  Audit_Activate_Entry("not audited: activations are off");
  Audit_Set_Activates(true);
  Audit_Activate_Entry("Main window");
  Audit_Log(std::string(200, 'x'));  // cut to 80
  const std::string all = Contents();
  // The last group takes in everything up to the final quote of the line, so a word and its rest
  // come back as one string with the separator between them.
  const std::regex line(
      "\"(\\d{4}/\\d\\d/\\d\\d)\",\"(\\d\\d:\\d\\d:\\d[02468])\",\"Help Desk\",\"([^\\r\\n]*)\"\r\n\r\n");
  std::vector<std::string> entries;
  for (std::sregex_iterator it(all.begin(), all.end(), line), end; it != end; ++it)
    entries.push_back((*it)[3]);
  // Five entries were passed before this point, but the first activation came while activations
  // were off and left no line.
  ASSERT_EQ(entries.size(), 4u) << all;
  EXPECT_EQ(entries[0], "START");
  EXPECT_EQ(entries[1], "ERROR\",\" 313: No references satisfied your search terms");
  EXPECT_EQ(entries[2], "ACTIVATE\",\"Main window");
  EXPECT_EQ(entries[3], std::string(80, 'x'));
  EXPECT_FALSE(Err_Flag());

  Audit_Set_On(false);
  Audit_Log("STOP");
  EXPECT_EQ(Contents(), all);
}

TEST_F(AuditTest, ALockedFileIsRetriedThenReportsError200AndTheCallCompletes) {
  plat::TestClock clock(1000);
  plat::ScopedClock scoped(&clock);
  const std::string file = "T:\\AUDIT.CSV";
  {
    plat::testing::HoldingChild holder([&] {
      plat::FileOptions o;
      o.access = plat::FileAccess::kReadWrite;
      o.share = plat::FileShare::kDenyAll;
      o.create = plat::FileCreate::kOpenAlways;
      static plat::File held;  // kept open until the child exits
      return held.Open(file, o);
    });
    ASSERT_EQ(holder.result(), 0);

    Audit_Set_Activates(true);
    char err[240];
    bool finished = false;
    Api_Run(err, FrameKind::kFull, [&](ApiFrame&) {
      // Audit_Write_Line saves the flag before its tries and restores it after reporting error
      // 200, so the lambda runs on while the error text stays for the caller.
      Audit_Activate_Entry("while locked");
      EXPECT_FALSE(Err_Flag()) << "an audit failure does not stop the call";
      finished = true;
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(Err_Text_String(), " Could not write to Audit file \"T:\\AUDIT.CSV\", Code=32");
    EXPECT_NE(std::string(err, 240).find("Could not write to Audit file \"T:\\AUDIT.CSV\", Code=32"),
              std::string::npos);
    // Five waits between six tries, each under 250 ms on the test clock.
    EXPECT_GE(clock.sleeps(), 5u);
    // A wait is drawn from 0 to 249 ms and ends at the first 55 ms reading beyond it, at most 275
    // ms after the first reading. The bound of 5 * 306 = 1530 ms therefore leaves room.
    EXPECT_LT(clock.slept_ms(), 5u * (250 + 56));
  }
  // Released: the next line goes in.
  Err_Clear_Text();
  Audit_Log("STOP");
  EXPECT_NE(Contents().find("\"STOP\"\r\n"), std::string::npos);
  EXPECT_TRUE(Err_Text_String().empty());
}

TEST_F(AuditTest, ErrorsRaisedWhileWritingDoNotWriteAgain) {
  Audit_Set_File("");  // cannot be opened: six tries, then error 200
  // With errors audited, reporting error 200 calls Audit_Log again from inside the write. The
  // thread's writing mark makes that inner call return at once; without it each failure would
  // start another round of six tries.
  Err_Set_Auditing(true);
  plat::TestClock clock(0);
  plat::ScopedClock scoped(&clock);
  Audit_Log("START");
  Err_Set_Auditing(false);
  EXPECT_NE(Err_Text_String().find("Could not write to Audit file \"\", Code="), std::string::npos);
  EXPECT_FALSE(Err_Flag());
}

}  // namespace
}  // namespace kelm
