/*
 * Drives the option interpreter through option strings, option files and the 806-byte settings
 * record, and checks error texts, stored values and the exact text of KELM.SET. Options and error
 * state live outside the fixture class, so they carry over from one call to the next and the tests
 * set or clear what they depend on. Files are written into the fixture's folder and opened by bare
 * name. The later tests go full circle: values are saved to KELM.SET, wiped or altered in memory,
 * and read back.
 */
#include "engine/core/config/option_keywords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/audit_log.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/setting_file.h"
#include "engine/instance/instances.h"
#include "tests/support/instance_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

class OptionsTest : public test::InstanceInFolderTest {
 protected:
  // The test of QUERY= and HITLIST= ends with this switch on, so it is put back before the base
  // class takes the instance down.
  void TearDown() override {
    Err_Set_Error_Prefix_Always(false);
    InstanceInFolderTest::TearDown();
  }
  // Text and flag both have to go: a text left behind would be taken for the next call's error,
  // and while the flag is set the splitter yields no words.
  void Clear() {
    Err_Clear_Text();
    Err_Set_Flag(false);
  }
  // An empty result means the string was accepted. Only the error state is reset; option values
  // set by earlier calls stay.
  std::string Option(const char* text) {
    Clear();
    Def_Process_Option(text);
    return Err_Text_String();
  }
};

TEST_F(OptionsTest, OptionStringsSetTheOptions) {
  EXPECT_EQ(Option("AUDITUID = \"Help Desk 2\" PRINTLIMIT=25 NOPRINT NoCopy AUDITON"), "");
  EXPECT_EQ(Engine_Settings().audit_uid.view(), "Help Desk 2");
  EXPECT_EQ(Def_Options().print_limit, 25);
  EXPECT_FALSE(Def_Options().print);
  EXPECT_FALSE(Def_Options().copy);
  EXPECT_TRUE(Def_Options().audit_on);
  // Unquoted, so x arrives as X, while the quoted name above kept its case and blanks.
  EXPECT_EQ(Option("AUDITUID=x"), "");
  EXPECT_EQ(Engine_Settings().audit_uid.view(), "X");
  // The batch limit and the drive belong to the index configuration and are therefore checked
  // through Cfg().
  EXPECT_EQ(Option("CUSTOMOVERRIDE NOAUTOSYNONYMS AUTOCONFLATE INDEXBATCHLIMIT=700 ANNOTATIONDRIVE=Q:"), "");
  EXPECT_TRUE(Def_Options().customization);
  EXPECT_FALSE(Def_Options().auto_synonyms);
  EXPECT_TRUE(Def_Options().auto_conflate);
  EXPECT_EQ(Cfg().close_index_docs, 700);
  EXPECT_EQ(Cfg().annotation_drive.view(), "Q:");
  EXPECT_EQ(Option("NAMELIKE=*.EML DATEDAFTER=19990307"), "");
  EXPECT_TRUE(Def_Filter_Criteria().active);
  EXPECT_EQ(Def_Filter_Criteria().name_like.view(), "*.EML");
  EXPECT_EQ(Def_Filter_Criteria().dated_after, Def_Date_Value("990307"));
  // Two refused dates would both give 0 and compare equal, so the check above needs this one as
  // well. 990307 and 19990307 mean the same day.
  EXPECT_NE(Def_Filter_Criteria().dated_after, 0);
  // 30 February does not exist.
  EXPECT_EQ(Def_Date_Value("20050230"), 0);
}

TEST_F(OptionsTest, KeywordsAndTheirErrors) {
  // An empty error marks an accepted option. In the last row EMS follows nine numbers, which shows
  // that reading goes on at the right word after COLORS.
  struct Case {
    const char* option;
    const char* error;
  } cases[] = {
      {"SORT=SIZE", ""},
      {"SORT=COLOR", "ERROR:  Error in  Unrecognised SORT parameter"},
      {"COLOURS", "ERROR:  Error in  Unrecognized parameter: COLOURS"},
      {"NAMEUNLIKE x", "ERROR:  Error in  \"=\" expected following NAMEUNLIKE"},
      {"ANNOTATIONDRIVE =", "ERROR:  Error in  Parameter missing for ANNOTATIONDRIVE"},
      {"DEF=other.def", "ERROR:  Error in  Cannot specify DEF= from within DEF file"},
      {"PRINTLIMIT=lots", "ERROR:  Error in  Numeric quantity expected after PRINTLIMIT"},
      {"LEFTMARGIN=x", "ERROR:  Error in  Numeric quantity expected after LEFTMARGIN"},
      {"CONTEXTLINES=PARA", ""},
      {"PRINTER=LASER", "ERROR:  Error in  Unexpected word after PRINTER="},
      {"GRAPHTYPE=BMP", "ERROR:  Error in  Unexpected word after GRAPHTYPE="},
      {"SYN=C:\\NO\\SUCH.SYN", "ERROR:  Error in  SYN file C:\\NO\\SUCH.SYN cannot be opened"},
      {"SWAP=C:\\NO\\SUCH\\", "ERROR:  Error in  SWAP directory C:\\NO\\SUCH\\ does not exist"},
      {"COLORS 1 2 3 4 5 6 7 8 9 EMS", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Option(c.option), c.error) << c.option;
}

TEST_F(OptionsTest, EnforcePrefixesAndQueryConsumesTheRest) {
  for (const char* w : {"ENFORCE", "E", "ENFORCESECURITYVISIBILITY"}) {
    Def_Options().enforce_security_visibility = false;
    EXPECT_EQ(Option(w), "") << w;
    EXPECT_TRUE(Def_Options().enforce_security_visibility) << w;
  }
  // EMS shares only its first letter with the long keyword. It is no prefix of it and must leave
  // the switch off.
  Def_Options().enforce_security_visibility = false;
  EXPECT_EQ(Option("EMS"), "");
  EXPECT_FALSE(Def_Options().enforce_security_visibility);

  Def_Options().print_limit = 3;
  // PRINTLIMIT=5 is part of the query text here, so the limit stays 3.
  EXPECT_EQ(Option("QUERY=x y z PRINTLIMIT=5"), "");
  EXPECT_EQ(Def_Options().print_limit, 3);
  EXPECT_EQ(Option("HITLIST=a b"), "");
  EXPECT_TRUE(Err_Error_Prefix_Always());
}

TEST_F(OptionsTest, FilesExpandPlaceholdersOnlyAtEngineStart) {
  setenv("KELMTESTDIR", "C:\\AUDITS", 1);
  test::WriteFile(dir_ + "/opts.def", "AuditFILE = {KELMTESTDIR}\\audit.csv\r\nNoSynEdit\r\n");
  Clear();
  Def_Process_File("opts.def");
  EXPECT_EQ(Def_Options().audit_file.view(), "C:\\AUDITS\\AUDIT.CSV");
  EXPECT_FALSE(Def_Options().syn_edit);
  // The stored name is a full path whose folder depends on the run, so only its last 8 characters,
  // the length of opts.def, are compared.
  EXPECT_EQ(Def_Options().current_def_file.view().substr(Def_Options().current_def_file.size() - 8), "opts.def");
  // The same file read as a settings file keeps the braces as plain text.
  Def_Process_Settings_File("opts.def");
  EXPECT_EQ(Def_Options().audit_file.view(), "{KELMTESTDIR}\\AUDIT.CSV");
  // An unknown variable stays in its braces with the name upper-cased, and a brace left open at
  // the end of the line still expands.
  EXPECT_EQ(Def_Expand_Placeholders("a{nosuchvar}b{KELMTESTDIR", 255).view(), "a{NOSUCHVAR}bC:\\AUDITS");
  // An error in a file stays in the text and does not stop the caller.
  test::WriteFile(dir_ + "/bad.def", "BOGUS\r\nNoPrint\r\n");
  Clear();
  Def_Process_File("bad.def");
  EXPECT_EQ(Err_Text_String(), "ERROR:  Error in  Unrecognized parameter: BOGUS");
  EXPECT_FALSE(Err_Flag());
  EXPECT_TRUE(Def_Options().print);  // the line after the error had no effect
  Clear();
  Def_Process_File("missing.def");
  EXPECT_NE(Err_Text_String().find("Cannot Open "), std::string::npos);
}

TEST_F(OptionsTest, SaveThenLoadGivesTheSameRecord) {
  // A home folder that does not exist cannot supply a KELM.SET, so the first load shows the reset
  // values.
  Inst_Values().home_folder = "C:\\NO\\HOME\\";
  unsigned char rec[806];
  std::memset(rec, 0, sizeof rec);
  // The first byte selects the work: L loads into the record, S saves from it.
  rec[0] = 'L';
  Clear();
  Def_Settings_Record(rec);  // no KELM.SET anywhere: the reset values
  EXPECT_EQ(rec[258], 0xFF);  // DDA allowed

  // Stores a 16-bit value low byte first: -7 is FFF9 and becomes F9 FF. Switches use -1 for on and
  // 0 for off.
  auto put16 = [&](size_t off, int16_t v) {
    rec[off] = static_cast<unsigned char>(v & 0xFF);
    rec[off + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  };
  std::strcpy(reinterpret_cast<char*>(rec + 1), "C:\\Mail Archive");
  put16(256, -7);
  put16(262, 0);      // SavedEdit not allowed
  put16(268, -1);     // AuditOn
  std::strcpy(reinterpret_cast<char*>(rec + 270), "Help Desk 2");
  std::strcpy(reinterpret_cast<char*>(rec + 525), "C:\\Logs\\audit.csv");
  put16(784, -1);     // AuditResults
  put16(794, -1);     // AuditLoads
  put16(802, 0);      // Print not allowed
  put16(804, -1);     // EnforceSecurityVisibility
  Def_Options().current_def_file = Setting_Full_Path("KELM.SET");
  rec[0] = 'S';
  Clear();
  Def_Settings_Record(rec);
  EXPECT_EQ(Err_Text_String(), "");
  const std::string file = test::ReadFile(dir_ + "/KELM.SET");
  // Lines appear only for values that differ from the reset ones, in the writer's order and not by
  // record offset: AuditOn from offset 268 comes before DirConstraint from offset 1. The quotes
  // keep case and blanks when the file is read again.
  EXPECT_EQ(file,
            "AuditOn\r\nAuditUID = \"Help Desk 2\"\r\nAuditFILE = \"C:\\Logs\\audit.csv\"\r\nAuditResults\r\n"
            "AuditLoads\r\nNoSavedEdit\r\nNoPrint\r\nDirConstraint = \"C:\\Mail Archive\"\r\nPrintLimit = -7\r\n"
            "EnforceSecurityVisibility\r\n");

  unsigned char back[806];
  std::memcpy(back, rec, sizeof back);
  // Wiped so that a match below can only come from the load, not from the copied bytes.
  std::memset(back + 1, 0, sizeof back - 1);
  back[0] = 'L';
  Def_Options().print = true;
  Clear();
  Def_Settings_Record(back);
  EXPECT_EQ(Err_Text_String(), "");
  // The command letters differ, L against S, and are made equal so that the whole record can be
  // compared.
  back[0] = 'S';
  EXPECT_EQ(std::memcmp(back, rec, sizeof rec), 0);
}

// What KELM.SET holds reads back as it was: the writer spells no keyword the
// parser does not take.
TEST_F(OptionsTest, EverySavedOptionReadsBack) {
  using O = TDefOptions;
  // Permissions start as true and switches as false. Each is set to the opposite, so a keyword
  // that is not written or not understood shows up as a default after reading.
  bool O::*const permissions[] = {&O::dda,   &O::syn_edit,  &O::saved_edit,   &O::annotate,  &O::copy,
                                  &O::dir_select, &O::cat_edit, &O::print, &O::tsr, &O::concept_edit,
                                  &O::graph_pop, &O::paste, &O::customization};
  bool O::*const switches[] = {&O::audit_on,        &O::audit_errors,    &O::audit_queries, &O::audit_results,
                               &O::audit_browses,   &O::audit_activates, &O::audit_annotates,
                               &O::audit_starts,    &O::audit_loads,     &O::audit_databases,
                               &O::enforce_security_visibility};
  TDefOptions& o = Def_Options();
  for (auto p : permissions) o.*p = false;
  for (auto s : switches) o.*s = true;
  o.dir_constraint = "C:\\Mail";
  o.audit_file = "C:\\Logs\\a.csv";
  o.print_limit = 12;
  Engine_Settings().audit_uid = "Desk";
  o.current_def_file = Setting_Full_Path("KELM.SET");
  Clear();
  Opt_Save_Settings();
  EXPECT_EQ(Err_Text_String(), "");

  o = TDefOptions{};
  // The audit user is not part of TDefOptions, so the reset above does not reach it.
  Engine_Settings().audit_uid.clear();
  Def_Process_Settings_File("KELM.SET");
  EXPECT_EQ(Err_Text_String(), "") << test::ReadFile(dir_ + "/KELM.SET");
  for (auto p : permissions) EXPECT_FALSE(o.*p);
  for (auto s : switches) EXPECT_TRUE(o.*s);
  EXPECT_EQ(o.dir_constraint.view(), "C:\\Mail");
  EXPECT_EQ(o.audit_file.view(), "C:\\Logs\\a.csv");
  EXPECT_EQ(o.print_limit, 12);
  EXPECT_EQ(Engine_Settings().audit_uid.view(), "Desk");
  // Auditing is switched off again by hand so that it does not run on into later tests.
  Err_Set_Auditing(false);
  Audit_Set_On(false);
  Audit_Set_Activates(false);
}

TEST_F(OptionsTest, CallerTextCannotAddALineToTheSettingsFile) {
  unsigned char rec[806];
  std::memset(rec, 0, sizeof rec);
  // The quote would end the quoted value and the line break would start a line of its own with a
  // real keyword.
  std::strcpy(reinterpret_cast<char*>(rec + 270), "x\"\r\nNoPrint\r\n");
  std::strcpy(reinterpret_cast<char*>(rec + 525), "a.csv\r\nNoCopy");
  // Grants these permissions with -1, as a zero would deny them and the saver could then rightly
  // write NoPrint or NoCopy itself.
  for (size_t off : {258, 260, 262, 264, 266, 798, 800, 802}) rec[off] = rec[off + 1] = 0xFF;
  Def_Options().current_def_file = Setting_Full_Path("KELM.SET");
  rec[0] = 'S';
  Clear();
  Def_Settings_Record(rec);
  const std::string file = test::ReadFile(dir_ + "/KELM.SET");
  // The words may remain inside a value; only their standing at the start of a line counts.
  EXPECT_EQ(file.find("\r\nNoPrint"), std::string::npos) << file;
  EXPECT_EQ(file.find("\r\nNoCopy"), std::string::npos) << file;
  Clear();
  Def_Process_Settings_File("KELM.SET");
  EXPECT_TRUE(Def_Options().print);
  EXPECT_TRUE(Def_Options().copy);
}

}  // namespace
}  // namespace kelm
