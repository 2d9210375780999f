/*
 * Checks the stored layout of a query and the order of the recent list, going through the real
 * settings calls. Queries are saved by one object and loaded by another, so what is compared has
 * passed through the store. The tests set up the "FullQuery" values they need, but some also
 * expect higher numbers to be absent, so leftovers from elsewhere would make them fail.
 */
#include "app/homepage/kelm_query.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/program/program_settings.h"

namespace kelm {
namespace {

// The folder is the same for each query, so two of them differ only in text and type.
std::unique_ptr<TKELMemailQuery> Query(const std::string& text, TKELMSearchType type = TKELMSearchType::stGoogle) {
  auto q = std::make_unique<TKELMemailQuery>();
  q->SetSlot(qsFolder, "/home/ann/.local/share/KELMemail.search/Outlook/");
  q->SetSlot(qsQuery, text);
  q->SetSearchType(type);
  return q;
}

// An empty place shows as "-", which lets one comparison check both order and gaps.
std::vector<std::string> Texts(TRecentQueries& r) {
  std::vector<std::string> t;
  for (int i = 0; i < TRecentQueries::kPlaces; ++i) t.push_back(r[i] ? r[i]->GetSlot(qsQuery) : "-");
  return t;
}

TEST(KELMemailQuery, BlockOffsets) {
  TKELMemailQuery q;
  for (int i = 0; i < kQuerySlots; ++i) q.SetSlot(i, "s" + std::to_string(i));
  q.SetIndexPosition(0x01020304);
  q.SetDocumentCount(77);
  q.SetSearchType(TKELMSearchType::stPlainEnglish);
  q.SetAdvanced(true);
  q.SetDated(true);
  // The slots must be filled before this first GetFilter call, which takes its criteria from them.
  q.GetFilter().start_date = 38000.5;
  q.GetFilter().end_date = 38001.25;
  ASSERT_TRUE(q.SaveToRegistry(1));
  std::string b;
  {
    SettingsBatch batch;
    ASSERT_TRUE(ReadSettingBinary("FullQuery1", &b));
  }
  ASSERT_EQ(b.size(), 10280u);
  // Offsets are plain numbers from here on, so that a changed constant fails the test instead of
  // moving with it. Slot 4, for example, starts at byte 4,100.
  for (int i = 0; i < kQuerySlots; ++i) EXPECT_EQ(std::string(b.data() + 1025 * i), "s" + std::to_string(i));
  // The lowest byte comes first, which pins the little-endian order.
  EXPECT_EQ(b.substr(10252, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(static_cast<uint8_t>(b[10256]), 77);
  EXPECT_EQ(b[10260], 1);
  EXPECT_EQ(b[10261], 1);
  EXPECT_EQ(b[10262], 1);
  EXPECT_EQ(b[10250], 0);
  EXPECT_EQ(b[10263], 0);
  double d;
  std::memcpy(&d, b.data() + 10264, 8);
  EXPECT_EQ(d, 38000.5);
  std::memcpy(&d, b.data() + 10272, 8);
  EXPECT_EQ(d, 38001.25);

  TKELMemailQuery back;
  ASSERT_TRUE(back.LoadFromRegistry(1));
  EXPECT_EQ(back.GetSlot(qsSubject), "s4");
  // Criterion 4 comes from qsFilter4, slot 9, hence "s9".
  EXPECT_EQ(back.GetFilter().GetCriterion(4), "s9");
  EXPECT_EQ(back.GetFilter().end_date, 38001.25);
  EXPECT_EQ(back.SearchType(), TKELMSearchType::stPlainEnglish);
}

TEST(KELMemailQuery, SlotsCutAt1024BytesOnACharacter) {
  TKELMemailQuery q;
  q.SetSlot(qsQuery, std::string(2000, 'x'));
  EXPECT_EQ(q.GetSlot(qsQuery).size(), 1024u);
  // The text is 1,025 bytes, one too many. Cutting at 1,024 would keep half of the last character,
  // so both of its bytes go.
  q.SetSlot(qsQuery, std::string(1023, 'x') + "\xC3\xA9");  // é across the cut
  EXPECT_EQ(q.GetSlot(qsQuery), std::string(1023, 'x'));
  q.SetSlot(qsTo, "short");
  EXPECT_EQ(q.GetSlot(qsTo), "short");
  EXPECT_EQ(q.GetSlot(10), "");
}

TEST(KELMemailQuery, WrongSizedBlockIsNotLoaded) {
  {
    SettingsBatch batch;
    // Five bytes instead of 10,280 must be refused. Number 4 below stands for a value that does
    // not exist.
    ASSERT_TRUE(WriteSettingBinary("FullQuery2", "short", 5));
  }
  TKELMemailQuery q;
  EXPECT_FALSE(q.LoadFromRegistry(2));
  EXPECT_FALSE(q.LoadFromRegistry(4));
}

TEST(RecentQueries, SixthDropsTheOldestAndAnEqualOneMovesFirst) {
  TRecentQueries r;
  for (const char* t : {"one", "two", "three", "four", "five", "six"}) r.AddToRecent(Query(t));
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"six", "five", "four", "three", "two"}));
  // "four" is removed from third place, leaving six, five, three, two; the new spelling then goes
  // in front and nothing falls out.
  r.AddToRecent(Query("FOUR"));
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"FOUR", "six", "five", "three", "two"}));
  // Another type is another query.
  r.AddToRecent(Query("six", TKELMSearchType::stCommand));
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"six", "FOUR", "six", "five", "three"}));
}

TEST(RecentQueries, GapsAreRenumberedOnSave) {
  ASSERT_TRUE(Query("first")->SaveToRegistry(1));
  ASSERT_TRUE(Query("third")->SaveToRegistry(3));
  {
    SettingsBatch batch;
    // Makes the gap certain even if another test has stored this number.
    DeleteSetting("FullQuery2");
  }
  TRecentQueries r;
  r.LoadRecentQueries();
  // Number 3 is loaded before number 1, so "first" ends in front and "third" moves up to the
  // second place.
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"first", "third", "-", "-", "-"}));
  r.SaveRecentQueries();
  TKELMemailQuery q;
  ASSERT_TRUE(q.LoadFromRegistry(1));
  EXPECT_EQ(q.GetSlot(qsQuery), "first");
  ASSERT_TRUE(q.LoadFromRegistry(2));
  EXPECT_EQ(q.GetSlot(qsQuery), "third");
  // Saving deleted the old number 3 after "third" had become number 2.
  EXPECT_FALSE(q.LoadFromRegistry(3));
  EXPECT_NE(r.FindRecentQuery(r[1]->Id()), nullptr);
  std::string upper = r[1]->Id();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Ids match without regard to case, and the result is the list's own object, not a copy.
  EXPECT_EQ(r.FindRecentQuery(upper), r[1]);
  EXPECT_EQ(r.FindRecentQuery("{none}"), nullptr);
  r.ClearRecentQueries();
  EXPECT_EQ(r[0], nullptr);
}

TEST(RecentQueries, StoredDuplicatesCollapse) {
  ASSERT_TRUE(Query("same")->SaveToRegistry(1));
  ASSERT_TRUE(Query("SAME")->SaveToRegistry(2));
  TRecentQueries r;
  r.LoadRecentQueries();
  // "SAME" is loaded first and then replaced by its equal from number 1, so that spelling remains.
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"same", "-", "-", "-", "-"}));
}

}  // namespace
}  // namespace kelm
