#include "engine/index/scan/update_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/scan/update_scanner_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/exported_shares.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

int32_t Stamp(int y, int mo, int d, int h, int mi, int s = 0) {
  TDosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(mo);
  t.day = static_cast<uint16_t>(d);
  t.hour = static_cast<uint16_t>(h);
  t.minute = static_cast<uint16_t>(mi);
  t.second = static_cast<uint16_t>(s);
  return Dos_Pack_Time(t);
}

TEST(ScanDateChange, TableOfCases) {
  const int32_t d = Stamp(2024, 5, 1, 10, 0, 4);
  struct Case {
    int32_t stored, now;
    int format;
    const char* name;
    bool changed;
  } cases[] = {
      {d, d, 2, "A.TXT", false},
      {d + 1, d, 2, "A.TXT", false},      // odd stored stamp one above: rounded by 2 s elsewhere
      {d + 1, d, 23, "A.DBF", true},      // exact formats do not forgive it
      {d + 1, d, 53, "X", true},
      {d + 2, d, 2, "A.TXT", true},
      {d, d + 1, 2, "A.TXT", true},       // only the stored one may be above
      {Stamp(2024, 5, 1, 10, 0), Stamp(2024, 5, 1, 12, 59), 53, "Mapi:1", false},  // under 3 hours
      {Stamp(2024, 5, 1, 10, 0), Stamp(2024, 5, 1, 13, 0), 53, "Public:1", true},
      {Stamp(2024, 5, 1, 10, 0), Stamp(2024, 5, 1, 12, 0), 53, "mapi:1", true},  // case as written
      {Stamp(2024, 5, 1, 10, 0), 0x7FFFFFFF, 53, "Mapi:1", false},              // not a date: unchanged
  };
  for (const auto& c : cases)
    EXPECT_EQ(Scan_Date_Changed(c.stored, c.now, static_cast<TDocumentFormat>(c.format), c.name), c.changed)
        << c.stored << " " << c.now << " " << c.format << " " << c.name;
}

TEST(ScanLatency, TableOfCases) {
  const int32_t now = Stamp(2024, 3, 10, 12, 30);
  struct Case {
    int32_t stamp;
    int format;
    int latency;
    bool passes;
  } cases[] = {
      {Stamp(2024, 3, 10, 12, 30), 2, 0, true},    // no latency configured
      {Stamp(2025, 1, 1, 0, 0), 2, 0, true},       // even a future file
      {Stamp(2025, 1, 1, 0, 0), 2, 5, false},      // a future file waits
      {Stamp(2024, 3, 10, 12, 26), 2, 5, false},   // changed 4 minutes ago
      {Stamp(2024, 3, 10, 12, 25), 2, 5, true},
      {Stamp(2024, 3, 9, 12, 30), 2, 1440, true},  // a day across midnight
      {Stamp(2025, 1, 1, 0, 0), 23, 5, true},      // dBASE records always pass
  };
  for (const auto& c : cases)
    EXPECT_EQ(Scan_Latency_Passes(c.stamp, static_cast<TDocumentFormat>(c.format), c.latency, now), c.passes)
        << c.stamp << " " << c.format << " " << c.latency;
}

class ScanFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    dir_ = test::MakeTempDir("scan");
    path_ = "C:" + dir_ + "/KELM.$$$";
    for (auto& c : path_)
      if (c == '/') c = '\\';
  }
  void TearDown() override {
    Scan_Work_File().Close();
    Err_Set_Flag(false);
    SetCurrentStateSet(nullptr);
  }
  void Queue(std::initializer_list<std::pair<const char*, int32_t>> recs) {
    ASSERT_EQ(Scan_Work_File().Create(path_), 0);
    for (const auto& [name, time] : recs) {
      TScanRecord r;
      r.SetName(name);
      r.SetTimeStamp(time);
      r.SetFormat(2);
      ASSERT_EQ(Scan_Work_File().Append(r), 0);
    }
    Scan_Work_File().Close();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    EXPECT_EQ(Scan_Work_File().Open_Read(path_), 0);
    TScanRecord r;
    while (Scan_Work_File().Next(r)) out.push_back(r.Name().str());
    Scan_Work_File().Close();
    return out;
  }
  StateSet set_;
  std::string dir_, path_;
};

TEST_F(ScanFilesTest, WorkFileHoldsFixedRecordsInQueueOrder) {
  Queue({{"DOCS\\B.DOC", 7}, {"DOCS\\A.DOC", 5}});
  EXPECT_EQ(test::ReadFile(dir_ + "/KELM.$$$").size(), 2u * TScanRecord::kSize);
  ASSERT_EQ(Scan_Work_File().Open_Read(path_), 0);
  EXPECT_EQ(Scan_Work_File().Records(), 2);
  TScanRecord r;
  ASSERT_TRUE(Scan_Work_File().Read_At(1, r));
  EXPECT_EQ(r.Name().str(), "DOCS\\A.DOC");
  EXPECT_EQ(r.TimeStamp(), 5);
  EXPECT_FALSE(Scan_Work_File().Read_At(2, r));
  Scan_Work_File().Erase();
  EXPECT_FALSE(std::ifstream(dir_ + "/KELM.$$$").good());
}

TEST_F(ScanFilesTest, PresortOrders) {
  struct Case {
    const char* key;
    const char* reverse;
    std::vector<std::string> want;
  } cases[] = {
      {"NAME", "", {"Z\\B.DOC", "Y\\A.DOC", "X\\A.DOC"}},
      {"NAME", "REVERSE", {"Y\\A.DOC", "X\\A.DOC", "Z\\B.DOC"}},
      {"PATH", "", {"Z\\B.DOC", "Y\\A.DOC", "X\\A.DOC"}},
      {"PATH", "REVERSE", {"X\\A.DOC", "Y\\A.DOC", "Z\\B.DOC"}},
      {"", "REVERSE", {"Y\\A.DOC", "Z\\B.DOC", "X\\A.DOC"}},  // time stamps ascending
  };
  for (const auto& c : cases) {
    Queue({{"Y\\A.DOC", 1}, {"Z\\B.DOC", 2}, {"X\\A.DOC", 3}});
    Scan_Presort(c.key, c.reverse);
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    EXPECT_EQ(Names(), c.want) << c.key << " " << c.reverse;
  }
}

TEST_F(ScanFilesTest, PresortRefusesMoreThanItCanSort) {
  ASSERT_EQ(Scan_Work_File().Create(path_), 0);
  TScanRecord r;
  r.SetName("A");
  for (int i = 0; i < kScanSortLimit + 1; ++i) ASSERT_EQ(Scan_Work_File().Append(r), 0);
  Scan_Work_File().Close();
  Scan_Presort("NAME", "");
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(Err_Text_String().find("Cannot sort more than 65,536 files per run"), std::string::npos);
}

// KELM.NET names the shares Samba exports on the drives of the run, under
// the server's name, then the drives of the run that stand for network
// shares (one mapped onto a share's folder); a plain drive and a drive the run
// does not want give no line; without Samba only the drives are written.
TEST_F(ScanFilesTest, ShareMapNamesTheExportedSharesAndTheNetworkDrivesOfTheRun) {
  const std::string share = dir_ + "/share", plain = dir_ + "/plain";
  test::WriteFile(share + "/x.txt", "x");
  test::WriteFile(plain + "/x.txt", "x");
  ASSERT_TRUE(plat::SetDriveRoot('N', share));
  ASSERT_TRUE(plat::SetDriveRoot('P', plain));
  ASSERT_TRUE(plat::SetDriveRoot('Q', share));
  ASSERT_TRUE(plat::SetUncRoot("\\\\Srv\\Docs", share));
  // Samba's configuration: a share on C: and one on P:.
  const std::string conf = dir_ + "/smb.conf";
  test::WriteFile(conf, "[global]\nnetbios name = box\n[docs]\npath = /srv/docs\n[Plain]\npath = " + plain + "\n");
  const uint32_t np = (1u << ('N' - 'A')) | (1u << ('P' - 'A'));
  const struct {
    std::string conf;
    uint32_t drives;
    std::string want;
  } cases[] = {
      {dir_ + "/none.conf", np, "N:\\\t\\\\Srv\\Docs\r\n"},
      {conf, np | (1u << ('C' - 'A')),
       "C:\\srv\\docs\t\\\\BOX\\docs\r\nP:\\\t\\\\BOX\\Plain\r\nN:\\\t\\\\Srv\\Docs\r\n"},
      {conf, np, "P:\\\t\\\\BOX\\Plain\r\nN:\\\t\\\\Srv\\Docs\r\n"},
  };
  char* old = get_current_dir_name();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  for (const auto& c : cases) {
    plat::SetSambaConfig(c.conf, dir_ + "/no-net");
    Scan_Write_Share_Map(c.drives);
    EXPECT_EQ(test::ReadFile(dir_ + "/KELM.NET"), c.want) << c.conf;
  }
  EXPECT_EQ(chdir(old), 0);
  free(old);
  plat::SetSambaConfig("", "");
  plat::ResetDriveMap();
}

}  // namespace
}  // namespace kelm
