/*
 * Calls the multiplex entry point code by code and checks the setting it stores, the answer it
 * puts in a cell, or the error text it leaves. Each test runs with a freshly opened instance 1,
 * and Call passes both cells through members, so an answer is read back from p_ or o_ afterwards.
 * Codes called without a frame or without a cell go to Multiplex_Call directly, since Call always
 * supplies cells and a buffer.
 */
#include "engine/instance/multiplex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/input/reader_state.h"
#include "engine/instance/instances.h"
#include "tests/support/test_env.h"
#include "platform/win/module_loader.h"

namespace kelm {
namespace {

// Reads at most kErrorTextSize characters and trims trailing blanks, so a buffer of blanks also
// reads as empty.
std::string Read(const char* err) {
  size_t n = 0;
  while (n < kErrorTextSize && err[n]) ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

class MultiplexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The width must be set in the process's own state before the reset, because the reset copies
    // that state into slot 0, from which the instance is made.
    SetCurrentStateSet(nullptr);
    Rdr().LineWidth = kDefaultDisplayLineWidth;  // the load-time width, as no document opened
    Inst_Reset_For_Testing();
    int16_t h = 0;
    Inst_Init_Instance(0, "C:\\KELM", nullptr, &h, err_);
  }
  // The buffer is filled with x first, so an empty result proves that the call wrote to it. A call
  // that left it alone would return a run of x.
  std::string Call(int32_t code, intptr_t p, intptr_t o = 0) {
    p_ = p;
    o_ = o;
    std::memset(err_, 'x', sizeof err_);
    Multiplex_Call(code, &p_, &o_, err_);
    return Read(err_);
  }
  intptr_t p_ = 0, o_ = 0;
  char err_[kErrorTextSize];
};

TEST_F(MultiplexTest, SettingCodesStoreTheirValues) {
  // One reference serves the whole test because no call here switches instances; after a switch it
  // would still refer to the old instance's settings.
  EngineSettings& s = Engine_Settings();
  struct Case {
    int32_t code;
    intptr_t p;
    bool (*check)(const EngineSettings&);
  };
  // The cases run in order on one instance, and the last depends on the second: 5 turns the switch
  // on, then 1 << 40, whose low 32 bits are 0, turns it off. Code 12 keeps 0 and 2 and makes
  // anything else 1, so 5 and -3 both give 1. Code 31 takes the low 16 bits, so 0x10025 is stored
  // as 0x25.
  const Case cases[] = {
      {1, 17, [](const EngineSettings& s) { return s.common_word_threshold == 17; }},
      {2, 5, [](const EngineSettings& s) { return s.accept_other_index_version; }},
      {11, 1, [](const EngineSettings& s) { return s.sql_bridge_at_open; }},
      {12, 5, [](const EngineSettings& s) { return s.conflation_mode == 1; }},
      {12, 2, [](const EngineSettings& s) { return s.conflation_mode == 2; }},
      {12, 0, [](const EngineSettings& s) { return s.conflation_mode == 0; }},
      {12, -3, [](const EngineSettings& s) { return s.conflation_mode == 1; }},
      {14, 1, [](const EngineSettings& s) { return s.keep_tabs; }},
      {25, 0x3A214000, [](const EngineSettings& s) { return s.scan_date_limit == 0x3A214000; }},
      {26, 1, [](const EngineSettings& s) { return s.result_template_once; }},
      {27, 1, [](const EngineSettings& s) { return s.link_growth_correction; }},
      {31, 0x10025, [](const EngineSettings& s) { return s.next_unfound_format == 0x25; }},
      {35, 1, [](const EngineSettings& s) { return s.alternative_snippets; }},
      {102, 0, [](const EngineSettings& s) { return s.next_rich_conversion_marked; }},
      {107, 3, [](const EngineSettings& s) { return s.next_unfound_open_options == 3; }},
      {110, 500, [](const EngineSettings& s) { return s.close_index_every_default == 500; }},
      {114, 1, [](const EngineSettings& s) { return s.strict_deindexing; }},
      {121, 1, [](const EngineSettings& s) { return s.whole_list_subfind_sizing; }},
      // A switch reads only the low 32 bits of the cell.
      {2, intptr_t{1} << 40, [](const EngineSettings& s) { return !s.accept_other_index_version; }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.code, c.p), "") << "code " << c.code;
    EXPECT_TRUE(c.check(s)) << "code " << c.code << " value " << c.p;
  }
}

TEST_F(MultiplexTest, DisplayWidthReadsAndSets) {
  // A cell of 0 is a question, and the answer replaces it; 300 is stored and left in the cell. The
  // third call passes 0 again so that the 300 must come from the engine.
  Call(3, 0);
  EXPECT_EQ(p_, 144);
  Call(3, 300);
  Call(3, 0);
  EXPECT_EQ(p_, 300);
}

TEST_F(MultiplexTest, TextCodes) {
  const char a[] = "A", b[] = "B";
  Call(8, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b));
  EXPECT_EQ(Engine_Settings().audit_uid.str(), "A B");
  // The joined text would be 100 letters, a blank and B, 102 characters in all. It is cut to 80,
  // so nothing of the second text remains.
  const std::string longer(100, 'u');
  Call(8, reinterpret_cast<intptr_t>(longer.c_str()), reinterpret_cast<intptr_t>(b));
  EXPECT_EQ(Engine_Settings().audit_uid.str(), std::string(80, 'u'));

  // Only the first character of the text is kept.
  const char star[] = "*x";
  Call(21, reinterpret_cast<intptr_t>(star));
  EXPECT_EQ(Engine_Settings().synonym_request_char, '*');

  const char folder[] = "C:\\AGENTS";
  Call(109, reinterpret_cast<intptr_t>(folder));
  EXPECT_EQ(Engine_Settings().agent_folder.str(), "C:\\AGENTS\\");
}

TEST_F(MultiplexTest, ValueCodesAnswer) {
  // Code 112 stores a number for the caller and 113 gives it back; the cell is 0 before the second
  // call, so 4242 is a real answer.
  Call(112, 4242);
  Call(113, 0);
  EXPECT_EQ(p_, 4242);
  Call(40, 0);
  EXPECT_EQ(p_, 1);
  // Starts at -1 so that the 0 must have been written by the call, as the 9 does for code 104
  // below.
  Call(9, -1);
  EXPECT_EQ(p_, 0);
  Call(104, 0, 9);
  EXPECT_EQ(o_, 0);
}

TEST_F(MultiplexTest, ErrorSwitchesAndMessageNumber) {
  Call(34, 1);
  EXPECT_TRUE(Err_Date_Prefix());
  Call(10, 0);
  EXPECT_FALSE(Err_Message_Boxes());
  Call(4, 300);
  EXPECT_EQ(Msg_Message_Number(), 300);
  // Held as a plain function pointer so that the address passed in can be compared with the one
  // stored. A cell of 0 then removes the callback.
  void (*cb)(const char*) = [](const char*) {};
  Call(36, reinterpret_cast<intptr_t>(cb));
  EXPECT_EQ(Err_Callback(), cb);
  Call(36, 0);
  EXPECT_EQ(Err_Callback(), nullptr);
}

TEST_F(MultiplexTest, Code1010RunsWithoutFrame) {
  // A framed call would clear this text. Code 1010 also gets a null buffer here, which it never
  // touches.
  Err_Raise(313);  // an error text of a running call stays
  intptr_t off = 0;
  Multiplex_Call(1010, &off, nullptr, nullptr);
  EXPECT_FALSE(Err_Message_Boxes());
  EXPECT_EQ(Err_Text_String(), " No references satisfied your search terms");
  Multiplex_Call(1010, nullptr, nullptr, nullptr);  // a nil cell is ignored
}

TEST_F(MultiplexTest, UnlistedCodesDoOnlyTheFrame) {
  // The code is cut to its low 16 bits and read as signed, so -5 stays -5 and matches no case.
  const int32_t codes[] = {0, 7, 13, 42, 100, 124, 500, -5};
  for (int32_t c : codes) EXPECT_EQ(Call(c, 1, 1), "") << "code " << c;
  // Checks the raw byte, because Read would also give "" for a buffer of blanks.
  EXPECT_EQ(err_[0], '\0');
}

// Code 119 writes into the text buffer at P: without one nothing happens.
TEST_F(MultiplexTest, DocumentToTextFileNeedsItsBuffer) {
  // The null cell value ends the call before any conversion, although the format cell is valid.
  EXPECT_EQ(Call(119, 0, 2), "");
  EXPECT_EQ(Inst_Current_Handle(), 1);
}

// Code 108: a viewer format other than text, source and HTML can be exported
// when the HTML export module is beside the engine (looked for once).
TEST_F(MultiplexTest, HtmlExportAsksForTheModuleOnce) {
  const std::string folder = test::MakeTempDir("kvhtml");
  // Used twice: as the source of the library copied in under the module's name, and to put the
  // folder back at the end.
  const std::string saved = plat::GetModuleFolder();
  plat::SetModuleFolder(folder);
  EXPECT_EQ(Call(108, 25), "");
  EXPECT_EQ(o_, 0) << "no module";
  // Found out once an instance: a module put there later is not seen.
  test::WriteFile(folder + "/libKVHTML.so", test::ReadFile(saved + "/libFAKEMOD.so"));
  Call(108, 25);
  EXPECT_EQ(o_, 0);
  // The answer "absent" is kept in the instance's state, so only a new instance looks for the
  // module again.
  Inst_Reset_For_Testing();
  int16_t h = 0;
  Inst_Init_Instance(0, "C:\\KELM", nullptr, &h, err_);
  // The format is the low byte of the cell: 0x119 gives 0x19, which is 25, and so can be exported.
  // 2, 8 and 49 are excluded by number, while 47 is refused because it is not a viewer format.
  const struct {
    intptr_t format;
    intptr_t exportable;
  } cases[] = {{25, -1}, {20, -1}, {0x119, -1}, {2, 0}, {8, 0}, {49, 0}, {47, 0}};
  for (const auto& c : cases) {
    Call(108, c.format);
    EXPECT_EQ(o_, c.exportable) << c.format;
  }
  // The fixture does not restore the module folder, and later tests in this process would
  // otherwise search the temporary one.
  plat::SetModuleFolder(saved);
}

TEST_F(MultiplexTest, MissingCellsAreRefused) {
  std::memset(err_, 'x', sizeof err_);
  Multiplex_Call(3, nullptr, nullptr, err_);
  EXPECT_EQ(Read(err_), "ERROR:  KELM_Multiplex code 3: parameter cell missing");
  // The first cell is present here, so the refusal is for the second; the text names the code but
  // not which cell is missing.
  Multiplex_Call(8, &p_, nullptr, err_);
  EXPECT_EQ(Read(err_), "ERROR:  KELM_Multiplex code 8: parameter cell missing");
}

// The second Init copies a renewed load-time state, so mode 2 does not carry over.
// Engine_Settings() is called afresh after each switch because it answers for the current
// instance.
TEST_F(MultiplexTest, SettingsStayWithTheirInstance) {
  Call(12, 2);
  int16_t h = 0;
  Inst_Init_Instance(0, "C:\\KELM", nullptr, &h, err_);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(Engine_Settings().conflation_mode, 0);
  Inst_Switch_Instance(1, err_);
  EXPECT_EQ(Engine_Settings().conflation_mode, 2);
}

}  // namespace
}  // namespace kelm
