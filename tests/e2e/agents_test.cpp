// Agents through the shared engine: the agent list in KELMagnt.ini or in the
// settings store, store files named and written by the engine, evaluations by
// schedule, the next due agent, and a store activated as the result list
// with documents marked for removal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/win/clock.h"
#include "platform/win/window.h"
#include "platform/win/window_class.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "tests/e2e/host_session.h"

namespace {

using kelm::e2e::Text;
using kelm::test::ReadFile;
using kelm::test::WriteFile;

const kelm::e2e::HostFiles kDocs = {{"a.txt", "cat\n"}, {"b.txt", "dog\n"}, {"f.txt", "dog cat cat\n"}};

// Fields of TAgentRecord.
void Put(TAgentRecord& r, size_t at, const std::string& text) { std::memcpy(r.bytes + at, text.c_str(), text.size() + 1); }
std::string Get(const TAgentRecord& r, size_t at) { return reinterpret_cast<const char*>(r.bytes + at); }
constexpr size_t kName = 0, kQuery = 50, kDb = 250, kStore = 450, kPathContains = 464, kDateAfter = 870;
constexpr size_t kLastCheck = 876, kFreq = 896, kStatus = 906, kNew = 1106, kQType = 1116;

std::string Time_Text(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%m/%d/%y %H:%M:%S", &tm);
  return b;
}

// Store file bytes from the layout.
struct StoreItem {
  std::string name;
  int32_t document;
  std::vector<std::pair<uint16_t, uint16_t>> hits;
};
std::string Store_Bytes(const std::vector<StoreItem>& items) {
  std::string b;
  auto u16 = [&](uint16_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
  u16(static_cast<uint16_t>(items.size()));
  for (const StoreItem& it : items) {
    b += static_cast<char>(it.name.size());
    b += it.name;
    u16(static_cast<uint16_t>(it.hits.size()));
    u16(static_cast<uint16_t>(it.document & 0xFFFF));
    u16(static_cast<uint16_t>(static_cast<uint32_t>(it.document) >> 16));
    for (auto [p, w] : it.hits) u16(p), u16(w);
  }
  return b;
}
std::vector<StoreItem> Parse_Store(const std::string& b) {
  size_t at = 0;
  auto u16 = [&]() { uint16_t v = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8; at += 2; return v; };
  std::vector<StoreItem> items;
  const uint16_t n = u16();
  for (uint16_t i = 0; i < n; ++i) {
    StoreItem it;
    const size_t len = static_cast<uint8_t>(b[at++]);
    it.name = b.substr(at, len);
    at += len;
    const uint16_t hits = u16();
    it.document = u16();
    it.document |= u16() << 16;
    for (uint16_t h = 0; h < hits; ++h) {
      const uint16_t p = u16();
      it.hits.emplace_back(p, u16());
    }
    items.push_back(it);
  }
  EXPECT_EQ(at, b.size());
  return items;
}

class AgentExports : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    HostSession::SetUp();
    folder_ = kelm::test::MakeTempDir("agents");
    Set_Agent_Folder(kelm::test::WinPath(folder_));
  }
  void Set_Agent_Folder(const std::string& win) {
    intptr_t p = reinterpret_cast<intptr_t>(win.c_str()), o = 0;
    KELM_Multiplex(109, &p, &o, err_);
    ASSERT_EQ(Err(), "");
  }
  TAgentRecord Agent(const std::string& name, const std::string& query = "cat", const std::string& db = "",
                     const std::string& freq = "1") {
    TAgentRecord r{};
    Put(r, kName, name);
    Put(r, kQuery, query);
    Put(r, kDb, db);
    Put(r, kFreq, freq);
    Put(r, kQType, "C");
    return r;
  }
  void Append(TAgentRecord& r) {
    IA_Edit(0, "A", &r, err_);
    ASSERT_EQ(Err(), "");
  }
  int16_t Count() {
    int16_t n = -1;
    IA_Count(&n, err_);
    return n;
  }
  TAgentRecord Fetch(int32_t n) {
    TAgentRecord r{};
    IA_Edit(n, "G", &r, err_);
    return r;
  }
  std::string Ini() const { return folder_ + "/KELMagnt.ini"; }
  // An index of kDocs (closed again: the agents open it themselves).
  std::string Index() {
    const std::string dir = Open_Index(kDocs);
    Close_Database(err_);
    return dir;
  }

  std::string folder_;
};

TEST_F(AgentExports, AppendedAgentsGetStoresInNameOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 28; ++i) {
    TAgentRecord r = Agent("agent " + std::to_string(i));
    Append(r);
    names.push_back(Get(r, kStore));  // written back to the caller
  }
  EXPECT_EQ(names[0], "AGENT.AAA");
  EXPECT_EQ(names[1], "AGENT.AAB");
  EXPECT_EQ(names[25], "AGENT.AAZ");
  EXPECT_EQ(names[26], "AGENT.ABA");
  EXPECT_EQ(names[27], "AGENT.ABB");
  for (const std::string& n : names) EXPECT_EQ(ReadFile(folder_ + "/" + n), "") << n;  // made empty
  // A removed agent's store goes; its name is free for the next one.
  IA_Edit(2, "D", nullptr, err_);
  EXPECT_EQ(Err(), "");
  struct stat st{};
  EXPECT_NE(stat((folder_ + "/AGENT.AAB").c_str(), &st), 0);
  TAgentRecord again = Agent("again");
  Append(again);
  EXPECT_EQ(Get(again, kStore), "AGENT.AAB");
  EXPECT_EQ(Count(), 28);
  EXPECT_EQ(Get(Fetch(28), kName), "again");
}

TEST_F(AgentExports, TheHundredAndFirstAgentIsRefused) {
  for (int i = 0; i < 100; ++i) {
    TAgentRecord r = Agent("a" + std::to_string(i));
    Put(r, kStore, "S" + std::to_string(i));
    Append(r);
  }
  TAgentRecord r = Agent("one too many");
  IA_Edit(0, "A", &r, err_);
  EXPECT_NE(Err().find("Maximum entries exceeded"), std::string::npos) << Err();
  EXPECT_EQ(Count(), 100);
  IA_Save(err_);
  IA_Close(err_);
  EXPECT_EQ(Count(), 0);
  IA_Load(err_);
  EXPECT_EQ(Count(), 100);
  EXPECT_EQ(Get(Fetch(100), kName), "a99");
}

TEST_F(AgentExports, BadNumbersAndStoreNamesAreRefused) {
  TAgentRecord r = Agent("x");
  IA_Edit(1, "G", &r, err_);
  EXPECT_NE(Err().find("Invalid agent number"), std::string::npos) << Err();
  IA_Edit(0, "?", &r, err_);  // any other command does nothing
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(IA_Store_Size(5, err_), 0);
  TQRB qrb{};
  char dbs[256] = "";
  EXPECT_EQ(IA_Activate(3, 0, &qrb, dbs, err_), 0);
  EXPECT_NE(Err().find("Invalid agent number"), std::string::npos) << Err();
  EXPECT_EQ(IA_ListForDel(1, 1, err_), 0);  // no result list
  EXPECT_EQ(IA_ListForDel(1, 2, err_), 0);
  IA_Save_Store_With_Dels(err_);  // nothing activated
  EXPECT_EQ(Err(), "");
  // A store name that reaches out of the store folder names no store.
  Put(r, kStore, "..\\x.ini");
  IA_Edit(0, "A", &r, err_);
  EXPECT_NE(Err().find("Invalid store name"), std::string::npos) << Err();
  EXPECT_EQ(Count(), 0);
  // Line breaks in caller text cannot add lines to the list.
  TAgentRecord q = Agent("evil\r\n[Agent 02]\r\nName=injected");
  Append(q);
  IA_Save(err_);
  IA_Load(err_);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Get(Fetch(1), kName).find('\n'), std::string::npos);
}

TEST_F(AgentExports, ListFileHoldsEveryKeyAndShortensWithTheTable) {
  for (int i = 1; i <= 5; ++i) {
    TAgentRecord r = Agent("agent" + std::to_string(i));
    Put(r, kPathContains, "MAIL");
    const int16_t after[3] = {2024, 3, 9};
    std::memcpy(r.bytes + kDateAfter, after, sizeof after);
    Append(r);
  }
  IA_Save(err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(kelm::plat::ProfileKeys(Ini(), "Agent 01"),
            (std::vector<std::string>{"Name", "Query", "DB", "Store", "LastCheck", "Freq", "QType", "New", "Status",
                                      "PathContains", "PathOmits", "NameLike", "NameUnlike", "DateBefore",
                                      "DateAfter"}));
  EXPECT_EQ(kelm::plat::ProfileGetString(Ini(), "Agent 01", "DateAfter"), "20240309");
  EXPECT_EQ(kelm::plat::ProfileGetString(Ini(), "Agent 01", "DateBefore"), "00000000");
  IA_Edit(5, "D", nullptr, err_);
  IA_Edit(4, "D", nullptr, err_);
  IA_Save(err_);
  EXPECT_TRUE(kelm::plat::ProfileSectionExists(Ini(), "Agent 03"));
  EXPECT_FALSE(kelm::plat::ProfileSectionExists(Ini(), "Agent 04"));
  EXPECT_FALSE(kelm::plat::ProfileSectionExists(Ini(), "Agent 05"));
  // Dates read back; one that is not a number reads as none.
  kelm::plat::ProfileWriteString(Ini(), "Agent 02", "DateAfter", "2024x309");
  IA_Load(err_);
  EXPECT_EQ(Count(), 3);
  TAgentRecord one = Fetch(1), two = Fetch(2);
  int16_t ymd[3];
  std::memcpy(ymd, one.bytes + kDateAfter, sizeof ymd);
  EXPECT_EQ(ymd[0] * 10000 + ymd[1] * 100 + ymd[2], 20240309);
  std::memcpy(ymd, two.bytes + kDateAfter, sizeof ymd);
  EXPECT_EQ(ymd[0] | ymd[1] | ymd[2], 0);
  EXPECT_EQ(Get(one, kPathContains), "MAIL");
}

TEST_F(AgentExports, WithoutAFolderTheListLivesInTheSettingsStore) {
  Set_Agent_Folder("");
  for (int i = 1; i <= 5; ++i) {
    TAgentRecord r = Agent("reg" + std::to_string(i));
    Put(r, kStore, "R" + std::to_string(i));
    Append(r);
  }
  IA_Save(err_);
  const std::string key = "SOFTWARE\\Quorvel\\KELM\\6.0\\Agent 05";
  EXPECT_TRUE(kelm::plat::RegKeyExists(kelm::plat::RegRoot::kCurrentUser, key));
  IA_Edit(5, "D", nullptr, err_);
  IA_Edit(4, "D", nullptr, err_);
  IA_Save(err_);
  EXPECT_FALSE(kelm::plat::RegKeyExists(kelm::plat::RegRoot::kCurrentUser, key));
  EXPECT_FALSE(kelm::plat::RegKeyExists(kelm::plat::RegRoot::kCurrentUser, "SOFTWARE\\Quorvel\\KELM\\6.0\\Agent 04"));
  IA_Load(err_);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Get(Fetch(3), kName), "reg3");
  EXPECT_EQ(Get(Fetch(3), kStore), "R3");
}

TEST_F(AgentExports, AForcedEvaluationStoresTheNewHits) {
  const std::string dir = Index();
  TAgentRecord r = Agent("cats", "cat", kelm::test::WinPath(dir));
  Append(r);
  IA_Save(err_);
  EXPECT_EQ(IA_Evaluate(1, err_), -1);
  EXPECT_EQ(Err(), "");
  IA_Load(err_);
  const TAgentRecord got = Fetch(1);
  EXPECT_EQ(Get(got, kStatus), "");
  EXPECT_EQ(Get(got, kNew), "2");
  EXPECT_FALSE(Get(got, kLastCheck).empty());
  EXPECT_EQ(IA_Store_Size(1, err_), 2);
  const std::vector<StoreItem> items = Parse_Store(ReadFile(folder_ + "/AGENT.AAA"));
  ASSERT_EQ(items.size(), 2u);
  // From the last result record to the first: the lower document first.
  EXPECT_TRUE(items[0].name.ends_with("a.txt")) << items[0].name;
  EXPECT_EQ(items[0].hits.size(), 1u);
  EXPECT_TRUE(items[1].name.ends_with("f.txt")) << items[1].name;
  EXPECT_EQ(items[1].hits.size(), 2u);
  EXPECT_GT(items[1].document, items[0].document);
  // The caller's registry values.
  kelm::plat::RegKey key;
  ASSERT_EQ(key.Open(kelm::plat::RegRoot::kCurrentUser, "SOFTWARE\\Quorvel\\KELM\\6.0\\AGENTS"), 0);
  uint32_t type = 0;
  std::string data;
  ASSERT_EQ(key.QueryValue("NewItems", &type, &data), 0);
  EXPECT_EQ(data.substr(0, 3), "Yes");
  ASSERT_EQ(key.QueryValue("Complete", &type, &data), 0);
  EXPECT_EQ(data.substr(0, 3), "Yes");
  // A second evaluation finds the same documents again: the items are reused.
  // They count as new only when indexed at or after LastCheck, which the
  // first evaluation set to its own second: an empty one lets them count.
  kelm::plat::ProfileWriteString(Ini(), "Agent 01", "LastCheck", "");
  EXPECT_EQ(IA_Evaluate(1, err_), -1);
  EXPECT_EQ(IA_Store_Size(1, err_), 2);
  IA_Load(err_);
  EXPECT_EQ(Get(Fetch(1), kNew), "4");
}

// The find of an agent reports to a window of the agent's own class, which
// lives only while the agent is evaluated, and so does the class. The class
// is registered here anew, so its windows get this procedure (which answers 0, as the default
// one does) and show what reached them; a clock that moves on at every
// reading lets every busy ping of the find through.
std::vector<std::string> g_agent_window_seen;
kelm::plat::LRESULT Agent_Window_Proc(void*, kelm::plat::HWND w, kelm::plat::MSGID, kelm::plat::WPARAM,
                                      kelm::plat::LPARAM) {
  g_agent_window_seen.push_back(kelm::plat::GetClassName(w));
  return 0;
}

TEST_F(AgentExports, TheFindReportsToAWindowOfTheAgentsClass) {
  const std::string dir = Index();
  TAgentRecord r = Agent("cats", "cat", kelm::test::WinPath(dir));
  Append(r);
  IA_Save(err_);
  kelm::plat::UnregisterClass("KELM-INTELLIGENT-AGENT2");
  ASSERT_TRUE(kelm::plat::RegisterClass("KELM-INTELLIGENT-AGENT2", &Agent_Window_Proc));
  g_agent_window_seen.clear();
  {
    kelm::plat::TestClock clock(1000000);
    clock.SetStepPerRead(200);
    kelm::plat::ScopedClock scoped(&clock);
    EXPECT_EQ(IA_Evaluate(1, err_), -1);
  }
  EXPECT_FALSE(kelm::plat::UnregisterClass("KELM-INTELLIGENT-AGENT2")) << "the evaluation unregisters its class";
  ASSERT_FALSE(g_agent_window_seen.empty()) << "the find sent its window nothing";
  for (const std::string& c : g_agent_window_seen) EXPECT_EQ(c, "KELM-INTELLIGENT-AGENT2");
  EXPECT_EQ(kelm::plat::FindWindowOfClass("KELM-INTELLIGENT-AGENT2"), 0) << "gone after the evaluation";
}

TEST_F(AgentExports, TheAgentsFilterNarrowsItsFindAlone) {
  const std::string dir = Index();
  TAgentRecord r = Agent("f only", "cat", kelm::test::WinPath(dir));
  Put(r, 664 /* NameLike */, "F.TXT");
  Append(r);
  IA_Save(err_);
  EXPECT_EQ(IA_Evaluate(1, err_), -1);
  EXPECT_EQ(IA_Store_Size(1, err_), 1);
  // The caller's own finds afterwards are not filtered by the agent's.
  Open_Database(kelm::test::WinPath(dir).c_str(), 0, err_);
  TQRB qrb{};
  Perform_Find("cat", 0, 0, &qrb, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(qrb.documents, 2);
}

TEST_F(AgentExports, AFailedFindBecomesTheStatus) {
  TAgentRecord r = Agent("nowhere", "cat", kelm::test::WinPath(kelm::test::MakeTempDir("empty")));
  Append(r);
  IA_Save(err_);
  EXPECT_EQ(IA_Evaluate(1, err_), 0);
  const std::string err = Err();
  EXPECT_NE(err, "");
  IA_Load(err_);
  EXPECT_EQ(Get(Fetch(1), kStatus), err.substr(0, 199));
  EXPECT_EQ(IA_Store_Size(1, err_), 0);
}

TEST_F(AgentExports, DueAgentsRunByTheirFrequencyAndUnchangedIndexesAreNotOpened) {
  const std::string dir = Index();
  // The index was last written two hours ago.
  const std::time_t now = std::time(nullptr);
  utimbuf old{now - 7200, now - 7200};
  ASSERT_EQ(utime((dir + "/KELM.IXB").c_str(), &old), 0);
  TAgentRecord due = Agent("due", "cat", kelm::test::WinPath(dir));
  Put(due, kLastCheck, Time_Text(now - 61 * 60));
  TAgentRecord early = Agent("early", "cat", kelm::test::WinPath(dir));
  Put(early, kLastCheck, Time_Text(now - 59 * 60));
  TAgentRecord never = Agent("never", "cat", kelm::test::WinPath(dir), "6");
  Put(never, kLastCheck, Time_Text(now - 99 * 86400));
  TAgentRecord bad = Agent("bad", "cat", kelm::test::WinPath(dir), "x");
  Append(due), Append(early), Append(never), Append(bad);
  IA_Save(err_);
  EXPECT_EQ(IA_Evaluate(0, err_), 0);
  EXPECT_EQ(Err(), "KELM Index unchanged");
  IA_Load(err_);
  EXPECT_EQ(Get(Fetch(1), kStatus), "KELM Index unchanged");
  EXPECT_NE(Get(Fetch(1), kLastCheck), Time_Text(now - 61 * 60));
  EXPECT_EQ(Get(Fetch(2), kLastCheck), Time_Text(now - 59 * 60));
  EXPECT_EQ(Get(Fetch(2), kStatus), "");
  EXPECT_EQ(Get(Fetch(3), kStatus), "");
  EXPECT_EQ(Get(Fetch(4), kStatus), "");
  EXPECT_EQ(IA_Store_Size(1, err_), 0);
  // Once the index changes after LastCheck, the due agent finds its hits.
  kelm::plat::ProfileWriteString(Ini(), "Agent 01", "LastCheck", Time_Text(now - 61 * 60));
  utimbuf fresh{now, now};
  ASSERT_EQ(utime((dir + "/KELM.IXB").c_str(), &fresh), 0);
  EXPECT_EQ(IA_Evaluate(0, err_), -1);
  EXPECT_EQ(IA_Store_Size(1, err_), 2);  // indexed after LastCheck
}

TEST_F(AgentExports, TheNextDueAgentIsTheEarliestAndTheLaterOfEqualOnes) {
  const double now = 25569.0 + (std::time(nullptr) + [] {
    std::tm tm{};
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
  }()) / 86400.0;
  int16_t n = 0;
  double due = 0;
  IA_Get_Next_Due_Agent(&n, &due, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(n, 0);
  EXPECT_NEAR(due, now + 365, 0.01);

  const std::time_t t = std::time(nullptr) - 3600;
  const std::vector<std::pair<std::string, std::string>> agents = {
      {"4", Time_Text(t)}, {"0", Time_Text(t)}, {"0", Time_Text(t)}, {"6", Time_Text(t)}, {"5", ""}};
  for (const auto& [freq, last] : agents) {
    TAgentRecord r = Agent("a", "cat", "", freq);
    Put(r, kLastCheck, last);
    Append(r);
  }
  n = 0;
  IA_Get_Next_Due_Agent(&n, &due, err_);
  EXPECT_EQ(n, 3);  // agents 2 and 3 are due together; the later wins
  EXPECT_NEAR(due, now - 1.0 / 24 + 15.0 / 1440, 0.001);
  n = 1;
  IA_Get_Next_Due_Agent(&n, &due, err_);
  EXPECT_EQ(n, 1);
  EXPECT_NEAR(due, now - 1.0 / 24 + 7, 0.001);
  n = 4;  // never due
  IA_Get_Next_Due_Agent(&n, &due, err_);
  EXPECT_NEAR(due, now + 365, 0.01);
  n = 9;  // beyond the count
  IA_Get_Next_Due_Agent(&n, &due, err_);
  EXPECT_EQ(n, 9);
  EXPECT_NEAR(due, now + 365, 0.01);
}

TEST_F(AgentExports, ActivationShowsTheStoreAndDropsRemovedDocuments) {
  const std::string dir = Index();
  const std::string win = kelm::test::WinPath(dir);
  TAgentRecord r = Agent("cats", "cat", win);
  Append(r);
  IA_Save(err_);
  ASSERT_EQ(IA_Evaluate(1, err_), -1);
  std::vector<StoreItem> items = Parse_Store(ReadFile(folder_ + "/AGENT.AAA"));
  ASSERT_EQ(items.size(), 2u);
  // One document that left the index, one whose number moved.
  items.push_back({"C:\\gone\\away.txt", 1, {{1, 1}}});
  items[0].document = 77;
  WriteFile(folder_ + "/AGENT.AAA", Store_Bytes(items));

  TQRB qrb{};
  char dbs[256] = "";
  EXPECT_EQ(IA_Activate(1, 0, &qrb, dbs, err_), 1);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(std::string(dbs), win);
  EXPECT_EQ(qrb.documents, 2);
  EXPECT_EQ(qrb.references, 3);
  std::vector<StoreItem> after = Parse_Store(ReadFile(folder_ + "/AGENT.AAA"));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0].document, 77);
  IA_Load(err_);
  EXPECT_EQ(Get(Fetch(1), kNew), "0");

  // Marking record 1 (the highest document: f.txt) for removal.
  EXPECT_EQ(IA_ListForDel(1, 1, err_), 0);
  EXPECT_EQ(IA_ListForDel(1, 1, err_), 0);
  EXPECT_EQ(IA_ListForDel(1, 2, err_), 1);
  EXPECT_EQ(IA_ListForDel(2, 2, err_), 0);
  IA_ListForDel(1, 0, err_);
  EXPECT_EQ(IA_ListForDel(1, 2, err_), 0);
  IA_ListForDel(1, 1, err_);
  IA_Save_Store_With_Dels(err_);
  EXPECT_EQ(Err(), "");
  after = Parse_Store(ReadFile(folder_ + "/AGENT.AAA"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].name.ends_with("a.txt")) << after[0].name;
  EXPECT_EQ(IA_Store_Size(1, err_), 1);
  Close_Find(err_);
  EXPECT_EQ(Err(), "");
}

TEST_F(AgentExports, DamagedStoresReadAsFarAsTheyAreWhole) {
  const std::string dir = Index();
  TAgentRecord r = Agent("cats", "cat", kelm::test::WinPath(dir));
  Put(r, kStore, "BROKEN.STO");
  Append(r);
  const std::string good = Store_Bytes({{"x", 1, {{1, 1}}}, {"y", 2, {{1, 2}}}});
  const std::vector<std::string> cases = {
      "",                                   // empty file
      "\x05",                               // half a count
      good.substr(0, good.size() - 3),      // cut in the second item
      std::string("\xff\xff", 2) + "junk",  // a negative count
      std::string("\x01\x00\x01x\xff\xff\x00\x00\x00\x00", 10),  // a hit count past the limit
  };
  // Only the whole first item of the cut file is read; it names no document.
  const std::vector<int16_t> dropped = {0, 0, 1, 0, 0};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string& bytes = cases[i];
    WriteFile(folder_ + "/BROKEN.STO", bytes);
    TQRB qrb{};
    char dbs[256] = "";
    EXPECT_EQ(IA_Activate(1, 0, &qrb, dbs, err_), dropped[i]) << i;
    EXPECT_EQ(qrb.documents, 0);
    Close_Find(err_);
  }
}

}  // namespace
