// Synonym rings and the thesaurus through the shared engine: KELM.SYN of the
// index folder is loaded at the open, widens marked query words, is edited
// and saved through the SYN exports; WordNet widens where it is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "kelm632.h"
#include "tests/e2e/host_session.h"

namespace {

using kelm::e2e::Text;

const kelm::e2e::HostFiles kDocs = {
    {"a.txt", "car\n"},     {"b.txt", "automobile\n"}, {"c.txt", "colour\n"},
    {"d.txt", "color\n"},   {"e.txt", "walked home\n"}, {"f.txt", "stroll\n"},
    {"g.txt", "feline\n"},  {"h.txt", "cat\n"},         {"i.txt", "tint\n"},
    {"j.txt", "a fast sports car\n"}, {"k.txt", "roadster\n"},
};

constexpr char kRings[] =
    "CAR\r\nAUTOMOBILE\r\n\r\nCOLO*R\r\nTINT\r\n\r\nWALK~\r\nSTROLL\r\n\r\n"
    "FELINE-\r\nCAT\r\n\r\nSPORTS CAR\r\nROADSTER\r\n";

class SynonymExports : public kelm::e2e::HostSession {
 protected:
  int32_t Documents(const char* query, uint8_t flags) {
    TQRB qrb{};
    Perform_Find(query, flags, 0, &qrb, err_);
    return qrb.documents;
  }
  std::string OpenWithRings() {
    const std::string dir = kelm::test::MakeTempDir("syn");
    kelm::test::WriteFile(dir + "/KELM.SYN", kRings);
    EXPECT_EQ(kelm::e2e::Index_Host_Files(dir, "", "THE AND OF\r\n", kDocs), "");
    Open_Database(kelm::e2e::WinPath(dir).c_str(), 0, err_);
    EXPECT_EQ(Err(), "");
    return dir;
  }
};

TEST_F(SynonymExports, RingsWidenMarkedWords) {
  OpenWithRings();
  struct Case {
    const char* query;
    uint8_t flags;
    int32_t documents;
  } cases[] = {
      {"car", 0, 2},        // a and j
      {"car+", 0, 3},       // the mark asks for synonyms: AUTOMOBILE too
      {"car", 1, 3},        // rings on for every word
      {"car+", 1, 2},       // with rings on the mark turns them off
      {"car++", 1, 3},      // a doubled mark asks for them all the same
      {"tint+", 0, 3},      // the ring word COLO*R expands: COLOUR, COLOR
      {"colour+", 0, 3},    // COLOUR matches COLO*R
      {"walked+", 0, 2},    // WALK~ matches by stem; STROLL
      {"feline+", 0, 1},    // FELINE- is given, never matched
      {"cat+", 0, 2},       // CAT gives FELINE
      {"roadster+", 0, 2},  // the phrase SPORTS CAR as a synonym
      {"sports+ car", 0, 2},  // the phrase matched as a whole widens to ROADSTER
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Documents(c.query, c.flags), c.documents) << c.query << " flags " << int(c.flags);
    EXPECT_EQ(Err(), "") << c.query;
  }
}

TEST_F(SynonymExports, RingsAreEditedSavedAndUndone) {
  const std::string dir = OpenWithRings();
  char path[KELM_TEXT_BUFFER_SIZE] = "";
  const int32_t head = SYN_Get_Head(path, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(head, 1 | (9 << 16));  // SPORTS CAR: the 9th entry, page 1
  EXPECT_EQ(kelm::e2e::Upper(Text(path)), kelm::e2e::Upper(kelm::e2e::WinPath(dir) + "KELM.SYN"));
  unsigned char e[72];
  SYN_Get_Entry(head, e, err_);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e), 64), "SPORTS CAR" + std::string(54, ' '));
  int32_t prev = 0, link = 0;
  std::memcpy(&prev, e + 64, 4);
  std::memcpy(&link, e + 68, 4);
  EXPECT_EQ(prev, 1 | (10 << 16));  // ROADSTER closes the ring
  EXPECT_EQ(link, 1 | (7 << 16));   // FELINE-: the ring before
  // Unchanged rings are not written.
  SYN_Save(err_);
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.SYN"), kRings);
  SYN_Add_Word_To_Ring(0, "HOME", err_);
  SYN_Add_Word_To_Ring(SYN_Get_Head(path, err_), "HOUSE", err_);
  SYN_Save(err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.SYN"),
            "HOME\r\nHOUSE\r\n\r\nSPORTS CAR\r\nROADSTER\r\n\r\nFELINE-\r\nCAT\r\n\r\nWALK~\r\nSTROLL\r\n\r\n"
            "COLO*R\r\nTINT\r\n\r\nCAR\r\nAUTOMOBILE\r\n\r\n");
  SYN_Delete_Entry(1 | (1 << 16), err_);  // CAR
  SYN_Undo(err_);
  EXPECT_EQ(Documents("car+", 0), 3);  // the file's rings again
  // Positions that name no entry.
  for (int32_t bad : {0, 12345, 1 | (29 << 16), 5 | (1 << 16)}) {
    SYN_Get_Entry(bad, e, err_);
    EXPECT_NE(Err().find("Invalid synonym position"), std::string::npos) << bad;
    SYN_Replace_Word(bad, "X", err_);
    EXPECT_NE(Err().find("Invalid synonym position"), std::string::npos) << bad;
  }
}

TEST_F(SynonymExports, HostileRingFilesLoadWithinBounds) {
  std::string noise;
  uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>(seed >> 24);
  }
  const std::string dir = kelm::test::MakeTempDir("hostile");
  kelm::test::WriteFile(dir + "/KELM.SYN", noise);
  ASSERT_EQ(kelm::e2e::Index_Host_Files(dir, "", "THE AND OF\r\n", {{"a.txt", "car\n"}}), "");
  Open_Database(kelm::e2e::WinPath(dir).c_str(), 0, err_);
  EXPECT_EQ(Err(), "");
  Documents("car+", 0);
  char path[KELM_TEXT_BUFFER_SIZE];
  EXPECT_NE(SYN_Get_Head(path, err_), 0);
  SYN_Replace_Word(SYN_Get_Head(path, err_), "car", err_);
  SYN_Save(err_);
  EXPECT_EQ(Err(), "");
}

TEST_F(SynonymExports, HyperStringKeepsSignificantWords) {
  OpenWithRings();
  char text[KELM_TEXT_BUFFER_SIZE] = "  the car and the colour of  ";
  Translate_HyperString(text, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_STREQ(text, "CAR~ \\\\ COLOUR~");
  char common[KELM_TEXT_BUFFER_SIZE] = "the and of";
  Translate_HyperString(common, err_);
  EXPECT_STREQ(common, "");
  // Words are added while the text stays under 60 characters.
  char many[KELM_TEXT_BUFFER_SIZE] = "car colour walked stroll feline cat tint roadster automobile sports";
  Translate_HyperString(many, err_);
  EXPECT_STREQ(many, "CAR~ \\\\ COLOUR~ \\\\ WALKED~ \\\\ STROLL~ \\\\ FELINE~ \\\\ CAT~");
}

bool Wordnet_Installed(std::string* why) {
  struct stat st;
  if (stat((kelm::test::BinaryDir() + "/libKELMwnet.so").c_str(), &st) != 0) {
    *why = "the thesaurus module was not built (Debian's wordnet-dev is missing)";
    return false;
  }
  if (stat("/usr/share/wordnet/index.noun", &st) != 0) {
    *why = "the WordNet data is not installed (Debian's wordnet-base)";
    return false;
  }
  return true;
}

TEST_F(SynonymExports, WordnetWidensWithoutRings) {
  std::string why;
  if (!Wordnet_Installed(&why)) GTEST_SKIP() << why;
  Open_Index({{"b.txt", "automobile\n"}, {"z.txt", "zebra\n"}}, "wn");
  EXPECT_EQ(Documents("car", 0), 0);
  EXPECT_EQ(Documents("car+", 0), 1);  // rings and WordNet: automobile
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(Documents("car", 8), 1);   // the WordNet flag
  EXPECT_EQ(Documents("car", 1), 0);   // rings alone: none loaded
  // The SYN command lists WordNet's synonyms.
  Close_Find(err_);
  Close_Database(err_);
  messages_.got.clear();
  ZUD_Function("SYN car", err_);
  bool listed = false;
  for (const std::string& m : messages_.got) listed = listed || m.find("  automobile") != std::string::npos;
  EXPECT_TRUE(listed) << Err();
}

}  // namespace
