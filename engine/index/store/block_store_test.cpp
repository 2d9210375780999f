/*
 * Exercises the block store against real files, comparing what it hands back and the raw bytes it
 * leaves on disk with values worked out by hand or kept in an in-memory model. The tests of the
 * first half run in one process and follow the same path: create the files, open them for update,
 * change blocks through the cache, flush or close, then look at the files or open them again.
 * Damage is made by editing the closed files as byte vectors. The second half forks a child that
 * holds or changes the store while the parent opens the same files; two pipes fix the order of
 * their steps, and test clocks replace the waits of the lock retries.
 */
#include "engine/index/store/block_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/index_header.h"
#include "engine/index/store/page_compression.h"
#include "platform/win/clock.h"
#include "tests/support/block_store_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

using Bytes = std::vector<uint8_t>;

// Goes past the store's cache: it gives what has reached the file at the moment of the call, so a
// test can tell a written block from one still held in memory.
Bytes FileBytes(const std::string& path) {
  const std::string s = test::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

// Replaces the whole file, so the tests call it while the store is closed and open it afterwards.
void PutFile(const std::string& path, const Bytes& b) { test::WriteFile(path, std::string(b.begin(), b.end())); }

// Entry n takes 6 bytes at 6 * n, so n = 1 needs a file of at least 12 bytes; a shorter file gives
// a default entry instead of a read past the end. An entry that lies in a gap before a later
// written one decodes as zeros, which is how tests see that a block has not been written back.
TBlockAddress EntryOnDisk(const std::string& base, int32_t n) {
  const Bytes a = FileBytes(base + ".IXA");
  if (a.size() < size_t(n + 1) * 6) return {};
  return TBlockAddress::Decode(a.data() + 6 * n);
}

class BlockStoreTest : public test::BlockStoreFolder {
 protected:
  // The ASSERT macros leave this helper, not the calling test. The open itself starts an update
  // phase, so tests may change blocks at once; after a Blk_Flush_All they call Blk_Begin_Update
  // before the next change.
  void CreateAndOpen() {
    Blk_Create_Files(base_);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Blk_Open_Files(base_, true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }
  // Fills the block right after making it, because the pointer holds only until the block is
  // evicted, resized or freed. Byte i is seed + i modulo 256, so callers can predict any byte:
  // seed 1 puts 6 at index 5. The call must succeed, as the pointer is used at once.
  int32_t NewFilled(int16_t len, uint8_t seed) {
    int32_t n = 0;
    uint8_t* p = Blk_New_Block(len, n);
    for (int i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(seed + i);
    return n;
  }
  // Copies the bytes out, so the result outlives a later eviction. A failed read gives an empty
  // vector, which cannot be confused with a block, since blocks hold at least 1 byte.
  Bytes Read(int32_t n) {
    int16_t len = 0;
    const uint8_t* p = Blk_Read_Block(n, len);
    return p ? Bytes(p, p + len) : Bytes{};
  }

};

TEST_F(BlockStoreTest, NewStoreHasTheSpecifiedFirstBytes) {
  Blk_Create_Files(base_);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  // One entry of 6 bytes: the head of the free-number chain, 0, then the update count, 1. The
  // header file carries the same count at offset 43.
  EXPECT_EQ(FileBytes(base_ + ".IXA"), (Bytes{0, 0, 0, 0, 1, 0}));
  const Bytes b = FileBytes(base_ + ".IXB");
  ASSERT_EQ(b.size(), 3330u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 30), "QV/KELM Full Text Index File. ");
  EXPECT_EQ(Bytes(b.begin() + 30, b.begin() + 34), (Bytes{0x1A, 0x1A, 0x54, 0x05}));
  // The two time fields depend on the moment of creation, so they are checked for being set and
  // equal, not for a value.
  EXPECT_NE(LoadLeI32(b.data() + 34), 0);
  EXPECT_EQ(LoadLeI32(b.data() + 34), LoadLeI32(b.data() + 38));
  EXPECT_EQ(b[42], 0);
  EXPECT_EQ(LoadLeI16(b.data() + 43), 1);
  for (int off : {45, 49, 57, 61, 325, 340, 355, 356, 431, 3326, 3327, 3328, 3329}) EXPECT_EQ(b[off], 0) << off;

  // The first new block is number 1 with its space at unit 555.
  Blk_Open_Files(base_, true, kShareUpdate);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(FileBytes(base_ + ".IXB")[42], 1);  // marked at once
  EXPECT_EQ(NewFilled(20, 1), 1);
  Blk_Close_Files();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const TBlockAddress e = EntryOnDisk(base_, 1);
  EXPECT_EQ(e.address, 555);
  EXPECT_EQ(e.length, 20);
  const Bytes after = FileBytes(base_ + ".IXB");
  // Space is handed out in units of 6 bytes. The header fills 3330 / 6 = 555 units, so the first
  // block starts at unit 555, and its 20 bytes are rounded up to 4 units, 24 bytes.
  EXPECT_EQ(after.size(), 3330u + 24);
  EXPECT_EQ(after[42], 0);
  // Both update counts moved to 2 together.
  EXPECT_EQ(LoadLeI16(after.data() + 43), 2);
  EXPECT_EQ(EntryOnDisk(base_, 0).length, 2);
}

// Random operations are applied to the store and to a map alike: 5 in 10 make a block, 3 resize
// one and 2 free one. An empty map always makes a block, since there is nothing to pick. The fixed
// seed repeats the same run each time.
TEST_F(BlockStoreTest, WrittenResizedAndFreedBlocksReadBackExactly) {
  CreateAndOpen();
  std::mt19937 rng(42);
  std::map<int32_t, Bytes> model;
  for (int step = 0; step < 2000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || model.empty()) {
      const int16_t len = static_cast<int16_t>(1 + rng() % kBlkMaxLength);
      int32_t n = 0;
      uint8_t* p = Blk_New_Block(len, n);
      ASSERT_NE(p, nullptr);
      Bytes b(len);
      for (auto& v : b) v = static_cast<uint8_t>(rng());
      std::memcpy(p, b.data(), len);
      // Freed numbers are given out again, so a returned number may have been used before, but it
      // must not belong to a block that still lives.
      ASSERT_EQ(model.count(n), 0u) << "number handed out twice";
      model[n] = b;
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      if (op < 8) {
        const int16_t len = static_cast<int16_t>(1 + rng() % kBlkMaxLength);
        uint8_t* p = Blk_Write_Block(it->first, len);
        ASSERT_NE(p, nullptr);
        Bytes& b = it->second;
        // A resize must keep the old bytes up to the shorter length and fill what it adds with
        // zeros; the model does the same. Rewriting just each seventh byte leaves the others to
        // prove it in the final comparison.
        b.resize(len, 0);
        for (int i = 0; i < len; i += 7) b[i] = p[i] = static_cast<uint8_t>(rng());
      } else {
        Blk_Free_Block(it->first);
        model.erase(it);
      }
    }
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    // Steps 499, 999, 1499 and 1999 write everything out and start a new phase, so later
    // operations also meet blocks that have space on disk and not just fresh ones in the cache.
    if (step % 500 == 499) Blk_Flush_All(), Blk_Begin_Update();
  }
  Blk_Close_Files();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();

  // A new open starts without the updater's cache, so these comparisons test what was written to
  // the files.
  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  for (const auto& [n, b] : model) ASSERT_EQ(Read(n), b) << "block " << n;
}

// An open for update keeps the address entries in memory: entries it reads
// from pages the file already holds, entries it writes past the end of the
// file, freed and reused numbers must all read back the same in that open and
// in the next one, which reads the file itself.
TEST_F(BlockStoreTest, AReopenedUpdateReadsBackEveryEntryItWrote) {
  CreateAndOpen();
  std::map<int32_t, Bytes> model;
  auto add = [&](int16_t len, uint8_t seed) {
    const int32_t n = NewFilled(len, seed);
    Bytes b(len);
    for (int i = 0; i < len; ++i) b[i] = static_cast<uint8_t>(seed + i);
    model[n] = b;
  };
  // With entry 0 these make 2501 entries, 15006 bytes of address file, so the next open finds far
  // more entries than fit in one small page.
  for (int i = 0; i < 2500; ++i) add(static_cast<int16_t>(1 + i % 97), static_cast<uint8_t>(i));
  Blk_Close_Files();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();

  Blk_Open_Files(base_, true, kShareUpdate);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  for (const auto& [n, b] : model) ASSERT_EQ(Read(n), b) << "block " << n;
  int k = 0;
  // Of each three blocks the first grows to 300 bytes, the second stays and the third is freed.
  // That frees 833 of the 2500 numbers. The loop header has no increment because erase already
  // gives the next iterator.
  for (auto it = model.begin(); it != model.end();) {
    if (++k % 3 == 0) {
      Blk_Free_Block(it->first);
      it = model.erase(it);
    } else if (k % 3 == 1) {
      uint8_t* p = Blk_Write_Block(it->first, 300);
      ASSERT_NE(p, nullptr);
      it->second.resize(300, 0);
      // The old lengths were 1 to 97, so byte 299 lies in the added part; setting it shows that
      // the buffer really has the new length.
      p[299] = it->second[299] = 0x5A;
      ++it;
    } else {
      ++it;
    }
  }
  // The first 833 of these can take the freed numbers, and the remaining 1167 need new entries
  // past the old end of the file. Both ways of writing an entry are thus met in one open.
  for (int i = 0; i < 2000; ++i) add(static_cast<int16_t>(1 + i % 211), static_cast<uint8_t>(3 * i));
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  Blk_Flush_All();
  for (const auto& [n, b] : model) ASSERT_EQ(Read(n), b) << "block " << n;
  Blk_Close_Files();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();

  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  for (const auto& [n, b] : model) ASSERT_EQ(Read(n), b) << "block " << n;
}

// The class of a space is its length divided by 6, rounded up: 8, 10 and 12 bytes are class 2, 13
// bytes class 3, 30 bytes class 5. A block keeps its space while its class stays the same.
TEST_F(BlockStoreTest, SpaceIsKeptMovedAndReusedByExactSizeClass) {
  CreateAndOpen();
  const int32_t a = NewFilled(10, 0);
  const int32_t other = NewFilled(12, 50);
  Blk_Flush_All();
  Blk_Begin_Update();
  const TBlockAddress a0 = EntryOnDisk(base_, a);

  // 10 -> 12 bytes: same rounded size, same space.
  Blk_Write_Block(a, 12);
  Blk_Flush_All();
  EXPECT_EQ(EntryOnDisk(base_, a).address, a0.address);
  EXPECT_EQ(EntryOnDisk(base_, a).length, 12);

  // 12 -> 13 bytes: moves; the old space heads class 2 with {previous head, 0x1234}.
  Blk_Begin_Update();
  Blk_Write_Block(a, 13);
  Blk_Flush_All();
  const TBlockAddress a1 = EntryOnDisk(base_, a);
  EXPECT_NE(a1.address, a0.address);
  EXPECT_EQ(Blk_Header().FreeHead(2), a0.address);
  EXPECT_EQ(Blk_Header().FreeCount(2), 1);
  const Bytes ixb = FileBytes(base_ + ".IXB");
  // A free space holds its own list link: 4 bytes for the previous head and 2 for the mark,
  // exactly one unit, so even the smallest space has room for it. The previous head is 0 here
  // because the list was empty.
  EXPECT_EQ(LoadLeI32(ixb.data() + a0.address * 6), 0);
  EXPECT_EQ(LoadLe16(ixb.data() + a0.address * 6 + 4), 0x1234);
  // The header on disk carries the same free-space table.
  EXPECT_EQ(LoadLeI32(ixb.data() + 431 + 8), a0.address);

  // A new 7..12-byte block takes that space back.
  Blk_Begin_Update();
  const int32_t c = NewFilled(8, 9);
  Blk_Flush_All();
  EXPECT_EQ(EntryOnDisk(base_, c).address, a0.address);
  EXPECT_EQ(Blk_Header().FreeHead(2), 0);
  EXPECT_EQ(Blk_Header().FreeCount(2), 0);

  // Freed numbers come back last freed first; a block freed before it was ever
  // written frees no space.
  Blk_Begin_Update();
  // Space is given when a block is written, not when it is made. This block is freed while still
  // in the cache, so its number goes on the chain but class 5 stays empty.
  const int32_t fresh = NewFilled(30, 3);
  Blk_Free_Block(fresh);
  EXPECT_EQ(Blk_Header().FreeHead(5), 0);
  // Freeing order is fresh, other, c, so the chain gives back c, other, fresh. The spaces of other
  // and c are both class 2; c goes on last and becomes the head, with a count of 2.
  Blk_Free_Block(other);
  Blk_Free_Block(c);
  EXPECT_EQ(Blk_Header().FreeHead(2), a0.address);  // c's space, on class 2 again
  EXPECT_EQ(Blk_Header().FreeCount(2), 2);
  int32_t n1 = 0, n2 = 0, n3 = 0;
  Blk_New_Block(5, n1);
  Blk_New_Block(5, n2);
  Blk_New_Block(5, n3);
  EXPECT_EQ(n1, c);
  EXPECT_EQ(n2, other);
  EXPECT_EQ(n3, fresh);
  Blk_Close_Files();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(EntryOnDisk(base_, 0).address, 0);  // free-number chain empty again
}

// Wrong arguments from the calling code throw FatalError, unlike damaged files, which set the
// error flag. The first call makes block 1 at the full 2172 bytes, so the resize to 2173 is
// refused for its length and not for its number.
TEST_F(BlockStoreTest, LengthLimitsAndBadNumbersAreInternalErrors) {
  CreateAndOpen();
  int32_t n = 0;
  EXPECT_NE(Blk_New_Block(kBlkMaxLength, n), nullptr);
  EXPECT_THROW(Blk_New_Block(kBlkMaxLength + 1, n), FatalError);
  EXPECT_THROW(Blk_Write_Block(1, kBlkMaxLength + 1), FatalError);
  int16_t len = 0;
  // Number 0 is the entry that holds the free-number chain and the update count, so it does not
  // name a block.
  EXPECT_THROW(Blk_Read_Block(0, len), FatalError);
  EXPECT_THROW(Blk_Mark_Dirty(999), FatalError);
}

// Blocks 1 to 150 fill the slots. Reading 1 makes 2 the oldest, so block 151 pushes out 2; reading
// 2 back pushes out 3; demoting 100 puts it ahead of 4, so block 152 pushes out 100 and 4 stays.
// An entry on disk with length 40 is the sign that its block was evicted.
TEST_F(BlockStoreTest, TheBlockAfterAFullCacheEvictsTheLeastRecentlyUsed) {
  CreateAndOpen();
  for (int i = 0; i < kBlkCacheSlots; ++i) NewFilled(40, static_cast<uint8_t>(i));
  // Touch block 1 so block 2 is the least recently used.
  EXPECT_EQ(Read(1)[0], 0);
  EXPECT_EQ(FileBytes(base_ + ".IXA").size(), 6u);  // nothing written back yet
  NewFilled(40, 200);                             // the 151st block
  const TBlockAddress e2 = EntryOnDisk(base_, 2);
  EXPECT_EQ(e2.length, 40);
  EXPECT_EQ(EntryOnDisk(base_, 1).length, 0);  // still only in the cache
  const Bytes ixb = FileBytes(base_ + ".IXB");
  // Block 2 was filled with seed 1, so its byte at index 5 is 1 + 5 = 6.
  EXPECT_EQ(ixb[e2.address * 6 + 5], 6);  // block 2's bytes 1, 2, 3...
  // Reading it again brings back the written bytes, evicting block 3 now.
  EXPECT_EQ(Read(2)[5], 6);
  EXPECT_EQ(EntryOnDisk(base_, 3).length, 40);
  // A demoted block is the next to go.
  Blk_Demote_Block(100);
  NewFilled(40, 201);
  EXPECT_EQ(EntryOnDisk(base_, 100).length, 40);
  EXPECT_EQ(EntryOnDisk(base_, 4).length, 0);
  EXPECT_LE(Blk_Cache_Bytes(), kBlkCacheSlots * 40);
}

// A touch does to the cache what a read does: the same run with some reads
// made touches writes the same files, and a touched block gives its bytes
// when it is read, written or freed later.
TEST_F(BlockStoreTest, TouchedBlocksLeaveTheFilesAsReadBlocksDo) {
  CreateAndOpen();
  std::mt19937 rng(3);
  std::vector<int32_t> blocks;
  // 400 blocks are far more than the 150 slots, so the runs below evict constantly, and a
  // difference in recency between a touch and a read would change the order of writes and the
  // layout of the files.
  for (int i = 0; i < 400; ++i) blocks.push_back(NewFilled(static_cast<int16_t>(1 + rng() % 2172), uint8_t(i)));
  Blk_Close_Files();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const std::string copy = dir_ + "/copy";
  // Both runs must start from identical files, so the copy is made while the store is closed.
  ASSERT_EQ(std::system(("mkdir -p " + copy + " && cp -p " + base_ + ".IX? " + copy).c_str()), 0);
  auto run = [&](const std::string& base, bool touch) {
    Blk_Open_Files(base, true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    {
      // The snapshot is taken before the open has changed a block, so block 7 of the list can be
      // given from the files. The inner scope ends it before the store starts changing blocks.
      const BlkSnapshot snap = Blk_Snapshot();
      ASSERT_TRUE(snap.Ready());
      const uint8_t* p = nullptr;
      int16_t len = 0;
      ASSERT_TRUE(snap.Read(blocks[7], p, len));
      EXPECT_EQ(Bytes(p, p + len), Read(blocks[7]));
      // The numbers run from 1 to 400, so 405 has no entry; the snapshot answers false without
      // raising the error flag.
      EXPECT_FALSE(snap.Read(static_cast<int32_t>(blocks.size()) + 5, p, len));
    }
    // The same seed gives both runs the same operations. The branches must draw equally many
    // numbers whichever way touch is set, or the two sequences would drift apart.
    std::mt19937 ops(9);
    for (int i = 0; i < 3000 && !Err_Flag(); ++i) {
      const int32_t b = blocks[ops() % blocks.size()];
      const unsigned what = ops() % 10;
      if (what < 6) {
        if (touch) Blk_Touch_Block(b);
        else Read(b);
        if (what == 0) Blk_Touch_Block(b);  // twice: the memo
      } else if (what < 9) {
        const int16_t len = static_cast<int16_t>(1 + ops() % 2172);
        uint8_t* p = Blk_Write_Block(b, len);
        ASSERT_NE(p, nullptr);
        p[0] = static_cast<uint8_t>(i);
      } else {
        EXPECT_FALSE(Read(b).empty());
      }
    }
    // The two frees cover a block whose bytes may not have been loaded yet; its space and number
    // must still be released as after a read.
    Blk_Free_Block(blocks[11]);  // freed while (perhaps) only touched
    Blk_Touch_Block(blocks[12]);
    Blk_Free_Block(blocks[12]);
    Blk_Close_Files();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  };
  run(base_, false);
  run(copy + "/KELM", true);
  for (const char* ext : {".IXA", ".IXB"}) {
    Bytes a = FileBytes(base_ + ext), b = FileBytes(copy + "/KELM" + ext);
    if (ext[3] == 'B') {
      // The two 4-byte times at offsets 34 to 41 differ between runs made at different moments, so
      // they are blanked before the files are compared.
      std::fill(a.begin() + 34, a.begin() + 42, 0);  // the times
      std::fill(b.begin() + 34, b.begin() + 42, 0);
    }
    EXPECT_TRUE(a == b) << ext;
  }
}

// The request must come before the open that is to use it. The first open holds 200 blocks without
// evicting. The second makes 151 more, numbered 201 to 351, and the last of them pushes out the
// oldest, 201.
TEST_F(BlockStoreTest, TheRebuildsLargeCacheServesOneOpen) {
  Blk_Create_Files(base_);
  Blk_Request_Large_Cache();
  Blk_Open_Files(base_, true, kShareUpdate);
  for (int i = 0; i < kBlkCacheSlots + 50; ++i) NewFilled(10, 1);
  EXPECT_EQ(FileBytes(base_ + ".IXA").size(), 6u);  // nothing evicted
  Blk_Close_Files();
  Blk_Open_Files(base_, true, kShareUpdate);
  for (int i = 0; i < kBlkCacheSlots + 1; ++i) NewFilled(10, 1);
  EXPECT_EQ(EntryOnDisk(base_, kBlkCacheSlots + 51).length, 10);  // the next open has 150 slots again
}

// A repeated read is served from a remembered pointer. A resize may replace the buffer and a free
// drops it, so both must make the store forget the old pointer, or the caller would read released
// memory.
TEST_F(BlockStoreTest, TheMemoServesRepeatsAndForgetsChangedBlocks) {
  CreateAndOpen();
  const int32_t a = NewFilled(20, 1);
  int16_t l1 = 0, l2 = 0;
  const uint8_t* p1 = Blk_Read_Block(a, l1);
  const uint8_t* p2 = Blk_Read_Block(a, l2);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(l1, 20);
  // Resizing moves the bytes to a new buffer; the memo follows.
  uint8_t* p3 = Blk_Write_Block(a, 100);
  EXPECT_EQ(Blk_Read_Block(a, l2), p3);
  EXPECT_EQ(l2, 100);
  Blk_Free_Block(a);
  EXPECT_EQ(Blk_Read_Block(a, l2), nullptr);  // gone, not the memo's stale pointer
  EXPECT_TRUE(Err_Flag());
}

TEST_F(BlockStoreTest, OpenChecksVersionAndTheUpdateMark) {
  Blk_Create_Files(base_);
  Bytes b = FileBytes(base_ + ".IXB");
  // Bytes 32 and 33 are the version; a fresh file has 0x54, 0x05 there, which is 1364, so 1300
  // counts as another version.
  StoreLe16(b.data() + 32, 1300);
  PutFile(base_ + ".IXB", b);
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_NE(Err_Text_String().find("different version"), std::string::npos) << Err_Text_String();
  Blk_Close_Files();
  Clear();
  Engine_Settings().accept_other_index_version = true;
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_FALSE(Err_Flag()) << Err_Text_String();
  Blk_Close_Files();
  Engine_Settings().accept_other_index_version = false;

  // Without the header's mark the bytes are no index at all, whatever the
  // version field holds or the switch allows.
  for (const bool accept : {false, true}) {
    Bytes garbage = b;
    // The version is set right and just the mark at offset 30 is spoiled, so the refusal can come
    // from the mark alone, with the setting on or off.
    StoreLe16(garbage.data() + 30, 0x5A3C);
    StoreLe16(garbage.data() + 32, kIndexVersion);
    PutFile(base_ + ".IXB", garbage);
    Clear();
    Engine_Settings().accept_other_index_version = accept;
    Blk_Open_Files(base_, false, kShareReaders);
    EXPECT_NE(Err_Text_String().find("Not an KELM index"), std::string::npos) << Err_Text_String();
    EXPECT_EQ(Err_Text_String().find("different version"), std::string::npos) << Err_Text_String();
    Blk_Close_Files();
  }
  Engine_Settings().accept_other_index_version = false;

  StoreLe16(b.data() + 32, kIndexVersion);
  b[42] = 1;
  PutFile(base_ + ".IXB", b);
  Clear();
  Blk_Open_Files(base_, true, kShareUpdate);
  // The message says what mends the index.
  EXPECT_NE(Err_Text_String().find("Index updates incomplete - index is corrupt: REINDEX rebuilds it"),
            std::string::npos)
      << Err_Text_String();
  Blk_Close_Files();
  // Closing after a refused open must not clear the mark at offset 42, or the next open would
  // accept an index whose update was cut off.
  EXPECT_EQ(FileBytes(base_ + ".IXB")[42], 1);  // a failed open writes nothing
  Clear();
  // An open for update with the readers' share mode contradicts itself and is treated as a
  // caller's mistake.
  EXPECT_THROW(Blk_Open_Files(base_, true, kShareReaders), FatalError);
}

// Bytes of a damaged store: each case gives 2029 on open or on reading block 1,
// never a crash.
struct Damage {
  const char* name;
  // Gets both files' bytes by reference so that a case can change values or cut a file short.
  void (*apply)(Bytes& ixa, Bytes& ixb);
};

TEST_F(BlockStoreTest, DamagedFilesGiveCorruptionErrors) {
  // Entry 1 starts at byte 6, with its address in bytes 6 to 9 and its length in 10 and 11.
  // Cutting the address file to 9 bytes leaves half that entry; unit 3 is byte 18, inside the
  // header; cutting the block file to 3333 bytes leaves 3 of the block's 30.
  const Damage cases[] = {
      {"length 0", [](Bytes& a, Bytes&) { StoreLe16(a.data() + 6 + 4, 0); }},
      {"length 2173", [](Bytes& a, Bytes&) { StoreLe16(a.data() + 6 + 4, 2173); }},
      {"negative length", [](Bytes& a, Bytes&) { StoreLe16(a.data() + 6 + 4, -5); }},
      {"address past the end", [](Bytes& a, Bytes&) { StoreLe32(a.data() + 6, 100000); }},
      {"address in the header", [](Bytes& a, Bytes&) { StoreLe32(a.data() + 6, 3); }},
      {"negative address", [](Bytes& a, Bytes&) { StoreLe32(a.data() + 6, -1); }},
      {"entry cut off", [](Bytes& a, Bytes&) { a.resize(9); }},
      {"free chain outside", [](Bytes& a, Bytes&) { StoreLe32(a.data(), 77); }},
      {"header cut off", [](Bytes&, Bytes& b) { b.resize(2000); }},
      {"block cut off", [](Bytes&, Bytes& b) { b.resize(3330 + 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Blk_Create_Files(base_);
    Blk_Open_Files(base_, true, kShareUpdate);
    NewFilled(30, 7);
    Blk_Close_Files();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Bytes a = FileBytes(base_ + ".IXA"), b = FileBytes(base_ + ".IXB");
    c.apply(a, b);
    PutFile(base_ + ".IXA", a);
    PutFile(base_ + ".IXB", b);
    Blk_Open_Files(base_, false, kShareReaders);
    // Some damage is noticed by the open and some by the first read. The length starts at 99 so
    // that the 0 of a failed read is seen to be set by the call.
    if (!Err_Flag()) {
      int16_t len = 99;
      EXPECT_EQ(Blk_Read_Block(1, len), nullptr);
      EXPECT_EQ(len, 0);
    }
    EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
    Blk_Close_Files();
  }
}

TEST_F(BlockStoreTest, DamagedFreeSpaceListsGiveCorruptionErrors) {
  CreateAndOpen();
  const int32_t a = NewFilled(30, 1);
  NewFilled(30, 2);
  Blk_Flush_All();
  Blk_Begin_Update();
  Blk_Free_Block(a);
  Blk_Close_Files();
  Bytes b = FileBytes(base_ + ".IXB");
  const int32_t space = LoadLeI32(b.data() + TIndexHeader::FreeHeadOffset(5));
  ASSERT_EQ(space, 555);
  // The mark follows the 4-byte link, so it lies at 555 * 6 + 4 = 3334. The open does not look
  // into the free lists; the error comes when the flush takes the space for the new 30-byte block.
  StoreLe16(b.data() + space * 6 + 4, 0x4321);  // the mark of a free space is gone
  PutFile(base_ + ".IXB", b);
  Blk_Open_Files(base_, true, kShareUpdate);
  ASSERT_FALSE(Err_Flag());
  NewFilled(30, 3);
  Blk_Flush_All();
  EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
  Blk_Close_Files();
  // The failed update stays marked.
  EXPECT_EQ(FileBytes(base_ + ".IXB")[42], 1);
}

// A packed (CD) image: block numbers are byte positions of {int16 length, bytes};
// in a compressed one a block inside a class range holds {int16 bits, code}.
TEST_F(BlockStoreTest, PackedAndCompressedFilesReadThroughTheCache) {
  std::mt19937 rng(9);
  Bytes chain(300), tag(50), plain{1, 2, 3, 4, 5};
  for (auto& v : chain) v = static_cast<uint8_t>(rng() % 5);
  for (auto& v : tag) v = static_cast<uint8_t>(rng() % 3 + 100);
  uint8_t profile1[kHuffProfileSize], profile3[kHuffProfileSize];
  // The counts add up over calls, so they are cleared before each page; each code is then built
  // from the one page it will encode.
  Huff_Clear_Counts();
  Huff_Count_Page(chain.data(), 300, kHuffClassChain);
  THuffCodeTable* code1 = Huff_Build_Code(profile1);
  Huff_Clear_Counts();
  Huff_Count_Page(tag.data(), 50, kHuffClassTag);
  THuffCodeTable* code3 = Huff_Build_Code(profile3);

  Bytes ixb(3330, 0);
  TIndexHeader h;
  std::memcpy(h.bytes, TIndexHeader::kBannerText, 30);
  h.SetI16(TIndexHeader::kMagic, kIndexMagic);
  h.SetI16(TIndexHeader::kVersion, kIndexVersion);
  h.bytes[TIndexHeader::kPacked] = 1;
  h.bytes[TIndexHeader::kCompressed] = 1;
  // The returned position is the block's number in a packed file. The 5-byte block lands at 3330
  // and takes 2 + 5 bytes, so the next one is number 3337.
  auto put_plain = [&](const uint8_t* p, int len) {
    const int32_t pos = static_cast<int32_t>(ixb.size());
    ixb.push_back(static_cast<uint8_t>(len));
    ixb.push_back(static_cast<uint8_t>(len >> 8));
    ixb.insert(ixb.end(), p, p + len);
    return pos;
  };
  const int32_t plain_at = put_plain(plain.data(), 5);
  const int32_t p1_at = put_plain(profile1, kHuffProfileSize);
  const int32_t p3_at = put_plain(profile3, kHuffProfileSize);
  const int32_t chain_at = static_cast<int32_t>(ixb.size());
  {
    uint8_t coded[kHuffMaxCoded];
    const int32_t bits = Huff_Encode_Page(*code1, chain.data(), 300, kHuffClassChain, coded);
    // Rounds bits up to whole bytes: 16 bits give 2 bytes, 17 give 3. The length field first gets
    // this byte count and is then overwritten with the bit count, which is what a block inside a
    // class range holds.
    put_plain(coded, (bits - 1) / 8 + 1);
    StoreLe16(ixb.data() + chain_at, bits);
  }
  const int32_t tag_at = static_cast<int32_t>(ixb.size());
  {
    uint8_t coded[kHuffMaxCoded];
    const int32_t bits = Huff_Encode_Page(*code3, tag.data(), 50, kHuffClassTag, coded);
    put_plain(coded, (bits - 1) / 8 + 1);
    StoreLe16(ixb.data() + tag_at, bits);
  }
  Huff_Free_Code(code1);
  Huff_Free_Code(code3);
  // A range is three 4-byte numbers: first block, last block and the block of the code profile.
  // The profiles are stored as plain blocks outside the ranges, since they are needed before a
  // coded block can be decoded.
  auto set_range = [&](int c, int32_t first, int32_t last, int32_t profile) {
    h.SetI32(TIndexHeader::kClassRange + 12 * (c - 1), first);
    h.SetI32(TIndexHeader::kClassRange + 12 * (c - 1) + 4, last);
    h.SetI32(TIndexHeader::kClassRange + 12 * (c - 1) + 8, profile);
  };
  set_range(1, chain_at, chain_at, p1_at);
  set_range(3, tag_at, tag_at, p3_at);
  // The header goes in last because the ranges name positions that are known just after the blocks
  // are appended.
  std::memcpy(ixb.data(), h.bytes, kIndexHeaderSize);
  PutFile(base_ + ".IXB", ixb);
  PutFile(base_ + ".IXA", Bytes{0, 0, 0, 0, 1, 0});

  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Read(plain_at), plain);
  EXPECT_EQ(Read(chain_at), chain);
  EXPECT_EQ(Read(tag_at), tag);
  Blk_Close_Files();

  // The coded chain block cut short: its stream ends inside a code.
  Bytes cut = ixb;
  StoreLe16(cut.data() + chain_at, LoadLeI16(ixb.data() + chain_at) - 1);
  PutFile(base_ + ".IXB", cut);
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_TRUE(Read(chain_at).empty());
  EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
  Blk_Close_Files();
  // The file itself cut inside the coded bytes.
  Clear();
  cut = ixb;
  // Keeps the 2-byte bit count and 2 coded bytes. Fifty symbols need at least 50 bits, so the
  // stored count points past the end of the file.
  cut.resize(tag_at + 4);
  PutFile(base_ + ".IXB", cut);
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_TRUE(Read(tag_at).empty());
  EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
}

}  // namespace
}  // namespace kelm

// The block store between processes: forked children update while the test
// process reads, is refused, or finds what a killed update left behind.
namespace kelm {
namespace {

// A test clock whose waits also yield the processor a moment, so that the other
// process gets on while no virtual time is lost for real.
class YieldingClock : public plat::TestClock {
 public:
  // A full round of 36 retries passes 648 ms of virtual time but asks for just 36 * 20
  // microseconds of real sleep.
  void SleepMs(uint32_t ms) override {
    TestClock::SleepMs(ms);
    usleep(20);
  }
};

// Runs body in a forked child with a fresh engine instance; its result is the
// exit status. `ready` tells the parent the child got where it waits.
class Child {
 public:
  // Each side closes the pipe ends it does not use. This matters in the parent: once its copy of
  // the write end is closed, the death of the child ends the read in AwaitReady instead of leaving
  // it blocked.
  template <class Body>
  explicit Child(Body body) {
    if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(to_parent_[0]);
      close(to_child_[1]);
      // The fork copies the parent's engine state; a fresh set keeps the child from working on the
      // parent's store.
      StateSet fresh;
      SetCurrentStateSet(&fresh);
      int rc = 0;
      try {
        rc = body(*this);
      } catch (...) {
        rc = 99;
      }
      // Leaves without running the destructors or exit handlers inherited from the parent, so the
      // child does not go on as a second test run. Exceptions are turned into status 99 above for
      // the same reason.
      _exit(rc);
    }
    close(to_parent_[1]);
    close(to_child_[0]);
  }
  // A failed ASSERT can leave the test while the child still waits; killing and collecting it
  // releases its locks on the files.
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  // In the child.
  void Ready() {
    char c = 1;
    (void)!write(to_parent_[1], &c, 1);
  }
  void AwaitParent() {
    char c;
    (void)!read(to_child_[0], &c, 1);
  }
  // In the parent.
  bool AwaitReady() {
    // False means the pipe ended without a byte: the child returned or died before it got to
    // Ready.
    char c;
    return read(to_parent_[0], &c, 1) == 1;
  }
  void Release() {
    char c = 1;
    (void)!write(to_child_[1], &c, 1);
  }
  // Gives the exit status, or the signal as a negative number, so a killed child is told apart
  // from one that returned. It collects the process, so it is called once.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  // Does not block: false while the child runs. The call that returns true collects the child and
  // stores its status, so exit_code() is read after that.
  bool Exited() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    waited_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  int exit_code() const { return exit_code_; }
  pid_t pid() const { return pid_; }

 private:
  int to_parent_[2] = {-1, -1}, to_child_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool waited_ = false;
  int exit_code_ = -1;
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

class SharedStoreTest : public test::BlockStoreFolder {
 protected:
  // A closed store with `blocks` blocks of 40 bytes: block n's bytes are n, n+1, ...
  void MakeStore(int blocks) {
    Blk_Create_Files(base_);
    Blk_Open_Files(base_, true, kShareUpdate);
    for (int i = 0; i < blocks; ++i) {
      int32_t n = 0;
      uint8_t* p = Blk_New_Block(40, n);
      for (int j = 0; j < 40; ++j) p[j] = static_cast<uint8_t>(n + j);
    }
    Blk_Close_Files();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }
};

TEST_F(SharedStoreTest, AKilledUpdateLeavesTheIndexMarkedIncomplete) {
  MakeStore(5);
  Child child([&](Child& self) {
    Blk_Open_Files(base_, true, kShareUpdate);
    int32_t n = 0;
    Blk_New_Block(100, n);
    // The new size stays in the cache, as so few blocks cause no eviction. After the kill the file
    // still has block 2 with its 40 bytes, which the shared reader at the end finds.
    Blk_Write_Block(2, 300);
    if (Err_Flag()) return 1;
    self.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(child.AwaitReady());
  kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.Wait(), -SIGKILL);

  Blk_Open_Files(base_, true, kShareUpdate);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index updates incomplete - index is corrupt")) << Err_Text_String();
  Blk_Close_Files();
  Clear();
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index updates incomplete - index is corrupt")) << Err_Text_String();
  Blk_Close_Files();
  // A reader of a shared index still opens it: an update may be running there.
  Clear();
  Blk_Set_Shared(true);
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_FALSE(Err_Flag()) << Err_Text_String();
  int16_t len = 0;
  const uint8_t* p = Blk_Read_Block(2, len);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(len, 40);
  EXPECT_EQ(p[0], 2);
}

TEST_F(SharedStoreTest, AReaderRetriesALockedEntryThenReportsBusy) {
  MakeStore(10);
  Child child([&](Child& self) {
    Blk_Set_Shared(true);
    Blk_Open_Files(base_, true, kShareUpdate);
    Blk_Lock_Block(7);
    if (Err_Flag()) return 1;
    self.Ready();
    self.AwaitParent();
    Blk_Close_Files();
    return Err_Flag() ? 2 : 0;
  });
  ASSERT_TRUE(child.AwaitReady());

  plat::TestClock clock;
  plat::ScopedClock use(&clock);
  Blk_Set_Shared(true);
  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  int16_t len = 0;
  EXPECT_NE(Blk_Read_Block(6, len), nullptr);
  EXPECT_EQ(clock.sleeps(), 0u);
  EXPECT_EQ(Blk_Read_Block(7, len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(Contains(Err_Text_String(), "This portion of index currently changing - try again soon"))
      << Err_Text_String();
  EXPECT_TRUE(Blk_Index_Busy());
  // Written as plain numbers, so a change of the retry constants shows up here. The reader gives
  // up after 36 waits of 18 ms, 648 ms of the test clock.
  EXPECT_EQ(clock.sleeps(), 36u);
  EXPECT_EQ(clock.slept_ms(), 36u * 18u);

  // Once the update lets go, the same read succeeds.
  child.Release();
  EXPECT_EQ(child.Wait(), 0);
  Clear();
  const uint8_t* p = Blk_Read_Block(7, len);
  ASSERT_NE(p, nullptr) << Err_Text_String();
  EXPECT_EQ(p[0], 7);
}

TEST_F(SharedStoreTest, AnExclusiveUpdateRefusesReadersAndOtherUpdaters) {
  MakeStore(3);
  Child child([&](Child& self) {
    Blk_Open_Files(base_, true, kShareExclusive);
    if (Err_Flag()) return 1;
    self.Ready();
    self.AwaitParent();
    Blk_Close_Files();
    return 0;
  });
  ASSERT_TRUE(child.AwaitReady());
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index is currently being updated - try later")) << Err_Text_String();
  Blk_Close_Files();
  Clear();
  Blk_Open_Files(base_, true, kShareUpdate);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index not available for your exclusive use")) << Err_Text_String();
  EXPECT_TRUE(Contains(Err_Text_String(), "   (A 032 34)")) << Err_Text_String();
  Blk_Close_Files();
  // A reader of a shared index waits a moment at the open; the first read then fails.
  Clear();
  {
    plat::TestClock clock;
    plat::ScopedClock use(&clock);
    Blk_Set_Shared(true);
    Blk_Open_Files(base_, false, kShareReaders);
    EXPECT_EQ(clock.slept_ms(), 2u * 18u);  // one wait per refused file
    EXPECT_TRUE(Contains(Err_Text_String(), "File read failure")) << Err_Text_String();
    Blk_Close_Files();
    Blk_Set_Shared(false);
  }
  child.Release();
  EXPECT_EQ(child.Wait(), 0);
}

// Block k holds {int32 k, int32 version, filler, int32 checksum of the rest}.
void FillChecked(uint8_t* p, int len, int32_t k, int32_t version) {
  StoreLe32(p, k);
  StoreLe32(p + 4, version);
  uint32_t sum = 0;
  for (int i = 8; i < len - 4; ++i) sum = sum * 31 + (p[i] = static_cast<uint8_t>(k * 7 + version + i));
  for (int i = 0; i < 8; ++i) sum = sum * 31 + p[i];
  StoreLe32(p + len - 4, static_cast<int32_t>(sum));
}

// The length test keeps the reads inside the block. Comparing the number catches a whole,
// well-formed block that belongs to another number, as a reader would get from a space reused
// under it.
bool Checked(const uint8_t* p, int len, int32_t k) {
  if (len < 12 || LoadLeI32(p) != k) return false;
  uint32_t sum = 0;
  for (int i = 8; i < len - 4; ++i) sum = sum * 31 + p[i];
  for (int i = 0; i < 8; ++i) sum = sum * 31 + p[i];
  return static_cast<uint32_t>(LoadLeI32(p + len - 4)) == sum;
}

TEST_F(SharedStoreTest, ReadersNeverSeeATornBlockWhileAnUpdateWritesThrough) {
  constexpr int kBlocks = 10000;
  MakeStore(0);
  Child child([&](Child& self) {
    YieldingClock clock;
    plat::ScopedClock use(&clock);
    Blk_Set_Shared(true);
    Blk_Open_Files(base_, true, kShareUpdate);
    self.Ready();
    std::mt19937 rng(3);
    for (int32_t i = 1; i <= kBlocks && !Err_Flag(); ++i) {
      // Gives 12 to 2011 bytes, within the block limit and never below the 12 that FillChecked
      // needs.
      const int16_t len = static_cast<int16_t>(12 + (i * 37) % 2000);
      int32_t n = 0;
      uint8_t* p = Blk_New_Block(len, n);
      if (!p) break;
      FillChecked(p, len, n, 0);
      Blk_Write_Through(n);
      // Now and then an older block changes size, moving and freeing space.
      if (i % 4 == 0) {
        const int32_t k = 1 + static_cast<int32_t>(rng() % i);
        const int16_t len2 = static_cast<int16_t>(12 + rng() % 2000);
        p = Blk_Write_Block(k, len2);
        if (!p) break;
        FillChecked(p, len2, k, i);
        Blk_Write_Through(k);
      }
      // Comes after the write-through, so that a reader who sees count a can count on blocks 1 to
      // a being in the files. No block is freed here, so numbers and count run alike.
      Blk_Bump_Tree_Change(1);  // written through: the count of complete blocks
    }
    const bool failed = Err_Flag();
    Blk_Close_Files();
    return failed || Err_Flag() ? 3 : 0;
  });
  ASSERT_TRUE(child.AwaitReady());

  YieldingClock clock;
  plat::ScopedClock use(&clock);
  Blk_Set_Shared(true);
  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  std::mt19937 rng(11);
  int verified = 0, busy = 0;
  std::string torn;
  auto check = [&](int32_t k) {
    int16_t len = 0;
    const uint8_t* p = Blk_Read_Block(k, len);
    if (!p) {
      if (Blk_Index_Busy()) {
        ++busy;
        // The busy flag stays set until cleared; left on, it would make a later real error count
        // as a mere wait.
        Blk_Set_Index_Busy(false);
        Clear();
        return;
      }
      if (torn.empty()) torn = "block " + std::to_string(k) + ": " + Err_Text_String();
      Clear();
      return;
    }
    if (!Checked(p, len, k)) {
      if (torn.empty()) torn = "torn block " + std::to_string(k);
    } else {
      ++verified;
    }
  };
  bool done = false;
  while (!done) {
    // Asked before the reads, so one more round of checks can follow after the updater has ended.
    done = child.Exited();
    // Two equal reads are needed before the count is used, as the updater may be writing it. A
    // count of 0 means there is no block yet and would also make the modulo below divide by zero.
    const int32_t a = Blk_Get_Tree_Change(1), b = Blk_Get_Tree_Change(1);
    if (a != b || a <= 0) continue;
    Blk_Flush_All();  // read from the files, not the cache
    for (int j = 0; j < 20; ++j) check(1 + static_cast<int32_t>(rng() % a));
    // The newest block is the one most likely to have been written a moment ago.
    check(a);
  }
  EXPECT_EQ(child.exit_code(), 0);
  Blk_Flush_All();
  ASSERT_EQ(Blk_Get_Tree_Change(1), kBlocks);
  // The updater is gone, so each block must now read back whole; the checks made during the update
  // come on top, hence at least kBlocks.
  for (int32_t k = 1; k <= kBlocks; ++k) check(k);
  EXPECT_EQ(torn, "");
  EXPECT_GE(verified, kBlocks);
  RecordProperty("busy", busy);
}

}  // namespace
}  // namespace kelm
