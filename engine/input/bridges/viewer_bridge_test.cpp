/*
 * Drives the bridge from both ends: a viewer module installed by the fixture delivers text in
 * chunks of a chosen size, while the tests open documents and then read codes, inspect the viewer
 * state or send messages straight to the redirector's window procedure. Install and the switches
 * or hit references have to be in place before Open, because the open already receives text and
 * marks hits. The viewer state belongs to the current document, so tests with two documents change
 * slots before they look at or close one. Tests that replace the host window save the host state
 * first and put it back before the window goes.
 */
#include "engine/input/bridges/viewer_bridge.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/reg_settings.h"
#include "engine/core/files/dos_files.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "platform/fs/file.h"
#include "platform/fs/path_resolve.h"
#include "platform/fs/drive_map.h"
#include "platform/win/window.h"
#include "engine/input/doc_slots.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "platform/win/clock.h"
#include "platform/win/message_queue.h"
#include "tests/support/input_fixture.h"
#include "tests/support/office_fixture.h"
#include "tests/support/viewer_fixture.h"

namespace kelm {
namespace {


using ViewerBridgeTest = test::ViewerFixture;

// Of the listed codes 60 and 61 count and 99 is dropped as above 71. Codes 2 and 57 are viewer
// formats without being listed. Reading the option again when it is empty takes 60 away, so each
// read replaces the earlier extras instead of adding to them.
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

// No Install here, so the module cannot be bound. Both opens fail, but the message may come only
// once, hence the exact count of 1 after two attempts.
TEST_F(ViewerBridgeTest, WithoutTheModuleTwoOpensGiveResult1AndOneMessage) {
  const ShortString doc = test::InputFixture("a.doc", "some text");
  EXPECT_EQ(Open(doc), 1);
  EXPECT_EQ(Open(doc), 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Cannot initialize KVVAPI.DLL - may be missing ancillary DLLs");
}

// The second argument 0 gives a module that loads but offers no text access. The result is the
// same 1 as for an absent module, so only the message tells the two cases apart.
TEST_F(ViewerBridgeTest, NoTextAccessGivesResult1WithItsMessage) {
  Install(4, 0);
  EXPECT_EQ(Open(test::InputFixture("a.doc", "some text")), 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Text access feature not available");
}

// The first argument of Install is the largest number of characters per chunk. Byte 1 is read as
// 14, byte 2 as 13, byte 5 yields no code, and 26 closes the text. Sizes 1 and 2 put chunk borders
// between and beside the control bytes, and 70000 delivers all in one piece; the codes must not
// depend on it.
TEST_F(ViewerBridgeTest, IndexingReadTakesTheTextInChunksWithTheCodeMapping) {
  for (int chunk : {1, 2, 70000}) {
    Install(chunk);
    Wys_Switches().indexing_read = true;
    // The literal is split after each escape because a hex escape takes every hex digit that
    // follows: "\x01b" would be one character, not two. The length 7 counts the bytes a, 1, b, 2,
    // c, 5, d.
    ASSERT_EQ(Open(test::InputFixture("a.doc", std::string("a\x01" "b\x02" "c\x05" "d", 7))), 0) << chunk;
    const std::vector<int> codes = test::ReadCodes(100);
    EXPECT_EQ(codes, (std::vector<int>{'a', 14, 'b', 13, 'c', 'd', 26})) << chunk;
    // The order matters for the next round: the document is closed while its viewer is still
    // loaded, then the bridge and the test each give up their hold on the library. A library still
    // held by one of them would stay loaded, and the next Install would not start from a fresh
    // one.
    Line_Close_Document();
    Wys_Unload_Viewer();
    dlclose(standin_);
    standin_ = nullptr;
    std::filesystem::remove(modules_ + "/libKVVAPI.so");
  }
}

// A Word file is a compound file; the viewer opens it, whatever its streams.
TEST_F(ViewerBridgeTest, ACompoundWordFileOpensThroughTheViewer) {
  Install(70000);
  Wys_Switches().indexing_read = true;
  ASSERT_EQ(Open(test::OfficeFixture("report.doc")), 0) << "a compound file under a WYSIWYG rule";
  // One counted open proves that the viewer took the document and not some other reader that also
  // understands compound files.
  EXPECT_EQ(count_(test::kOpens), 1);
  const std::vector<int> codes = test::ReadCodes(100000);
  EXPECT_NE(std::string(codes.begin(), codes.end()).find("MSWordDoc"), std::string::npos);
}

// The wait for the viewer's text ends after 1.5 seconds also while every
// round runs a message, and the host's callback comes after the wait.
struct BusyQueue {
  int runs = 0;
  bool callback_during_wait = false;
  // Calls back through whatever callback the bridge has installed in the viewer; the result tells
  // whether there was one.
  bool (*call_back)(const char*) = nullptr;
};
// Each run posts the same message to its own window again, so the queue is never empty while this
// window lives. A wait that ended only on an empty queue would hang here.
plat::LRESULT Busy_Proc(void* context, plat::HWND w, plat::MSGID, plat::WPARAM, plat::LPARAM) {
  auto* q = static_cast<BusyQueue*>(context);
  ++q->runs;
  // Tried on every run: one success is enough to show that the callback was installed before the
  // wait was over.
  if (q->call_back && q->call_back("during the wait")) q->callback_during_wait = true;
  plat::PostMessage(w, 1024, 0, 0);
  return 0;
}

TEST_F(ViewerBridgeTest, TheWaitForTheTextIsBoundedInTimeAndTheCallbackFollowsIt) {
  Install(70000);
  Wys_Switches().indexing_read = true;
  BusyQueue q;
  q.call_back = reinterpret_cast<bool (*)(const char*)>(dlsym(standin_, "standin_call_back"));
  ASSERT_NE(q.call_back, nullptr);
  const plat::HWND busy = plat::CreateWindow(&Busy_Proc, &q);
  plat::PostMessage(busy, 1024, 0, 0);
  {
    // Time moves only when the clock is read, by 1 a read, so the 1.5 seconds pass after about
    // 1500 reads and the test does not depend on the speed of the machine.
    plat::TestClock clock(5000);
    clock.SetStepPerRead(1);
    plat::ScopedClock scoped(&clock);
    ASSERT_EQ(Open(test::InputFixture("busy.doc", "text")), 0);
  }
  // The window goes before the queue is emptied, since one more run of Busy_Proc would post yet
  // another message and use q, which lives on this stack.
  plat::DestroyWindow(busy);
  plat::DispatchMessages();
  // The lower bound shows that messages do run during the wait. The upper one leaves some room
  // above the roughly 1500 clock reads that make up the limit.
  EXPECT_GT(q.runs, 100);
  EXPECT_LT(q.runs, 2000) << "the 1.5 seconds hold while the queue is busy";
  EXPECT_FALSE(q.callback_during_wait);
  EXPECT_TRUE(q.call_back("after the open")) << "installed once the wait is over";
}

TEST_F(ViewerBridgeTest, AViewerThatFailsWhenAskedForMoreTextEndsTheText) {
  // The first four characters arrive with the open; the request for the next chunk throws inside
  // the viewer. The exception must stop at the bridge, and the reader sees an ordinary end: a, b,
  // c, d, 26.
  Install(4);
  reinterpret_cast<void (*)(bool)>(dlsym(standin_, "standin_throw_on_more"))(true);
  Wys_Switches().indexing_read = true;
  ASSERT_EQ(Open(test::InputFixture("fails.doc", "abcdefgh")), 0);
  std::vector<int> codes;
  EXPECT_NO_THROW(codes = test::ReadCodes(100));
  EXPECT_EQ(codes, (std::vector<int>{'a', 'b', 'c', 'd', 26}));
}

TEST_F(ViewerBridgeTest, WithTheWholeTextSwitchTheTextIsKeptWholeAndReadFromThere) {
  Install(3);
  // Sets indexing_read and whole_text in this order. The 8 bytes come in chunks of 3, 3 and 2 and
  // are joined in whole, while the codes number 9 because of the closing 26.
  Wys_Switches() = {true, true};
  ASSERT_EQ(Open(test::InputFixture("w.doc", std::string("ab\x01" "cd\x02" "ef", 8))), 0);
  EXPECT_EQ(test::ReadCodes(100), (std::vector<int>{'a', 'b', 14, 'c', 'd', 13, 'e', 'f', 26}));
  EXPECT_TRUE(Wys_Viewer().whole_text);
  EXPECT_EQ(Wys_Viewer().whole.size(), 8u);
}

TEST_F(ViewerBridgeTest, ALargeChunkIsKeptWhole) {
  // 70000 is more than kWysBufferSize (65535), so a chunk cut or wrapped at that size would lose
  // its tail. The single y at the last place shows that the end arrived, and the 70001 codes are
  // the text plus 26.
  Install(70000);
  Wys_Switches().indexing_read = true;
  std::string text(70000, 'x');
  text[69999] = 'y';
  ASSERT_EQ(Open(test::InputFixture("big.doc", text)), 0);
  const std::vector<int> codes = test::ReadCodes(80000);
  ASSERT_EQ(codes.size(), 70001u);
  EXPECT_EQ(codes[69999], 'y');
}

// Each word takes two characters, so word w starts at position 2 * (w - 1): word 1 at 0, word 2 at
// 2.
std::string Words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "w ";
  return s;
}

// All 4500 hits are sent to the viewer and counted in hit_count, but hits stops growing at
// kWysMaxHitPositions. Code that walks hits must therefore not take hit_count as its length.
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
  // The reference to paragraph 1 matches nothing and must be passed over without holding up those
  // behind it. "one" is word 1 of paragraph 2, at 0. "one two" and its break fill 0 to 7, "three"
  // starts at 8 and "four", word 2 of paragraph 3, at 14.
  test::Hits() = {{1, 1}, {2, 1}, {3, 2}};
  // The viewer shows from paragraph 2: "one two", then paragraph 3 "three four".
  ASSERT_EQ(Open(test::InputFixture("p.doc", "one two\x01three four\x01")), 0);
  EXPECT_EQ(count_(0), 2);
  EXPECT_EQ(Wys_Viewer().hits, (std::vector<int32_t>{0, 14}));
}

TEST_F(ViewerBridgeTest, ShownTextArrivesOnRequestAndTheEndSetsTheWholeTextFlag) {
  Install(4);
  // Word 3 is "ef" at position 6. The open brings only "ab c", so the hit stays pending until the
  // next chunk.
  test::Hits() = {{1, 3}};
  ASSERT_EQ(Open(test::InputFixture("s.doc", "ab cd ef gh")), 0);
  EXPECT_EQ(Wys_Viewer().received, 4);
  EXPECT_TRUE(Wys_Viewer().hits.empty());
  WysPositionRecord r{-1, -1, 5, 4};
  // Two requests bring the chunks of 4 and 3 characters that complete the 11. The hit is found on
  // the way, at its position in the text and not in its chunk.
  for (int i = 0; i < 2; ++i) Wys_Send(WYS_MSG_POSITION, 0, reinterpret_cast<plat::LPARAM>(&r));
  EXPECT_EQ(Wys_Viewer().received, 11);
  EXPECT_EQ(Wys_Viewer().hits, (std::vector<int32_t>{6}));
  EXPECT_FALSE(Wys_Viewer().whole_text);
  // The last characters do not announce the end. Only a further request, which finds nothing left,
  // makes the viewer report that all is delivered, and that sets whole_text.
  Wys_Send(WYS_MSG_POSITION, 0, reinterpret_cast<plat::LPARAM>(&r));
  EXPECT_TRUE(Wys_Viewer().whole_text);
}

TEST_F(ViewerBridgeTest, ARepeatedChunkWhileOneIsHandledIsRefusedWithAMessage) {
  Install(4);
  ASSERT_EQ(Open(test::InputFixture("s.doc", "ab cd")), 0);
  // Set by hand to imitate a chunk that arrives while another is being handled. The refused chunk
  // must leave received at 4, or later positions would no longer match the viewer's.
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

// Keeps each message as "number/wParam", with the text appended for kWysHostText. The text is
// copied at once, because the pointer in lParam need not outlive the call. The answer 7 lets a
// test recognise a result that came from the host.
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
  // Saved so that the host state does not go on naming a window that is destroyed at the end of
  // the test.
  const HostMessageState saved = State<HostMessageState>();
  Msg_Open_Host(hwnd);
  Install(4);
  ASSERT_EQ(Open(test::InputFixture("e.doc", "ab cd")), 0);
  auto call_back = reinterpret_cast<bool (*)(const char*)>(dlsym(standin_, "standin_call_back"));
  EXPECT_TRUE(call_back("from the callback"));
  Wys_Window_Proc(0, WYS_MSG_NOTIFY, 10, reinterpret_cast<plat::LPARAM>("note"));
  // A notification without text reaches the host as an empty string and not as a null pointer,
  // which HostWindow could not turn into a string.
  Wys_Window_Proc(0, WYS_MSG_NOTIFY, 10, 0);
  Wys_Window_Proc(0, WYS_MSG_DISPLAY_EVENT, 5, 6);
  // A number the bridge has no meaning for is handed to the host under the same number, and the
  // host's answer, 7, goes back to the caller. The display event above it instead arrives as 2021
  // with wParam 0.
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
  // Each document needs a slot of its own before Open, since the viewer state is swapped with the
  // slot; the second open would otherwise meet the state of the first.
  const int16_t first = Doc_Slot_Open(1);
  ASSERT_EQ(Open(test::InputFixture("a.doc", "first document")), 0);
  const plat::HWND display_a = Wys_Viewer().display;
  ASSERT_NE(display_a, 0);
  EXPECT_EQ(plat::GetWindowProc(display_a), &Wys_Subclass_Proc);
  const int16_t second = Doc_Slot_Open(2);
  ASSERT_EQ(Open(test::InputFixture("b.doc", "second document")), 0);
  const plat::HWND display_b = Wys_Viewer().display;
  ASSERT_NE(display_b, display_a);

  // The results 5, 3 and 0 come from the display's own procedure, so they also show that the
  // host's 7 does not replace its answer. The first row starts with the second document current
  // and the last goes from second back to first, so the slot must change even for a message the
  // host does not get.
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
    // Lets a message that was posted to the host, and not sent, arrive before the list is
    // compared.
    plat::DispatchMessages();
    EXPECT_EQ(host.got, c.to_host ? std::vector<std::string>{std::to_string(c.msg) + "/65"} : std::vector<std::string>{})
        << c.msg;
    EXPECT_EQ(Doc_Slot_Current(), c.slot) << c.msg;
    // The module's counter is not reset between rows, so the expected value is a running sum: 1,
    // 2, 3, 3, 3. It shows that each input reaches the viewer exactly once.
    inputs += c.to_host;
    EXPECT_EQ(count_(test::kInputs), inputs);
  }
  int32_t asked = 0;
  EXPECT_EQ(plat::SendMessage(display_a, WYS_MSG_QUERY, 3, reinterpret_cast<plat::LPARAM>(&asked)), 1);
  EXPECT_EQ(asked, display_a);

  // Closed, each window's own procedure is back (here the window itself goes).
  for (const int16_t slot : {first, second}) {
    // Line_Close_Document works on the current document, so the slot must be made current first
    // and given up only afterwards.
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
  // The marker is planted before any configuration exists. The first write must replace it,
  // because HOME is not yet current.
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
  // Folder and version both match now, so the marker has to survive. The next call changes only
  // the folder, and that alone must bring the whole configuration back.
  Wys_Write_Viewer_Registry("C:\\VIEW");
  EXPECT_EQ(read("WYSIWYG\\VAPI", "2"), "changed");
  Wys_Write_Viewer_Registry("C:\\OTHER");
  EXPECT_EQ(read("WYSIWYG\\VAPI", "2"), "text 0 kvdocve.dll");
}

TEST_F(ViewerBridgeTest, PageSettingsCarryMarginsAndTheDraftFont) {
  uint8_t page[432];
  // The filler makes a field the bridge leaves untouched differ from the expected values, which a
  // zeroed block might hide. The fields are read with memcpy because the block is plain bytes at
  // fixed offsets.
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

// The file's date is the time stamp of a viewer document.
TEST_F(ViewerBridgeTest, TheFilesDateIsTheDocumentsTimeStamp) {
  Install(4);
  const ShortString doc = test::InputFixture("dated.doc", "dated text");
  std::string native;
  // utimes is a system call and needs the native path, not the document's own form of it.
  ASSERT_EQ(plat::ResolvePath(doc.view(), plat::ResolveMode::kExisting, &native), 0);
  const struct timeval times[2] = {{1104580800, 0}, {1104580800, 0}};  // 2005-01-01 12:00 UTC
  ASSERT_EQ(utimes(native.c_str(), times), 0);
  plat::File f;
  int32_t want = 0;
  ASSERT_EQ(f.Open(native, plat::FileOptions{}), 0);
  // The expected stamp is taken from the file by the same conversion, so the test holds in every
  // time zone. It must not be 0, or a stamp that was never set would pass.
  ASSERT_EQ(Dos_Get_FTime(f, &want), 0);
  f.Close();
  ASSERT_NE(want, 0);
  for (const bool indexing : {false, true}) {
    Wys_Switches().indexing_read = indexing;
    ASSERT_EQ(Open(doc), 0);
    EXPECT_EQ(Browse_Document_Time_Stamp(), want) << indexing;
    // Reading to the end must not disturb the stamp, so it is checked again afterwards.
    if (indexing) test::ReadCodes(100);
    EXPECT_EQ(Browse_Document_Time_Stamp(), want) << "after reading";
    Line_Close_Document();
  }
}

// The viewer is sought in its own folder below the engine's first, and its
// configuration names the folder it was found in.
TEST_F(ViewerBridgeTest, TheViewerIsSoughtInItsOwnFolderFirst) {
  const std::string win_modules = *plat::NativeToWin(modules_);
  const struct {
    // The first row puts the module in VIEWER32, the second directly in the modules folder, where
    // it must still be found once VIEWER32 is gone. HOME has to follow, without a final backslash.
    std::string subfolder;
    std::string home;
  } cases[] = {{"VIEWER32", win_modules + "\\VIEWER32"}, {"", win_modules}};
  for (const auto& c : cases) {
    Install(4, 1, c.subfolder);
    ASSERT_EQ(Open(test::InputFixture("f.doc", "found")), 0) << c.subfolder;
    EXPECT_EQ(count_(test::kOpens), 1) << c.subfolder;
    char home[256] = {};
    Reg_Read_Machine("WYSIWYG\\General", "HOME", "", sizeof home, home);
    EXPECT_EQ(std::string(home), c.home);
    Line_Close_Document();
    Wys_Unload_Viewer();
    dlclose(standin_);
    standin_ = nullptr;
    // The two rows leave the module in different places; removing a path that does not exist is no
    // error, so one cleanup serves both.
    std::filesystem::remove_all(modules_ + "/VIEWER32");
    std::filesystem::remove(modules_ + "/libKVVAPI.so");
  }
}

// A seek asks the viewer for the text up to its position.
TEST_F(ViewerBridgeTest, ASeekAsksForTheTextUpToItsPosition) {
  Install(4);
  ASSERT_EQ(Open(test::InputFixture("s.doc", "ab cd ef gh ij")), 0);
  EXPECT_EQ(Wys_Viewer().received, 4);
  // The text has 14 characters in chunks of 4, and the rows build on each other. Position 2 is
  // already there; 7 needs a second chunk (8) and 10 a third (12). Position 100 takes all 14 and
  // stops at the end of the text, yet the reader's position is still set to 100.
  const struct {
    int32_t to;
    int32_t received;
  } cases[] = {{2, 4}, {7, 8}, {10, 12}, {100, 14}};
  for (const auto& c : cases) {
    Line_Seek(c.to, 0, 0);
    EXPECT_EQ(Wys_Viewer().received, c.received) << c.to;
    EXPECT_EQ(Rdr().AbsolutePosition, c.to);
  }
}

// The viewer's notification makes current the document of the window it
// names before its text goes to the host.
TEST_F(ViewerBridgeTest, ANotificationMakesTheDocumentOfItsWindowCurrent) {
  HostWindow host;
  const plat::HWND hwnd = plat::CreateWindow(HostWindow::Proc, &host);
  const HostMessageState saved = State<HostMessageState>();
  Msg_Open_Host(hwnd);
  Doc_Slots_Init();
  Install(64);
  const int16_t first = Doc_Slot_Open(1);
  ASSERT_EQ(Open(test::InputFixture("a.doc", "first document")), 0);
  const plat::HWND viewer_a = Wys_Viewer().window, display_a = Wys_Viewer().display;
  const int16_t second = Doc_Slot_Open(2);
  ASSERT_EQ(Open(test::InputFixture("b.doc", "second document")), 0);
  const plat::HWND viewer_b = Wys_Viewer().window;
  // The order of the rows matters. The third follows one that made the second document current, so
  // it shows that a display window also leads to its document. Window 0 names none and leaves the
  // first document current.
  const struct {
    plat::HWND window;
    int16_t slot;
  } cases[] = {{viewer_a, first}, {viewer_b, second}, {display_a, first}, {0, first}};
  for (const auto& c : cases) {
    host.got.clear();
    Wys_Window_Proc(c.window, WYS_MSG_NOTIFY, 10, reinterpret_cast<plat::LPARAM>("note"));
    EXPECT_EQ(Doc_Slot_Current(), c.slot) << c.window;
    EXPECT_EQ(host.got, std::vector<std::string>{"2025/2:note"});
  }
  for (const int16_t slot : {first, second}) {
    Doc_Slot_Switch(slot);
    Line_Close_Document();
    Doc_Slot_Close(slot);
  }
  Doc_Slots_Done();
  State<HostMessageState>() = saved;
  plat::DestroyWindow(hwnd);
}

// Hits are marked on the words as indexing counts them: a run of joining
// characters alone is no word, so the words after it keep their numbers.
TEST_F(ViewerBridgeTest, HitsAreMarkedOnTheWordsIndexingCounts) {
  const std::string text = "left / right ' it _ under_score and/or target\x01then / the end";
  // The words and their numbers, as a plain-text reading gives them.
  const ShortString plain = test::InputFixture("plain.txt", std::string(text).replace(text.find('\x01'), 1, "\r\n\r\n"));
  std::map<std::string, std::pair<int32_t, int32_t>> numbers;
  for (const test::Tok& t : test::DocumentTokens(plain, 2))
    if (t.kind == kTokWord) numbers[t.text] = {t.paragraph, t.word};
  // Indexing a map with an absent word would quietly insert the pair 0, 0, so the three words are
  // checked before they are used as references. They are then listed in reading order, as the
  // pending hits require.
  ASSERT_TRUE(numbers.count("target") && numbers.count("end") && numbers.count("then")) << numbers.size();
  Install(1000000);
  test::Hits() = {numbers["target"], numbers["then"], numbers["end"]};
  ASSERT_EQ(Open(test::InputFixture("h.doc", text)), 0);
  EXPECT_EQ(Wys_Viewer().hits,
            (std::vector<int32_t>{static_cast<int32_t>(text.find("target")), static_cast<int32_t>(text.find("then")),
                                  static_cast<int32_t>(text.find("end"))}));
  EXPECT_EQ(count_(test::kMarks), 3);
}

// The viewer's text is plain: the markup filter is off whatever the options.
TEST_F(ViewerBridgeTest, TheMarkupFilterIsOffForTheViewersText) {
  // Chunks of 3 split the tag as "a<B" and ">b", so the brackets must pass as plain characters
  // across a border too.
  Install(3);
  Wys_Switches().indexing_read = true;
  Rdr().Format = 41;
  Rdr().Options = kOptVentura;
  // Opened through the line layer with the option already set, so the open itself has to clear it;
  // the reader's options are changed by it, not just ignored.
  ASSERT_EQ(Line_Open_Document(test::InputFixture("m.doc", "a<B>b")), 0);
  EXPECT_EQ(Rdr().Options & kOptVentura, 0);
  EXPECT_EQ(test::ReadCodes(100), (std::vector<int>{'a', '<', 'B', '>', 'b', 26}));
}

}  // namespace
}  // namespace kelm
