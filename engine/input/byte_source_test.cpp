/*
 * Checks the byte source against plain files of several sizes and a stream inside a compound file,
 * then the growable memory image and its own reader. The tests share the global reader state, so
 * each closes the document, or clears the image, that it set up there.
 */
#include "engine/input/byte_source.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/input/reader_registry.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "tests/support/cfb_writer.h"
#include "tests/support/input_fixture.h"

namespace kelm {
namespace {

using test::InputFixture;

// Bytes that differ between neighbouring blocks, so a repeated block shows.
std::string Pattern(size_t n) {
  std::string s;
  // Values run from 1 to 251. Byte 0 is 1 and byte 1,024 is 142, so the second block cannot pass
  // for the first.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(1 + (i * 7 + i / 1024) % 251);
  return s;
}

TEST(ByteSourceTest, FilesGiveTheirBytesThenTheEnd) {
  // The sizes lie around the block limit. 1,024 and 2,048 end on a full block, where only another
  // read shows the end.
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{2048},
                   size_t{5000}}) {
    SCOPED_TRACE(n);
    const std::string bytes = Pattern(n);
    ASSERT_EQ(Doc_Open_File(InputFixture("f.bin", bytes)), 0);
    ReaderState& r = Rdr();
    r.AbsolutePosition = 0;
    std::string got;
    // The pattern itself contains 26, so the loop relies on end_flag. The size bound stops it
    // after n + 1 bytes if the end never comes.
    for (Rdr_Next_Byte(); !r.end_flag && got.size() <= n; Rdr_Next_Byte()) got += static_cast<char>(r.CurrentChar);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(r.AbsolutePosition, static_cast<int32_t>(n));
    for (int i = 0; i < 3; ++i) {
      Rdr_Next_Byte();
      EXPECT_EQ(r.CurrentChar, 26);
    }
    Doc_Close_Reader();
  }
}

TEST(ByteSourceTest, WordsAndLongsAreLittleEndian) {
  ASSERT_EQ(Doc_Open_File(InputFixture("w.bin", "\x34\x12\x78\x56\x34\x12")), 0);
  EXPECT_EQ(Rdr_Next_Word(), 0x1234);
  EXPECT_EQ(Rdr_Next_Long(), 0x12345678u);
  Doc_Close_Reader();
}

TEST(ByteSourceTest, ACompoundFileIsReadFromItsStream) {
  // A Word file opened as Word reads the WordDocument stream, not the file.
  Doc_Register_Reader(25, {test::Raw_Codes_Reader});
  const std::string stream = "stream text " + std::string(300, 'w');
  const ShortString path = InputFixture("s.doc", test::MakeCompoundFile({{"WordDocument", stream}, {"Other", "x"}}));
  ASSERT_TRUE(test::OpenForTest(path, 25, 0));
  std::string got;
  for (int c : test::ReadCodes()) got += static_cast<char>(c);
  // The collected codes include the closing 26, hence the extra \x1a.
  EXPECT_EQ(got, stream + "\x1a");
  Line_Close_Document();
  // Puts an empty entry in place of the raw reader so that it does not stay registered for later
  // tests.
  Doc_Register_Reader(25, {});
}

TEST(MemoryImageTest, GrowthHeadTextAndReader) {
  TMemoryImageOfDocument im;
  MemImage_Init(im);
  // One byte more than 4,096 forces a second growth step, to 8,192.
  for (int i = 0; i < 4097; ++i) MemImage_Push_Byte(im, 'a');
  EXPECT_EQ(im.capacity, 8192);
  EXPECT_EQ(MemImage_Length(im), 4097);
  EXPECT_TRUE(MemImage_Head_Text(im).empty());  // not valid yet
  MemImage_Set_Valid(im);
  EXPECT_EQ(MemImage_Head_Text(im).size(), 255u);
  MemImage_Reset(im);
  EXPECT_EQ(MemImage_Length(im), 0);
  EXPECT_EQ(im.capacity, 8192);  // kept for reuse
  MemImage_Append_String(im, std::string(10000, 'b'));
  EXPECT_EQ(im.capacity, 18192);  // grows by the larger of 4,096 and the text
  MemImage_Clear(im);
  EXPECT_EQ(im.bytes, nullptr);
  EXPECT_FALSE(im.valid);

  ReaderState& r = Rdr();
  MemImage_Init(r.image);
  MemImage_Reset(r.image);
  MemImage_Append_Short(r.image, ShortString("abc"));
  MemImage_Set_Valid(r.image);
  r.AbsolutePosition = 0;
  std::string got;
  // Three calls return the text and three more go past its end, where 26 must repeat.
  for (int i = 0; i < 6; ++i) {
    MemImage_Next_Char();
    got += static_cast<char>(r.CurrentChar);
  }
  EXPECT_EQ(got, "abc\x1a\x1a\x1a");
  // A negative position must also read as the end, not as memory before the image.
  r.AbsolutePosition = -5;
  MemImage_Next_Char();
  EXPECT_EQ(r.CurrentChar, 26);
  MemImage_Clear(r.image);
}

}  // namespace
}  // namespace kelm
