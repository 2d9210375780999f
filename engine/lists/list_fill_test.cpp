#include "engine/lists/list_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "engine/lists/list_threads.h"
#include "tests/support/list_fixture.h"

namespace kelm {
namespace {

using test::Contents;

class ListFill : public test::ListTest {};

// References with repeated documents and adjacent words (documents and hits
// both counted), descending.
std::vector<TReference> Stretch(int count, int32_t top) {
  std::vector<TReference> refs;
  for (int k = 0; k < count; ++k)
    refs.push_back(TReference{top - k / 5, static_cast<uint16_t>(1 + (k / 7) % 3), static_cast<uint16_t>(200 - k % 4)});
  return refs;
}

void ExpectSameHeader(const TRlist& a, const TRlist& b, const char* what) {
  EXPECT_EQ(a.count, b.count) << what;
  EXPECT_EQ(a.documents, b.documents) << what;
  EXPECT_EQ(a.hits, b.hits) << what;
  EXPECT_EQ(a.last_document, b.last_document) << what;
  EXPECT_EQ(a.last_paragraph, b.last_paragraph) << what;
  EXPECT_EQ(a.last_word, b.last_word) << what;
  EXPECT_EQ(a.capacity, b.capacity) << what;
  EXPECT_EQ(a.current_page, b.current_page) << what;
  EXPECT_EQ(a.page_base, b.page_base) << what;
  EXPECT_EQ(Contents(a), Contents(b)) << what;
}

TEST_F(ListFill, PartsPutInAnyOrderOnThreadsAreOneRunAppend) {
  // Cut into pieces of every size, some across the ping runs, put in a
  // shuffled order from several threads, with their documents shifted; from
  // a buffer of their own, or written first into the room the fill gives
  // (documents not yet shifted) and put where they lie.
  const struct {
    const char* what;
    int before;  // references in the list already
    int count;
    int32_t add;
  } cases[] = {{"empty list", 0, 5000, 0},          {"after a page and a half", 384, 3000, 0},
               {"shifted documents", 10, 2600, 70000}, {"one reference", 0, 1, 0},
               {"exactly one run", 0, 256, 5},       {"a run and one", 7, 257, 0}};
  for (const auto& c : cases) {
    for (bool in_room : {false, true}) {
      const std::vector<TReference> head = Stretch(c.before, 900000);
      std::vector<TReference> refs = Stretch(c.count, 800000);
      std::vector<TReference> shifted = refs;
      for (TReference& r : shifted) r.document += c.add;
      ScopedRlist one, fill;
      Rlist_Reserve(*one, c.before + c.count);
      Rlist_Reserve(*fill, c.before + c.count);
      ASSERT_EQ(Rlist_Append_Run(*one, head.data(), c.before), c.before);
      ASSERT_EQ(Rlist_Append_Run(*fill, head.data(), c.before), c.before);
      ASSERT_EQ(Rlist_Append_Run(*one, shifted.data(), c.count), c.count);
      std::vector<std::pair<int64_t, int32_t>> pieces;
      std::mt19937 rng(static_cast<uint32_t>(c.count));
      for (int64_t at = 0; at < c.count;) {
        const int32_t n = std::min<int32_t>(c.count - static_cast<int32_t>(at), 1 + static_cast<int32_t>(rng() % 700));
        pieces.emplace_back(at, n);
        at += n;
      }
      std::shuffle(pieces.begin(), pieces.end(), rng);
      RlistFill f(*fill);
      const TReference* from = refs.data();
      if (in_room) {
        int64_t room = 0;
        TReference* at = f.Room(c.count, room);
        ASSERT_NE(at, nullptr) << c.what;
        EXPECT_EQ(room, int64_t{fill->capacity} * kRlistRefsPerPage - c.before) << c.what;
        EXPECT_EQ(fill->count, c.before) << "the room changes nothing";
        std::copy(refs.begin(), refs.end(), at);
        from = at;
      }
      ASSERT_TRUE(f.Begin(c.count)) << c.what;
      Rlist_Run_Parts(static_cast<int32_t>(pieces.size()), 4, [&](int32_t p) {
        const auto [at, n] = pieces[static_cast<size_t>(p)];
        TReference before = shifted[static_cast<size_t>(std::max<int64_t>(at, 1) - 1)];
        f.Put(at, from + at, n, c.add, at > 0 ? &before : nullptr);
      });
      f.Finish();
      EXPECT_FALSE(Err_Flag());
      ExpectSameHeader(*fill, *one, in_room ? "in the room" : c.what);
    }
  }
}

TEST_F(ListFill, StretchesAppendsWouldGrowOrStopGoOneRunAtATime) {
  const std::vector<TReference> refs = Stretch(1000, 5000);
  {
    ScopedRlist l;  // no pages reserved: appends would grow the block
    RlistFill f(*l);
    EXPECT_FALSE(f.Begin(1000));
  }
  {
    ScopedRlist l;
    Rlist_Reserve(*l, 999);  // one page short
    EXPECT_EQ(l->capacity, 4);
    RlistFill f(*l);
    EXPECT_TRUE(f.Begin(1024));
    RlistFill g(*l);
    EXPECT_FALSE(g.Begin(1025));
  }
  {
    ScopedRlist l;
    Rlist_Reserve(*l, 1000);
    Rlist_Set_Curfew(999);  // the curfew falls inside
    RlistFill f(*l);
    EXPECT_FALSE(f.Begin(1000));
    Rlist_Set_Curfew(1000);
    RlistFill g(*l);
    EXPECT_TRUE(g.Begin(1000));
    Rlist_Set_Curfew(0);
  }
  {
    ScopedRlist l;
    Rlist_Reserve(*l, 10);
    RlistFill f(*l);
    EXPECT_FALSE(f.Begin(0));
    Rlist_Free(*l);
    RlistFill g(*l);
    EXPECT_FALSE(g.Begin(5));
  }
  // No room where Begin would refuse: no pages, too few, the curfew inside.
  int64_t room = -1;
  {
    ScopedRlist l;
    EXPECT_EQ(RlistFill(*l).Room(10, room), nullptr);
    EXPECT_EQ(room, 0);
  }
  {
    ScopedRlist l;
    Rlist_Reserve(*l, 1000);
    EXPECT_NE(RlistFill(*l).Room(1024, room), nullptr);
    EXPECT_EQ(room, 1024);
    EXPECT_EQ(RlistFill(*l).Room(1025, room), nullptr);
    Rlist_Set_Curfew(999);
    EXPECT_EQ(RlistFill(*l).Room(1000, room), nullptr);
    EXPECT_NE(RlistFill(*l).Room(999, room), nullptr);
    EXPECT_EQ(room, 999) << "the curfew bounds the room";
    Rlist_Set_Curfew(0);
    EXPECT_EQ(RlistFill(*l).Room(0, room), nullptr);
  }
  EXPECT_FALSE(Err_Flag());
  EXPECT_EQ(refs.size(), 1000u);
}

TEST_F(ListFill, PartsRunOnceEachWhateverTheThreads) {
  for (int threads : {1, 2, 8}) {
    for (int32_t parts : {0, 1, 3, 100}) {
      std::vector<int> ran(static_cast<size_t>(parts), 0);
      Rlist_Run_Parts(parts, threads, [&](int32_t p) { ++ran[static_cast<size_t>(p)]; });
      EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), parts) << threads << " threads, " << parts << " parts";
    }
  }
}

// A part that throws, on whichever thread took it, ends the call with its
// exception on the caller's thread after the other parts taken are done.
TEST_F(ListFill, APartThatThrowsEndsTheCallOnTheCallersThread) {
  for (int threads : {1, 2, 8}) {
    std::vector<std::atomic<int>> ran(100);
    bool thrown = false;
    try {
      Rlist_Run_Parts(100, threads, [&](int32_t p) {
        ++ran[static_cast<size_t>(p)];
        if (p == 37) throw std::bad_alloc();
      });
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown) << threads << " threads";
    EXPECT_EQ(ran[37].load(), 1);
    for (const auto& r : ran) EXPECT_LE(r.load(), 1) << "a part ran twice";
  }
}

}  // namespace
}  // namespace kelm
