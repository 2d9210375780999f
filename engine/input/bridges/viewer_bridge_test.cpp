#include "engine/input/bridges/viewer_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/reg_settings.h"
#include "platform/win/window.h"
#include "engine/input/doc_slots.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "platform/win/message_queue.h"
#include "tests/support/input_fixture.h"
#include "tests/support/viewer_fixture.h"

namespace kelm {
namespace {


using ViewerBridgeTest = test::ViewerFixture;

TEST_F(ViewerBridgeTest, ExtraFormatsFromTheUserOptionsAddOnlyCodesUpTo71) {
  Reg_Write_User("OPTIONS", "EXTRAWYSIWYG", "60,61,99");
  Wys_Read_Extra_Formats();
  const struct {
    int code;
    bool viewer;
  } cases[] = {{60, true}, {61, true}, {99, false}, {72, false}, {2, true}, {57, true}, {3, false}, {-1, false}};
  for (const auto& c : cases) EXPECT_EQ(Wys_Is_Viewer_Format(c.code), c.viewer) << c.code;
  Reg_Write_User("OPTIONS", "EXTRAWYSIWYG", "");
  Wys_Read_Extra_Formats();
  EXPECT_FALSE(Wys_Is_Viewer_Format(60));
}

TEST_F(ViewerBridgeTest, WithoutTheModuleTwoOpensGiveResult1AndOneMessage) {
  const ShortString doc = test::InputFixture("a.doc", "some text");
  EXPECT_EQ(Open(doc), 1);
  EXPECT_EQ(Open(doc), 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Cannot initialize KVVAPI.DLL - may be missing ancillary DLLs");
}

TEST_F(ViewerBridgeTest, NoTextAccessGivesResult1WithItsMessage) {
  Install(4, 0);
  EXPECT_EQ(Open(test::InputFixture("a.doc", "some text")), 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Text access feature not available");
}

TEST_F(ViewerBridgeTest, IndexingReadTakesTheTextInChunksWithTheCodeMapping) {
  for (int chunk : {1, 2, 70000}) {
    Install(chunk);
    Wys_Switches().indexing_read = true;
    ASSERT_EQ(Open(test::InputFixture("a.doc", std::string("a\x01" "b\x02" "c\x05" "d", 7))), 0) << chunk;
    const std::vector<int> codes = test::ReadCodes(100);
    EXPECT_EQ(codes, (std::vector<int>{'a', 14, 'b', 13, 'c', 'd', 26})) << chunk;
    Line_Close_Document();
    Wys_Unload_Viewer();
    dlclose(standin_);
    standin_ = nullptr;
    std::filesystem::remove(modules_ + "/libKVVAPI.so");
  }
}

TEST_F(ViewerBridgeTest, WithTheWholeTextSwitchTheTextIsKeptWholeAndReadFromThere) {
  Install(3);
  Wys_Switches() = {true, true};
  ASSERT_EQ(Open(test::InputFixture("w.doc", std::string("ab\x01" "cd\x02" "ef", 8))), 0);
  EXPECT_EQ(test::ReadCodes(100), (std::vector<int>{'a', 'b', 14, 'c', 'd', 13, 'e', 'f', 26}));
  EXPECT_TRUE(Wys_Viewer().whole_text);
  EXPECT_EQ(Wys_Viewer().whole.size(), 8u);
}

TEST_F(ViewerBridgeTest, ALargeChunkIsKeptWhole) {
  Install(70000);
  Wys_Switches().indexing_read = true;
  std::string text(70000, 'x');
  text[69999] = 'y';
  ASSERT_EQ(Open(test::InputFixture("big.doc", text)), 0);
  const std::vector<int> codes = test::ReadCodes(80000);
  ASSERT_EQ(codes.size(), 70001u);
  EXPECT_EQ(codes[69999], 'y');
}

std::string Words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "w ";
  return s;
}

TEST_F(ViewerBridgeTest, HitsArriveAsPositionsAndMoreThan4000AreMarkedButNotKept) {
  Install(1000000);
  for (int w = 1; w <= 4500; ++w) test::Hits().push_back({1, w});
  ASSERT_EQ(Open(test::InputFixture("hits.doc", Words(4500))), 0);
  EXPECT_EQ(count_(0), 4500);
  EXPECT_EQ(Wys_Viewer().hit_count, 4500);
  ASSERT_EQ(Wys_Viewer().hits.size(), 4000u);
  EXPECT_EQ(Wys_Viewer().hits[0], 0);
  EXPECT_EQ(Wys_Viewer().hits[1], 2);
  EXPECT_TRUE(Wys_Viewer().new_hit);
}

TEST_F(ViewerBridgeTest, HitsOfParagraph1AreNotMarkedWhenParagraphsCountFrom2) {
  Install(1000000);
  Input_Settings().paragraphs_from_2 = true;
  test::Hits() = {{1, 1}, {2, 1}, {3, 2}};
  // The viewer shows from paragraph 2: "one two", then paragraph 3 "three four".
  ASSERT_EQ(Open(test::InputFixture("p.doc", "one two\x01three four\x01")), 0);
  EXPECT_EQ(count_(0), 2);
  EXPECT_EQ(Wys_Viewer().hits, (std::vector<int32_t>{0, 14}));
}

TEST_F(ViewerBridgeTest, ShownTextArrivesOnRequestAndTheEndSetsTheWholeTextFlag) {
  Install(4);
  test::Hits() = {{1, 3}};
  ASSERT_EQ(Open(test::InputFixture("s.doc", "ab cd ef gh")), 0);
  EXPECT_EQ(Wys_Viewer().received, 4);
  EXPECT_TRUE(Wys_Viewer().hits.empty());
  WysPositionRecord r{-1, -1, 5, 4};
  for (int i = 0; i < 2; ++i) Wys_Send(WYS_MSG_POSITION, 0, reinterpret_cast<plat::LPARAM>(&r));
  EXPECT_EQ(Wys_Viewer().received, 11);
  EXPECT_EQ(Wys_Viewer().hits, (std::vector<int32_t>{6}));
  EXPECT_FALSE(Wys_Viewer().whole_text);
  Wys_Send(WYS_MSG_POSITION, 0, reinterpret_cast<plat::LPARAM>(&r));
  EXPECT_TRUE(Wys_Viewer().whole_text);
}

TEST_F(ViewerBridgeTest, ARepeatedChunkWhileOneIsHandledIsRefusedWithAMessage) {
  Install(4);
  ASSERT_EQ(Open(test::InputFixture("s.doc", "ab cd")), 0);
  Wys_Viewer().handling = true;
  const uint8_t data[] = {'x'};
  WysTextChunk c{4, 1, data, Wys_Viewer().window};
  Wys_Window_Proc(0, WYS_MSG_TEXT, 0, reinterpret_cast<plat::LPARAM>(&c));
  Wys_Viewer().handling = false;
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], "Internal Error: HrWpInit-07");
  EXPECT_EQ(messages_[1].rfind("Size=1 WBS=", 0), 0u) << messages_[1];
  EXPECT_EQ(Wys_Viewer().received, 4);
}

struct HostWindow {
  std::vector<std::string> got;
  static plat::LRESULT Proc(void* ctx, plat::HWND, plat::MSGID m, plat::WPARAM w, plat::LPARAM l) {
    std::string line = std::to_string(m) + "/" + std::to_string(w);
    if (m == kWysHostText) line += ":" + std::string(reinterpret_cast<const char*>(l));
    static_cast<HostWindow*>(ctx)->got.push_back(line);
    return 7;
  }
};

TEST_F(ViewerBridgeTest, TheViewersEventsAndTextsGoToTheHostWindow) {
  HostWindow host;
  const plat::HWND hwnd = plat::CreateWindow(HostWindow::Proc, &host);
  const HostMessageState saved = State<HostMessageState>();
  Msg_Open_Host(hwnd);
  Install(4);
  ASSERT_EQ(Open(test::InputFixture("e.doc", "ab cd")), 0);
  auto call_back = reinterpret_cast<bool (*)(const char*)>(dlsym(standin_, "standin_call_back"));
  EXPECT_TRUE(call_back("from the callback"));
  Wys_Window_Proc(0, WYS_MSG_NOTIFY, 10, reinterpret_cast<plat::LPARAM>("note"));
  Wys_Window_Proc(0, WYS_MSG_NOTIFY, 10, 0);
  Wys_Window_Proc(0, WYS_MSG_DISPLAY_EVENT, 5, 6);
  EXPECT_EQ(Wys_Window_Proc(0, 5327, 8, 9), 7);
  EXPECT_EQ(host.got, (std::vector<std::string>{"2025/1:from the callback", "2025/2:note", "2025/2:", "2021/0", "5327/8"}));
  State<HostMessageState>() = saved;
  plat::DestroyWindow(hwnd);
}

// The display window carries the bridge's procedure while its document is
// open: keys and the right button reach the host window too, every message
// is answered by the viewer's own procedure, in the slot of the document the
// window shows; closing gives the window back.
TEST_F(ViewerBridgeTest, TheDisplayWindowIsSubclassedWhileItsDocumentIsOpen) {
  HostWindow host;
  const plat::HWND hwnd = plat::CreateWindow(HostWindow::Proc, &host);
  const HostMessageState saved = State<HostMessageState>();
  Msg_Open_Host(hwnd);
  Doc_Slots_Init();
  Install(64);
  const int16_t first = Doc_Slot_Open(1);
  ASSERT_EQ(Open(test::InputFixture("a.doc", "first document")), 0);
  const plat::HWND display_a = Wys_Viewer().display;
  ASSERT_NE(display_a, 0);
  EXPECT_EQ(plat::GetWindowProc(display_a), &Wys_Subclass_Proc);
  const int16_t second = Doc_Slot_Open(2);
  ASSERT_EQ(Open(test::InputFixture("b.doc", "second document")), 0);
  const plat::HWND display_b = Wys_Viewer().display;
  ASSERT_NE(display_b, display_a);

  struct Case {
    plat::HWND to;
    plat::MSGID msg;
    plat::LRESULT result;
    bool to_host;
    int16_t slot;
  } cases[] = {
      {display_a, kWysKeyDown, 5, true, first},  // while the other document is current
      {display_a, kWysRightButtonDown, 5, true, first},
      {display_b, kWysRightButtonUp, 5, true, second},
      {display_b, WYS_MSG_PAGE_OF, 3, false, second},  // the viewer's own answer
      {display_a, 9999, 0, false, first},
  };
  int inputs = 0;
  for (const auto& c : cases) {
    host.got.clear();
    EXPECT_EQ(plat::SendMessage(c.to, c.msg, 65, 0), c.result) << c.msg;
    plat::DispatchMessages();
    EXPECT_EQ(host.got, c.to_host ? std::vector<std::string>{std::to_string(c.msg) + "/65"} : std::vector<std::string>{})
        << c.msg;
    EXPECT_EQ(Doc_Slot_Current(), c.slot) << c.msg;
    inputs += c.to_host;
    EXPECT_EQ(count_(test::kInputs), inputs);
  }
  int32_t asked = 0;
  EXPECT_EQ(plat::SendMessage(display_a, WYS_MSG_QUERY, 3, reinterpret_cast<plat::LPARAM>(&asked)), 1);
  EXPECT_EQ(asked, display_a);

  // Closed, each window's own procedure is back (here the window itself goes).
  for (const int16_t slot : {first, second}) {
    Doc_Slot_Switch(slot);
    Line_Close_Document();
    Doc_Slot_Close(slot);
  }
  EXPECT_FALSE(plat::IsWindow(display_a));
  EXPECT_EQ(plat::SendMessage(display_a, kWysKeyDown, 65, 0), 0);
  Doc_Slots_Done();
  State<HostMessageState>() = saved;
  plat::DestroyWindow(hwnd);
}

TEST_F(ViewerBridgeTest, TheConfigurationIsWrittenOnlyWhenHomeOrVersionIsNotCurrent) {
  auto read = [](const char* section, const char* name) {
    char buf[81] = {};
    Reg_Read_Machine(section, name, "", sizeof buf, buf);
    return std::string(buf);
  };
  Reg_Write_Machine("WYSIWYG\\VAPI", "2", "changed");
  Wys_Write_Viewer_Registry("C:\\VIEW");
  EXPECT_EQ(read("WYSIWYG\\General", "HOME"), "C:\\VIEW");
  EXPECT_EQ(read("WYSIWYG\\General", "KVERSION"), kWysViewerVersion);
  const struct {
    const char* section;
    const char* name;
    const char* value;
  } cases[] = {{"WYSIWYG\\VAPI", "2", "text 0 kvdocve.dll"},
               {"WYSIWYG\\VAPI", "90.2.3", "pic 127 kwvector.dll 2"},
               {"WYSIWYG\\VAPI", "kvdocve.dll", "kvDOCVIEW"},
               {"WYSIWYG\\KVWKBVE", "81.2.0.3.0", "wkssr.dll"},
               {"WYSIWYG\\KVPICVE", "85", "kpwpgrdr.dll"},
               {"WYSIWYG\\DecorativeFontFaces", "Lucida Arrows", "1"}};
  for (const auto& c : cases) EXPECT_EQ(read(c.section, c.name), c.value) << c.name;
  // Current: nothing is written again.
  Reg_Write_Machine("WYSIWYG\\VAPI", "2", "changed");
  Wys_Write_Viewer_Registry("C:\\VIEW");
  EXPECT_EQ(read("WYSIWYG\\VAPI", "2"), "changed");
  Wys_Write_Viewer_Registry("C:\\OTHER");
  EXPECT_EQ(read("WYSIWYG\\VAPI", "2"), "text 0 kvdocve.dll");
}

TEST_F(ViewerBridgeTest, PageSettingsCarryMarginsAndTheDraftFont) {
  uint8_t page[432];
  std::memset(page, 0xAA, sizeof page);
  EXPECT_EQ(Wys_Window_Proc(0, WYS_MSG_PAGE_SETTINGS, 1, reinterpret_cast<plat::LPARAM>(page)), -1);
  int32_t v;
  std::memcpy(&v, page + 68, 4);
  EXPECT_EQ(v, 1440);
  std::memcpy(&v, page + 84, 4);
  EXPECT_EQ(v, 10);
  EXPECT_STREQ(reinterpret_cast<const char*>(page + 88), "Courier New");
  EXPECT_EQ(Wys_Window_Proc(0, WYS_MSG_NOTIFY, 4, 0), -1);
}

}  // namespace
}  // namespace kelm
