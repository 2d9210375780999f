/*
 * Tests the compound-file reader through its public interface, mainly on files whose stream
 * contents can be computed from the stream's path and size. A Python script writes these files and
 * a manifest into a temporary directory, and the tests that need them skip when that fails. The
 * helpers parse the manifest, walk down the storages and read streams in pieces, so that a test
 * can compare the bytes read with Pattern. Damaged and shortened files go through the same open,
 * list and read calls, where the returned Status matters as much as the bytes. The last group
 * compares the reader with an independent one, also on files that the script did not write.
 */
#include "platform/ole/compound_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/compound_streams.h"
#include "tests/support/olefile_dump.h"
#include "tests/support/test_env.h"

namespace kelm::plat::ole {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtureDir = fs::path(kelm::test::SourcePath("tests/fixtures/ole"));
// An absolute path, because access() does not search PATH; the same string then starts the
// command.
constexpr const char* kPython = "/usr/bin/python3";

// The bytes make_cfb.py writes into the stream at `path`.
std::string Pattern(const std::string& path, size_t size) {
  // The seed is the sum of the path's bytes, so streams with different sums differ from their
  // first byte on. This has to stay in step with the formula in make_cfb.py.
  unsigned seed = 0;
  for (unsigned char c : path) seed += c;
  std::string out(size, '\0');
  // i * 31 alone repeats every 256 bytes and would make all 512-byte sectors of a stream alike.
  // Adding i >> 9 shifts each block by one, so a reader that swaps neighbouring sectors is caught.
  // For path "A" the seed is 65: byte 0 is 65 and byte 512 is 66.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + (i >> 9) + seed) & 0xFF);
  return out;
}

// True only for exit status 0, so a shell that cannot start the program counts as a failure too.
bool RunQuiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The files of make_cfb.py, written once per test process.
const std::string& Generated() {
  // The static initialiser runs the script at the first call, and later calls return the same
  // directory. An empty string stands for both a missing interpreter and a script that failed.
  static const std::string dir = [] {
    std::string d = test::MakeTempDir("cfb");
    if (access(kPython, X_OK) != 0 || !RunQuiet(std::string(kPython) + " " + (kFixtureDir / "make_cfb.py").string() + " " + d))
      return std::string();
    return d;
  }();
  return dir;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, and from inside a helper
// it would leave only that helper while the test went on.
#define REQUIRE_GENERATED()                                      \
  if (Generated().empty()) GTEST_SKIP() << "no /usr/bin/python3"

struct ManifestRow {
  std::string file, path;
  // Storages keep size 0, which is also what Element::size holds for them, so the list test can
  // compare sizes without regard to kind.
  bool storage;
  size_t size;
};

// Each manifest line has three tab-separated fields: file, path within the file, and either a
// decimal size or the word "storage". Any other text in the third field makes std::stoul throw.
// The rows keep the order of the lines, which the list test relies on.
std::vector<ManifestRow> Manifest() {
  std::vector<ManifestRow> rows;
  std::ifstream in(Generated() + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    ManifestRow r;
    std::string size;
    std::getline(ls, r.file, '\t');
    std::getline(ls, r.path, '\t');
    std::getline(ls, size);
    r.storage = size == "storage";
    r.size = r.storage ? 0 : std::stoul(size);
    rows.push_back(r);
  }
  return rows;
}

// "Folder/note" gives {"Folder", "note"}. An empty path gives one empty part, not an empty list,
// so callers must treat the root separately.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') parts.push_back(cur), cur.clear();
    else cur += c;
  }
  parts.push_back(cur);
  return parts;
}

// Opens the first n parts one below the other, starting at st. With n = parts.size() - 1 the
// result is the parent of the last part, and with n = 0 it is st itself. *out is written only on
// success.
Status Descend(Storage st, const std::vector<std::string>& parts, size_t n, Storage* out) {
  for (size_t i = 0; i < n; ++i) {
    Storage next;
    if (Status s = st.OpenStorage(parts[i], &next); s != Status::kOk) return s;
    st = next;
  }
  *out = st;
  return Status::kOk;
}

// Reads from the current position to the end or to the first error. The default piece of 777 bytes
// is no multiple of 64, 512 or 4096, so reads start and end inside sectors: the first covers bytes
// 0 to 776 and crosses a boundary at 512. After a clean end got is 0 and the last append adds
// nothing.
std::string ReadAll(Stream& s, size_t piece = 777, Status* status = nullptr) {
  std::string out;
  std::string buf(piece, '\0');
  size_t got = 0;
  Status st;
  while ((st = s.Read(buf.data(), buf.size(), &got)) == Status::kOk && got > 0) out.append(buf, 0, got);
  out.append(buf, 0, got);  // what came before a failure
  if (status) *status = st;
  return out;
}

std::string FileBytes(const std::string& path) { return test::ReadFile(path); }

TEST(CompoundFile, EveryStreamReadsByteExactFromFileAndMemory) {
  REQUIRE_GENERATED();
  const auto rows = Manifest();
  // Without a lower bound, an empty manifest would let the loop pass without checking anything.
  ASSERT_GT(rows.size(), 50u);
  // Index 0 holds the roots opened from files, index 1 those opened from memory. Each file is
  // opened once per source, and its root then serves all its rows.
  std::map<std::string, Storage> roots[2];
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file + ": " + r.path);
    for (int from_memory = 0; from_memory < 2; ++from_memory) {
      Storage& root = roots[from_memory][r.file];
      if (!root.valid()) {
        const std::string path = Generated() + "/" + r.file;
        // These bytes are gone when the block ends, while the root from OpenMemory is used for
        // later rows, so the test also depends on the reader having its own copy.
        const std::string bytes = FileBytes(path);
        ASSERT_EQ(from_memory ? Storage::OpenMemory(bytes.data(), bytes.size(), &root) : Storage::OpenFile(path, &root),
                  Status::kOk);
      }
      const auto parts = Split(r.path);
      Storage parent;
      ASSERT_EQ(Descend(root, parts, parts.size() - 1, &parent), Status::kOk);
      if (r.storage) {
        Storage sub;
        EXPECT_EQ(parent.OpenStorage(parts.back(), &sub), Status::kOk);
        EXPECT_EQ(sub.Stat().type, ElementType::kStorage);
        continue;
      }
      Stream s;
      ASSERT_EQ(parent.OpenStream(parts.back(), &s), Status::kOk);
      EXPECT_EQ(s.size(), r.size);
      EXPECT_EQ(s.Stat().name, parts.back());
      EXPECT_EQ(ReadAll(s), Pattern(r.path, r.size));
    }
  }
}

TEST(CompoundFile, ListGivesTheChildrenInTreeOrderWithTheirKinds) {
  REQUIRE_GENERATED();
  // make_cfb.py writes each storage's children sorted as OLE orders them, and the
  // manifest lists them in that order.
  std::map<std::string, std::vector<std::string>> expected;
  // Both maps use the key "file|parent path", with nothing after the bar for the root. This one
  // finds a row by name, the other keeps the order of names.
  std::map<std::string, std::map<std::string, ManifestRow>> rows;
  for (const auto& r : Manifest()) {
    const auto slash = r.path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : r.path.substr(0, slash);
    const std::string name = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    expected[r.file + "|" + parent].push_back(name);
    rows[r.file + "|" + parent][name] = r;
  }
  for (const auto& [key, names] : expected) {
    SCOPED_TRACE(key);
    const std::string file = key.substr(0, key.find('|'));
    const std::string parent = key.substr(key.find('|') + 1);
    Storage root, st;
    ASSERT_EQ(Storage::OpenFile(Generated() + "/" + file, &root), Status::kOk);
    // Split("") would give one empty name, and Descend would then look for a child with that name
    // instead of staying at the root.
    const auto parts = parent.empty() ? std::vector<std::string>{} : Split(parent);
    ASSERT_EQ(Descend(root, parts, parts.size(), &st), Status::kOk);
    std::vector<std::string> got;
    for (const Element& e : st.List()) {
      got.push_back(e.name);
      const ManifestRow& r = rows[key][e.name];
      EXPECT_EQ(e.type, r.storage ? ElementType::kStorage : ElementType::kStream) << e.name;
      EXPECT_EQ(e.size, r.size) << e.name;
      EXPECT_EQ(Utf16ToUtf8(e.wide_name), e.name);
      // The writer dates storages only.
      EXPECT_EQ(e.modified != 0, r.storage) << e.name;
    }
    EXPECT_EQ(got, names);
  }
}

TEST(CompoundFile, SeeksIntoLargeAndFragmentedStreams) {
  REQUIRE_GENERATED();
  struct Case {
    const char* file;
    const char* stream;
    int64_t offset;
    Stream::Origin origin;
    uint64_t want_pos;
    size_t count;
  };
  // Offsets lie next to sector boundaries or deep in a chain: 4090 leaves 6 bytes of a 4096-byte
  // sector, 511 leaves the last byte of a 512-byte one, and 100 falls 36 bytes into the second
  // 64-byte mini sector. The kCurrent case counts from 0, as the stream has just been opened.
  const Case cases[] = {
      {"v4_basic.cfb", "big", 5000, Stream::kSet, 5000, 100},
      {"v4_basic.cfb", "big", 4090, Stream::kSet, 4090, 9000},
      {"v3_basic.cfb", "big", 5000, Stream::kSet, 5000, 5000},
      {"v3_basic.cfb", "big", -10, Stream::kEnd, 9990, 10},
      {"v3_difat.cfb", "A", 40001, Stream::kSet, 40001, 29999},  // interleaved sectors
      {"v3_difat.cfb", "B", 511, Stream::kSet, 511, 2000},
      {"v3_difat.cfb", "m39", 100, Stream::kSet, 100, 1344},     // mini-stream
      {"v3_basic.cfb", "small", 50, Stream::kCurrent, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.stream + " " + std::to_string(c.offset));
    Storage root;
    Stream s;
    ASSERT_EQ(Storage::OpenFile(Generated() + "/" + c.file, &root), Status::kOk);
    ASSERT_EQ(root.OpenStream(std::string(c.stream), &s), Status::kOk);
    uint64_t pos = 0;
    ASSERT_EQ(s.Seek(c.offset, c.origin, &pos), Status::kOk);
    EXPECT_EQ(pos, c.want_pos);
    std::string buf(c.count, '\0');
    size_t got = 0;
    ASSERT_EQ(s.Read(buf.data(), buf.size(), &got), Status::kOk);
    // want_pos must not exceed the stream's size, or substr throws.
    const std::string rest = Pattern(c.stream, s.size()).substr(c.want_pos);
    ASSERT_EQ(got, std::min(c.count, rest.size()));  // a read stops at the end
    EXPECT_EQ(buf.substr(0, got), rest.substr(0, got));
    EXPECT_EQ(s.position(), c.want_pos + got);
  }
}

TEST(CompoundFile, SeekRulesAtTheEdges) {
  REQUIRE_GENERATED();
  Storage root;
  Stream s;
  ASSERT_EQ(Storage::OpenFile(Generated() + "/v3_basic.cfb", &root), Status::kOk);
  ASSERT_EQ(root.OpenStream(std::string("big"), &s), Status::kOk);
  uint64_t pos = 0;
  ASSERT_EQ(s.Seek(300, Stream::kSet, &pos), Status::kOk);
  // 300 - 301 is -1, one byte before the start.
  EXPECT_EQ(s.Seek(-301, Stream::kCurrent, &pos), Status::kInvalidArgument);
  EXPECT_EQ(s.position(), 300u);  // unchanged by the refused seek
  ASSERT_EQ(s.Seek(50, Stream::kEnd, &pos), Status::kOk);
  EXPECT_EQ(pos, 10050u);
  char c;
  // Preset to a value other than 0, so the check below shows that Read sets it even when there is
  // nothing to read.
  size_t got = 7;
  EXPECT_EQ(s.Read(&c, 1, &got), Status::kOk);
  EXPECT_EQ(got, 0u);
  Stream nil;
  EXPECT_EQ(nil.Read(&c, 1, &got), Status::kInvalidArgument);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(nil.Seek(0, Stream::kSet), Status::kInvalidArgument);
}

TEST(CompoundFile, NamesMatchWithoutRegardToCaseAndKind) {
  REQUIRE_GENERATED();
  Storage root, sub;
  Stream s;
  ASSERT_EQ(Storage::OpenFile(Generated() + "/v3_basic.cfb", &root), Status::kOk);
  EXPECT_EQ(root.OpenStream(std::string("SMALL"), &s), Status::kOk);
  // The comparison goes unit by unit between names of equal length, so ß has to be written as ß;
  // "SS" would make the name one unit longer.
  EXPECT_EQ(root.OpenStream(std::string("GR\u00d6\u00dfE"), &s), Status::kOk);  // Ö folds to ö
  EXPECT_EQ(s.size(), 50u);
  // The name starts with the control character 5. The escape ends there because "s" is not a
  // hexadecimal digit.
  EXPECT_EQ(root.OpenStream(u"\x05summaryinformation", &s), Status::kOk);
  EXPECT_EQ(root.OpenStorage(std::string("sUB"), &sub), Status::kOk);
  EXPECT_EQ(sub.OpenStream(std::string("Inner"), &s), Status::kOk);
  EXPECT_EQ(s.size(), 3000u);
  // Kinds are not mixed up, and a storage does not see its grandchildren.
  EXPECT_EQ(root.OpenStream(std::string("Sub"), &s), Status::kNotFound);
  // s still held the stream opened as "Inner" before this call, so a failed open has to clear the
  // output and not leave the old stream in place.
  EXPECT_FALSE(s.valid());
  EXPECT_EQ(root.OpenStorage(std::string("small"), &sub), Status::kNotFound);
  EXPECT_EQ(root.OpenStream(std::string("inner"), &s), Status::kNotFound);
  EXPECT_EQ(root.OpenStream(std::string("smal"), &s), Status::kNotFound);
  EXPECT_TRUE(NamesEqual(u"\u0101b\u03c9\u0436", u"\u0100B\u03a9\u0416"));
  EXPECT_FALSE(NamesEqual(u"ab", u"abc"));
}

// Opens the file and walks everything in it; the first failure.
Status OpenAndWalkAll(const std::string& path) {
  Storage root;
  if (Status st = Storage::OpenFile(path, &root); st != Status::kOk) return st;
  // Storages still to visit. The walk keeps no record of those already seen, so it ends only
  // because the reader refuses directory trees that loop.
  std::vector<Storage> todo{root};
  while (!todo.empty()) {
    Storage st = todo.back();
    todo.pop_back();
    for (const Element& e : st.List()) {
      if (e.type == ElementType::kStorage) {
        Storage sub;
        // Looked up by the stored UTF-16 name, since converting an invalid sequence to UTF-8 would
        // replace it and the name might no longer match.
        if (Status r = st.OpenStorage(e.wide_name, &sub); r != Status::kOk) return r;
        todo.push_back(sub);
        continue;
      }
      Stream s;
      if (Status r = st.OpenStream(e.wide_name, &s); r != Status::kOk) return r;
      // One byte more than the size, so the read asks past the end and must still return exactly
      // size() bytes.
      std::string buf(s.size() + 1, '\0');
      size_t got = 0;
      if (Status r = s.Read(buf.data(), buf.size(), &got); r != Status::kOk) return r;
      // A short read that claims success is reported as kInvalidArgument, a value that no row of
      // the damaged-file table expects, so it cannot pass for a proper error.
      if (got != s.size()) return Status::kInvalidArgument;
    }
  }
  return Status::kOk;
}

// The expected status may come from opening the file, opening an element or reading a stream; the
// walk returns whichever comes first. The table therefore fixes the kind of error, not the step
// that finds it.
TEST(CompoundFile, DamagedFilesGiveTheirErrorNeverACrashOrHang) {
  REQUIRE_GENERATED();
  const std::pair<const char*, Status> cases[] = {
      {"bad_truncated_half.cfb", Status::kTruncated},
      {"bad_truncated_header.cfb", Status::kNotCompoundFile},
      {"bad_truncated_last.cfb", Status::kTruncated},
      {"bad_fat_cycle.cfb", Status::kCycle},
      {"bad_fat_self.cfb", Status::kCycle},
      {"bad_fat_sector.cfb", Status::kBadSector},
      {"bad_fat_short.cfb", Status::kBadSector},
      {"bad_dir_cycle.cfb", Status::kCycle},
      {"bad_dir_self.cfb", Status::kCycle},
      {"bad_dir_range.cfb", Status::kBadDirectory},
      {"bad_dir_chain_cycle.cfb", Status::kCycle},
      {"bad_minifat_cycle.cfb", Status::kCycle},
      {"bad_mini_range.cfb", Status::kBadSector},
      {"bad_stream_size.cfb", Status::kTruncated},
      {"bad_root_size.cfb", Status::kTruncated},
      {"bad_header_fat_count.cfb", Status::kBadHeader},
      {"bad_header_version.cfb", Status::kBadHeader},
      {"bad_difat_truncated.cfb", Status::kTruncated},
      {"bad_difat_cycle.cfb", Status::kCycle},
      {"bad_v4_truncated.cfb", Status::kTruncated},
  };
  for (const auto& [file, want] : cases) {
    EXPECT_EQ(OpenAndWalkAll(Generated() + "/" + file), want) << file;
  }
  // Intact files must pass the same walk, otherwise a walk that fails on everything could go
  // unnoticed.
  for (const char* file : {"v3_basic.cfb", "v4_basic.cfb", "v3_difat.cfb"})
    EXPECT_EQ(OpenAndWalkAll(Generated() + "/" + file), Status::kOk) << file;
}

TEST(CompoundFile, EveryPrefixOfAFileIsHandled) {
  REQUIRE_GENERATED();
  // Cutting the file anywhere gives an error or, when only slack is cut, a file
  // whose streams still read in full; never a crash.
  const std::string bytes = FileBytes(Generated() + "/v3_basic.cfb");
  int opened = 0;
  // 97 is odd, so the cuts fall at changing offsets within the 512-byte sectors. The first six
  // lengths, 0 to 485, are too short even for the header.
  for (size_t n = 0; n < bytes.size(); n += 97) {
    Storage root;
    if (Storage::OpenMemory(bytes.data(), n, &root) != Status::kOk) continue;
    ++opened;
    Stream s;
    if (root.OpenStream(std::string("big"), &s) == Status::kOk) {
      Status st;
      std::string got = ReadAll(s, 777, &st);
      const std::string want = Pattern("big", 10000);
      // Whatever was read is right; a short read is an error, never silent.
      EXPECT_EQ(got, want.substr(0, got.size())) << n;
      // Holds in both directions: success means all 10000 bytes arrived, and all 10000 bytes mean
      // success.
      EXPECT_EQ(st == Status::kOk, got.size() == want.size()) << n;
    }
  }
  // At least one shortened file has to open, or the checks inside the loop would never run.
  EXPECT_GT(opened, 0);
}

TEST(CompoundFile, ProbeTellsCompoundFilesApart) {
  REQUIRE_GENERATED();
  const std::string dir = test::MakeTempDir("probe");
  // 600 bytes are more than the 512 of a header, so the file is refused for its signature and not
  // for its length.
  test::WriteFile(dir + "/text.txt", std::string(600, 'x'));
  EXPECT_EQ(ProbeFile(Generated() + "/v3_basic.cfb"), Status::kOk);
  EXPECT_EQ(ProbeFile(Generated() + "/v4_basic.cfb"), Status::kOk);
  EXPECT_EQ(ProbeFile(dir + "/text.txt"), Status::kNotCompoundFile);
  EXPECT_EQ(ProbeFile(dir + "/missing"), Status::kNotFound);
  EXPECT_EQ(ProbeFile(Generated() + "/bad_header_version.cfb"), Status::kBadHeader);
  Storage st;
  // A directory exists but cannot be read as a file, hence kIoError and not kNotFound.
  EXPECT_EQ(Storage::OpenFile(dir, &st), Status::kIoError);
  EXPECT_FALSE(st.valid());
}

TEST(CompoundFile, Utf16Conversions) {
  // The literal with \x9f is split before "e" because "e" is a hexadecimal digit and would
  // otherwise join the escape. The last row needs a surrogate pair in UTF-16 and four bytes in
  // UTF-8.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"Gr\u00f6\u00dfe", "Gr\xc3\xb6\xc3\x9f" "e"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [wide, utf8] : cases) {
    EXPECT_EQ(Utf16ToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToUtf16(utf8), wide);
  }
  EXPECT_EQ(Utf16ToUtf8(u"\xd800x"), "\xef\xbf\xbdx");  // lone surrogate
  // 0xFF can never start a sequence, and 0xC3 lacks its second byte at the end of the text; each
  // gives its own U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xff\xc3"), u"\ufffd\ufffd");
}

// ---- files from other writers, cross-checked with python3-olefile ----


void CrossCheck(const std::string& file, size_t min_streams) {
  SCOPED_TRACE(file);
  auto theirs = test::OlefileStreams(file);
  // Leaves only this function; the calling test carries on with its next statement.
  if (theirs.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  Storage root;
  ASSERT_EQ(Storage::OpenFile(file, &root), Status::kOk);
  auto ours = test::OurStreams(root);
  EXPECT_GE(ours.size(), min_streams);
  // Equal counts, together with finding each of their paths among ours below, rule out extra
  // streams on our side.
  ASSERT_EQ(ours.size(), theirs.size());
  for (const auto& [path, bytes] : theirs) {
    ASSERT_TRUE(ours.count(path)) << path;
    EXPECT_EQ(ours[path].size(), bytes.size()) << path;
    // Compared inside EXPECT_TRUE, so a mismatch prints the path and not the whole contents of
    // both streams.
    EXPECT_TRUE(ours[path] == bytes) << path;
  }
}

// The files come from make_cfb.py. Reading them with a second reader would reveal a
// misunderstanding of the format that the script and our reader share.
TEST(CompoundFileCrossCheck, OurWriterAgreesWithOlefile) {
  REQUIRE_GENERATED();
  CrossCheck(Generated() + "/v3_basic.cfb", 8);
  CrossCheck(Generated() + "/v4_basic.cfb", 8);
  CrossCheck(Generated() + "/v3_difat.cfb", 42);
}

TEST(CompoundFileCrossCheck, LibgsfFileAgreesWithOlefile) {
  if (access("/usr/bin/gsf", X_OK) != 0) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
  const std::string dir = test::MakeTempDir("gsf");
  test::WriteFile(dir + "/in/tiny", Pattern("tiny", 64));
  test::WriteFile(dir + "/in/large", Pattern("large", 70001));
  // 4095 and 4097 bytes lie on either side of the 4096-byte cutoff, so one belongs in the
  // mini-stream and the other in ordinary sectors.
  test::WriteFile(dir + "/in/Folder/note", Pattern("Folder/note", 4095));
  test::WriteFile(dir + "/in/Folder/page", Pattern("Folder/page", 4097));
  // Run from inside "in", so that the stored names carry no leading directory.
  ASSERT_TRUE(RunQuiet("cd " + dir + "/in && /usr/bin/gsf createole ../out.ole tiny large Folder"));
  Storage root;
  ASSERT_EQ(Storage::OpenFile(dir + "/out.ole", &root), Status::kOk);
  // Compared with the source files first, so the contents are checked even where CrossCheck skips
  // for want of olefile.
  auto ours = test::OurStreams(root);
  EXPECT_EQ(ours.size(), 4u);
  for (const char* p : {"tiny", "large", "Folder/note", "Folder/page"})
    EXPECT_TRUE(ours[p] == test::ReadFile(dir + "/in/" + p)) << p;
  CrossCheck(dir + "/out.ole", 4);
}

TEST(CompoundFileCrossCheck, WordDocumentMadeByAnOfficeSuite) {
  const std::string doc = (kFixtureDir / "letter.doc").string();
  CrossCheck(doc, 3);
  Storage root;
  Stream s;
  ASSERT_EQ(Storage::OpenFile(doc, &root), Status::kOk);
  ASSERT_EQ(root.OpenStream(std::string("WordDocument"), &s), Status::kOk);
  // A Word 97 file begins with its file information block's identifier.
  unsigned char fib[2] = {};
  size_t got = 0;
  ASSERT_EQ(s.Read(fib, 2, &got), Status::kOk);
  // The number is stored low byte first: 0xEC, then 0xA5.
  EXPECT_EQ(fib[0] | (fib[1] << 8), 0xA5EC);
}

}  // namespace
}  // namespace kelm::plat::ole
