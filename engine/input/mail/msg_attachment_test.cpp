/*
 * Builds a message file with three attachments, opens them through the line layer by their
 * displayed paths, and compares the open result, the codes read and the number of temporary files
 * before and after. Codes drives one open, read and close, and TempFiles shows whether a copy
 * stayed behind. The other tests call the module directly: the pre-open step on a mail-file part,
 * and the builders of stream names and extensions.
 */
#include "engine/input/mail/msg_attachment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/error.h"
#include "engine/core/files/temp_files.h"
#include "platform/fs/drive_map.h"
#include "tests/support/input_fixture.h"
#include "tests/support/msg_writer.h"
#include "tests/support/zip_writer.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

size_t TempFiles() {
  // A folder that does not exist yet counts as 0.
  const std::string dir = Temp_Private_Folder_Native();
  size_t n = 0;
  if (!dir.empty() && fs::exists(dir))
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

std::string Codes(const ShortString& path, int format, int16_t* result) {
  Rdr().Format = static_cast<TDocumentFormat>(format);
  Rdr().Options = 0;
  *result = Line_Open_Document(path);
  std::string text;
  if (*result == 0)
    for (int c : test::ReadCodes()) text += static_cast<char>(c);
  // Runs after a failed open too; the close deletes the copy, so the caller can count files right
  // afterwards.
  Line_Close_Document();
  return text;
}

TEST(MsgAttachmentTest, AnAttachmentOpensFromItsCopyAsItsOwnType) {
  Err_Set_Flag(false);  // a test before may leave it set; extractions stop on it
  test::ZipWriter archive;
  archive.Add({"INNER.TXT", "zipped words\r\n"});
  archive.Add({"X[1].TXT", "bracketed words\r\n"});
  const std::string zip = archive.Build();
  // The attachments take storage numbers 0 to 2 in this order; the last is built without a data
  // stream.
  const ShortString msg = test::InputFixture(
      "note.msg", test::MakeMsgFile({{"001A001E", "IPM.Note"}},
                                    "__substg1.0_",
                                    {{"A.TXT", "", "attached words\r\n"},
                                     {"PACK.ZIP", "", zip},
                                     {"GONE.TXT", "", "", false}}));
  const std::string storage0 = "   [" + test::MsgStorageName(0) + "]";
  const size_t before = TempFiles();
  struct Row {
    const char* label;
    // The storage name in brackets picks the attachment, not the name before it: the row (a./../x)
    // with storage 0 still reads the text of A.TXT.
    std::string suffix;
    int format;
    int16_t result;
    // A CR LF pair arrives as the single code 13, and the closing 26 is kept in the text.
    std::string text;
  } rows[] = {
      {"text attachment", " (A.TXT)" + storage0, 2, 0, "attached words\x0d\x1a"},
      {"detected from its copy", " (A.TXT)" + storage0, 33, 0, "attached words\x0d\x1a"},
      {"a member of an attached archive",
       " (PACK.ZIP)   [" + test::MsgStorageName(1) + "] (INNER.TXT)", 2, 0, "zipped words\x0d\x1a"},
      {"a member whose name holds brackets",
       " (PACK.ZIP)   [" + test::MsgStorageName(1) + "] (X[1].TXT)", 2, 0, "bracketed words\x0d\x1a"},
      {"no data stream", " (GONE.TXT)   [" + test::MsgStorageName(2) + "]", 2, 1, ""},
      {"no such storage", " (A.TXT)   [__attach_version1.0_#00000009]", 2, 1, ""},
      {"a name from outside never leaves the temporary folder", " (a./../x)" + storage0, 2, 0, "attached words\x0d\x1a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int16_t result = -1;
    const std::string text = Codes(ShortString(msg.str() + row.suffix), row.format, &result);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(test::ShowBytes(text), test::ShowBytes(row.text));
    EXPECT_EQ(TempFiles(), before) << "the copy is gone after the close";
  }
  int16_t result = -1;
  Codes(ShortString("C:\\no\\such.msg (A.TXT)" + storage0), 2, &result);
  EXPECT_EQ(result, 1);
}

TEST(MsgAttachmentTest, AMailFilePartNamedLikeAMessageIsLeftToTheMailFile) {
  // The step must answer true without touching the path or naming a file to delete, or the
  // mail-file step would get a changed path.
  ShortString path("C:\\mail\\papers.eml (note.msg)   [2]");
  const ShortString before = path;
  EXPECT_TRUE(Msg_Attachment_Pre_Open_Step(path));
  EXPECT_EQ(path.str(), before.str());
  EXPECT_TRUE(Rdr().delete_at_close.empty());
}

TEST(MsgAttachmentTest, StreamNamesAndExtensions) {
  EXPECT_EQ(Msg_Attachment_Stream_Name("__attach_version1.0_#00000003", "37010102").str(), "__substg1.0_37010102");
  // Five characters reach no version part, so the name keeps only the prefix, "_" and the tag.
  EXPECT_EQ(Msg_Attachment_Stream_Name("short", "3704001E").str(), "__substg_3704001E");
  EXPECT_EQ(Msg_Attachment_Extension("report.final.DOC").str(), ".DOC");
  EXPECT_EQ(Msg_Attachment_Extension("a./../x").str(), "");
  // The extension stops at the first character that is no letter or digit, here the colon.
  EXPECT_EQ(Msg_Attachment_Extension("x.t:xt").str(), ".t");
  EXPECT_EQ(Msg_Attachment_Extension("noext").str(), "");
}

}  // namespace
}  // namespace kelm
