#include "engine/instance/doc_text_file.h"

#include <cstddef>

#include "engine/core/config/index_config.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/format_detect.h"
#include "engine/input/line_layer.h"
#include "engine/instance/instances.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

constexpr size_t kWriteBuffer = 4096;
constexpr int kLastFormat = 67;

// The codes of the open document into the file, from the current one to the
// end code.
bool Write_Codes(plat::File& file) {
  char buffer[kWriteBuffer];
  size_t used = 0;
  auto flush = [&] {
    size_t done = 0;
    const bool ok = used == 0 || (file.Write(buffer, used, &done) == 0 && done == used);
    used = 0;
    return ok;
  };
  for (;;) {
    const TReaderCode c = Rdr().CurrentChar;
    if (c == kRcEnd) break;
    if (c != 0) {
      buffer[used++] = static_cast<char>(c);
      if (used == kWriteBuffer && !flush()) return false;
    }
    Line_Next_Char();
  }
  return flush();
}

ShortString Convert(const ShortString& path, TDocumentFormat format) {
  ReaderState& r = Rdr();
  r.Format = format;
  Fmt_Enable_All();
  for (int i = 2; i <= kLastFormat; ++i) Cfg().formats.set(static_cast<size_t>(i));
  r.Options = format == kFmtHtmlRaw ? kOptWideLines : 0;

  struct Closer {
    ~Closer() { Line_Close_Document(); }
  } closer;
  if (Line_Open_Document(path) != 0) return {};

  // The file is made new and private (Path_Temp_File_Name creates it
  // exclusively, mode 0600); it is removed again unless it is handed out.
  TempFileGuard temp(Path_Temp_File_Name());
  if (temp.name().empty()) return {};
  plat::File file;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.create = plat::FileCreate::kTruncateExisting;
  o.no_follow = true;
  if (file.Open(temp.name().view(), o) != 0) return {};
  const bool written = Write_Codes(file);
  if (file.Close() != 0 || !written) return {};
  const ShortString name = temp.name();
  temp.Release();
  return name;
}

}  // namespace

ShortString Doc_Convert_To_Text_File(const ShortString& path, TDocumentFormat format) {
  ShortString name;
  Inst_Run_Scratch([&] { name = Convert(path, format); });
  return name;
}

}  // namespace kelm
