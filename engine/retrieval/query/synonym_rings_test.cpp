#include "engine/retrieval/query/synonym_rings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/instance_state.h"
#include "engine/index/database/database.h"

namespace kelm {
namespace {

class SynonymRingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentStateSet(&set_); }
  void TearDown() override { SetCurrentStateSet(nullptr); }

  void Load(const std::vector<std::string>& lines) {
    SynringState& s = Synring_State();
    s = SynringState{};
    s.loaded = true;
    SynringLoader loader(s);
    for (const std::string& l : lines) loader.Line(l);
    loader.Finish();
  }
  std::vector<std::string> Saved() { return Synring_Save_Lines(Synring_State()); }
  size_t Match(const std::string& word) {
    size_t i = 0;
    return Syn_Find_Ring(Synring_State(), word, 0, i) ? i + 1 : 0;
  }

  StateSet set_;
};

TEST(SynonymRingSteps, ADatabaseOpensAndReleasesItsRings) {
  EXPECT_EQ(Db_Steps().open_synonyms, &Synring_Open_Database);
  EXPECT_EQ(Db_Steps().release_synonyms, &Synring_Release);
}

TEST_F(SynonymRingsTest, SavesRingsNewestFirstEachHeadThenLastToSecond) {
  Load({"CAR", "AUTOMOBILE", "", "  HOUSE  ", "HOME"});
  EXPECT_EQ(Saved(), (std::vector<std::string>{"HOUSE", "HOME", "", "CAR", "AUTOMOBILE", ""}));
  EXPECT_EQ(Synring_State().latest, Syn_Position(2));
  Load({"A", "B", "C"});
  EXPECT_EQ(Saved(), (std::vector<std::string>{"A", "C", "B", ""}));
  // Blank lines between rings, and lines cut to 64 characters.
  Load({"", "", std::string(80, 'X'), "", "", "Y"});
  EXPECT_EQ(Saved(), (std::vector<std::string>{"Y", "", std::string(64, 'X'), ""}));
  // A cut that ends on a blank leaves it out: the line reads back the same.
  Load({std::string(63, 'X') + " TAIL"});
  EXPECT_EQ(Saved(), (std::vector<std::string>{std::string(63, 'X'), ""}));
}

TEST_F(SynonymRingsTest, PositionsArePagesAndSlots) {
  EXPECT_EQ(Syn_Position(0), 1 | (1 << 16));
  EXPECT_EQ(Syn_Position(27), 1 | (28 << 16));
  EXPECT_EQ(Syn_Position(28), 2 | (1 << 16));
  Load({"A", "B"});
  size_t i = 0;
  EXPECT_TRUE(Syn_Index(Syn_Position(1), i));
  EXPECT_EQ(i, 1u);
  for (int32_t bad : {0, 1, 1 | (29 << 16), 1 | (3 << 16), 2 | (1 << 16), -1}) EXPECT_FALSE(Syn_Index(bad, i)) << bad;
}

TEST_F(SynonymRingsTest, DeletingRelinksTheRings) {
  Load({"CAR", "AUTOMOBILE", "", "LONE", "", "HOUSE", "HOME"});
  // The only word of a ring: the ring leaves the chain.
  Syn_Delete_Entry(Syn_Position(2));
  EXPECT_EQ(Saved(), (std::vector<std::string>{"HOUSE", "HOME", "", "CAR", "AUTOMOBILE", ""}));
  // The head of the latest ring: its previous (the last word) leads the ring.
  Syn_Delete_Entry(Syn_Position(3));
  EXPECT_EQ(Saved(), (std::vector<std::string>{"HOME", "", "CAR", "AUTOMOBILE", ""}));
  // Right after CAR in the walk order (the walk follows the previous links).
  Syn_Add_Word_To_Ring(Syn_Position(0), "AUTO");
  EXPECT_EQ(Saved(), (std::vector<std::string>{"HOME", "", "CAR", "AUTO", "AUTOMOBILE", ""}));
  Syn_Add_Word_To_Ring(0, "NEW\r\nRING");  // a line break in caller text is a blank
  EXPECT_EQ(Saved().front(), "NEW  RING");
  EXPECT_TRUE(Synring_State().changed);
}

TEST_F(SynonymRingsTest, MatchRules) {
  Load({"COLO*R", "TINT", "", "WALK~", "STROLL", "", "FELINE-", "cat", "", "CAR DEALER", "GARAGE"});
  struct Case {
    const char* word;
    size_t match;  // entry index + 1; 0 none
  } cases[] = {
      {"COLOUR", 1}, {"COLOR", 1},  {"COLR", 0},    {"COLOURS", 0}, {"TINT", 2},
      {"WALKED", 3}, {"WALKING", 3}, {"STROLL", 4}, {"FELINE", 0},  {"CAT", 6},  // rings compare upper-cased
      {"CAR", 0},    {"CAR DEALER", 7}, {"TINT~", 2}, {"TINTS~", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Match(c.word), c.match) << c.word;
  bool hint = false;
  size_t i = 0;
  Syn_Find_Ring(Synring_State(), "CAR", 0, i, &hint);
  EXPECT_TRUE(hint);  // CAR begins a phrase of the rings
}

}  // namespace
}  // namespace kelm
