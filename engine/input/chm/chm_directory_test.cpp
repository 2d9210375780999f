/*
 * Builds small directories in memory and checks what the parser lists from them, both sound and
 * damaged. Entry encodes one object, Pmgl packs entries into a 256-byte chunk, and Directory puts
 * the chunks behind a header, so that a test can then overwrite single fields with Put32. Names
 * flattens the result into "path=length" strings for comparison.
 */
#include "engine/input/chm/chm_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm {
namespace {

constexpr uint32_t kChunk = 256;

// Overwrites four bytes in place, lowest byte first; the string must already reach at + 4.
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Builds the number from its last group backwards: 300 leaves 0x2C as the final byte, then 2 goes
// in front as 0x82. Zero still yields one byte.
std::string EncInt(uint64_t v) {
  std::string groups(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) groups.insert(groups.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return groups;
}

std::string Entry(const std::string& name, uint64_t length) {
  return EncInt(name.size()) + name + EncInt(0) + EncInt(0) + EncInt(length);
}

// A listing chunk of the entries, its free space at its end.
std::string Pmgl(const std::string& entries, int32_t prev, int32_t next) {
  std::string c(kChunk, '\0');
  c.replace(0, 4, "PMGL");
  // What the entries leave of the 236 bytes after the chunk's header; entries longer than that
  // would make the unsigned difference wrap.
  Put32(c, 4, kChunk - 20 - static_cast<uint32_t>(entries.size()));
  Put32(c, 12, static_cast<uint32_t>(prev));
  Put32(c, 16, static_cast<uint32_t>(next));
  c.replace(20, entries.size(), entries);
  return c;
}

// An ITSP header and its chunks; the first-chunk field names chunk 1, as a
// writer that sets it one chunk too far does.
std::string Directory(const std::vector<std::string>& chunks) {
  std::string d(0x54, '\0');
  d.replace(0, 4, "ITSP");
  Put32(d, 4, 1);
  Put32(d, 8, 0x54);
  Put32(d, 0x10, kChunk);
  Put32(d, 0x20, 1);
  for (const std::string& c : chunks) d += c;
  return d;
}

std::vector<std::string> Names(const std::vector<TChmObject>& objects) {
  std::vector<std::string> names;
  for (const TChmObject& o : objects) names.push_back(o.path + "=" + std::to_string(o.length));
  return names;
}

TEST(ChmDirectory, EveryListingChunkIsReadInFileOrder) {
  std::string index(kChunk, '\0');
  index.replace(0, 4, "PMGI");
  // The index chunk between the two listing chunks must add nothing and must not stop the walk.
  const std::string dir = Directory({Pmgl(Entry("/", 0) + Entry("/a.htm", 300), -1, 2), index,
                                     Pmgl(Entry("/b/c.htm", 70000) + Entry("::DataSpace/NameList", 60), 0, -1)});
  std::vector<TChmObject> objects;
  ASSERT_TRUE(Chm_List_Directory(dir, &objects));
  EXPECT_EQ(Names(objects),
            (std::vector<std::string>{"/=0", "/a.htm=300", "/b/c.htm=70000", "::DataSpace/NameList=60"}));
}

TEST(ChmDirectory, DamagedDirectoriesListWhatIsSound) {
  const std::string good = Entry("/a.htm", 3);
  std::string huge_free = Pmgl(good, -1, -1);
  // 256 free bytes exceed the 236 that can be free, so the chunk is dropped although its entry is
  // intact.
  Put32(huge_free, 4, kChunk);
  struct Row {
    const char* label;
    std::string dir;
    bool ok;
    size_t objects;
  } rows[] = {
      {"sound", Directory({Pmgl(good + good, -1, -1)}), true, 2},
      {"a name running past the entries", Directory({Pmgl(good + EncInt(200) + "/x", -1, -1)}), true, 1},
      {"an empty name", Directory({Pmgl(good + EncInt(0), -1, -1)}), true, 1},
      {"a number of eleven groups", Directory({Pmgl(good + std::string(11, '\x81'), -1, -1)}), true, 1},
      {"free space beyond the chunk", Directory({huge_free}), true, 0},
      {"a chunk cut short", Directory({Pmgl(good, -1, -1)}).substr(0, 0x54 + 100), true, 0},
      {"no ITSP", "ITSX" + Directory({Pmgl(good, -1, -1)}).substr(4), false, 0},
      {"too short", Directory({}).substr(0, 0x40), false, 0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A leftover object shows that the list is emptied on each call, also when the header is
    // refused.
    std::vector<TChmObject> objects{{"stale", 1}};
    EXPECT_EQ(Chm_List_Directory(row.dir, &objects), row.ok);
    EXPECT_EQ(objects.size(), row.objects);
  }
  std::string no_chunks = Directory({Pmgl(good, -1, -1)});
  // The chunk length becomes zero, which must be refused and not loop.
  Put32(no_chunks, 0x10, 0);
  std::vector<TChmObject> objects;
  EXPECT_FALSE(Chm_List_Directory(no_chunks, &objects));
  // The chunk length is restored first, so that the header length past the end is the only reason
  // for refusal.
  Put32(no_chunks, 0x10, kChunk);
  Put32(no_chunks, 8, 0x7FFFFFFF);
  EXPECT_FALSE(Chm_List_Directory(no_chunks, &objects));
}

TEST(ChmDirectory, TheHeaderPlacesTheDirectory) {
  std::string header(kChmHeaderLength, '\0');
  header.replace(0, 4, "ITSF");
  Put32(header, 0x48, 0x78);
  Put32(header, 0x50, 0x1234);
  uint64_t offset = 0, length = 0;
  ASSERT_TRUE(Chm_Directory_Place(header, &offset, &length));
  EXPECT_EQ(offset, 0x78u);
  EXPECT_EQ(length, 0x1234u);
  // One byte short of the 0x58 needed to hold the directory's length field.
  EXPECT_FALSE(Chm_Directory_Place(header.substr(0, 0x57), &offset, &length));
  EXPECT_FALSE(Chm_Directory_Place("ITSX" + header.substr(4), &offset, &length));
}

}  // namespace
}  // namespace kelm
