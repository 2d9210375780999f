// The reader state of the current document: every field that format readers,
// the line layer and the byte source keep for one open document. It is a plain
// copyable record (the document slots save and restore it as one block), so
// its resource members are non-owning handles whose lifetime the open and
// close of the dispatcher manage.
#pragma once

#include <cstdint>

#include "engine/core/config/format_registry.h"
#include "engine/core/engine_settings.h"
#include "engine/core/strings/short_string.h"
#include "engine/core/files/storage.h"

namespace kelm {

namespace plat {
class File;
}

// One-byte codes that a reader leaves in CurrentChar.
using TReaderCode = uint8_t;
constexpr TReaderCode kRcNothing = 0;
constexpr TReaderCode kRcFiller = 1;
constexpr TReaderCode kRcNormal = 2;
constexpr TReaderCode kRcBold = 3;
constexpr TReaderCode kRcItalic = 4;
constexpr TReaderCode kRcUnderline = 5;
constexpr TReaderCode kRcHitStart = 6;  // display lines only
constexpr TReaderCode kRcAttr7 = 7;
constexpr TReaderCode kRcIndent = 8;
constexpr TReaderCode kRcTab = 9;
constexpr TReaderCode kRcPage = 12;
constexpr TReaderCode kRcLineEnd = 13;
constexpr TReaderCode kRcParaEnd = 14;
constexpr TReaderCode kRcEnd = 26;

constexpr int kFormatCodes = 68;  // 0..67, the codes detection knows
constexpr TDocumentFormat kFmtText = 2;
constexpr TDocumentFormat kFmtSource = 8;
constexpr TDocumentFormat kFmtRtf = 20;
constexpr TDocumentFormat kFmtWinWord = 25;
constexpr TDocumentFormat kFmtTranscript = 39;
constexpr TDocumentFormat kFmtSgml = 40;
constexpr TDocumentFormat kFmtHtml = 49;
constexpr TDocumentFormat kFmtWysiwyg = 41;  // shown and read through the outside viewer
constexpr TDocumentFormat kFmtHtmlRaw = 50;
constexpr TDocumentFormat kFmtCannotOpen = 67;

// Open options (the 16-bit rule option word).
constexpr uint16_t kOptVentura = 0x0001;
constexpr uint16_t kOptIdent = 0x0002;
constexpr uint16_t kOptFullRec = 0x0004;
constexpr uint16_t kOptHardSpaced = 0x0008;
constexpr uint16_t kOptDoubleSpaced = 0x0010;
constexpr uint16_t kOptWysiwyg = 0x0020;
constexpr uint16_t kOptWideLines = 0x0040;
constexpr uint16_t kOptOem = 0x0080;
constexpr uint16_t kOptHtml = 0x0100;

// A parameterless reader: leaves one TReaderCode in CurrentChar.
using TReaderProc = void (*)();

constexpr int kBlockBytes = 1024;

// The growable text image of a converted document. The bytes belong to the
// image (malloc'd, freed by MemImage_Clear); copies of the descriptor share them.
struct TMemoryImageOfDocument {
  uint8_t* bytes = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;
  bool valid = false;
};

// The reader's documented cells keep their names (CurrentChar, AbsolutePosition,
// DocumentPath...); the fields of our own are snake_case.
struct ReaderState {
  // Current document.
  TReaderCode CurrentChar = 0;
  TDocumentFormat Format = 0;
  uint16_t Options = 0;
  TReaderProc ReaderProc = nullptr;
  int32_t AbsolutePosition = 0;
  int32_t SecondaryPosition = 0;
  int32_t ExtraPosition = 0;
  uint16_t ParagraphNumber = 1;
  uint16_t WordNumber = 0;
  int16_t PageNumber = 1;
  int32_t WordCount = 0;
  int32_t DocumentSize = 0;
  int16_t LineWidth = kDefaultDisplayLineWidth;  // also KELM_Multiplex code 3
  bool markup_filter = false;
  int16_t spacing = 1;
  int16_t spacing_counter = 0;
  uint8_t indent = 1;           // LM
  uint8_t attribute = 2;        // VID
  uint8_t hanging_indent = 1;   // WB
  bool word_wrap = false;
  bool paragraph_wrap = false;
  ShortString DocumentPath;
  int32_t DocumentTimeStamp = 0;
  // A part taken out of a message file: DocumentTimeStamp is the one the scan
  // queued it with (the message's date, else the file's), not its copy's.
  bool part_time_stamp = false;
  ShortString DocumentTitle;
  // The IDENT text of the rule the document was queued under (the record
  // settings of XML files); the caller sets it before the open.
  ShortString ident;
  bool document_open = false;
  bool keep_path = false;       // the caller placed DocumentPath already

  // Guards against readers that loop over corrupt data (see the line layer).
  // They count from the last seek: browsing re-reads a document from its
  // checkpoints any number of times, and WordCount keeps growing across them.
  bool aborted = false;
  int64_t codes_since_seek = 0;
  int32_t words_since_seek = 0;
  int32_t stalled_calls = 0;  // calls in a row that left the three positions alone
  int32_t stall_position[3] = {};

  // Byte source.
  plat::File* file = nullptr;   // opened by Doc_Open_File, closed by Doc_Close_Reader
  TStgStream ole_stream = nullptr;
  TStgStorage ole_storage = nullptr;
  TStgStorage ole_sub_storage = nullptr;
  // Input converted to the engine's code page at open (UTF-8 and declared
  // charsets): when set, blocks come from here instead of the file.
  uint8_t* converted = nullptr;  // malloc'd; freed at close
  int32_t converted_length = 0;
  int32_t converted_position = 0;
  uint8_t block[kBlockBytes] = {};
  uint16_t block_size = kBlockBytes;
  uint16_t block_count = kBlockBytes;
  uint16_t block_index = kBlockBytes + 1;
  bool end_flag = false;
  // Readers that walk blocks themselves: the numbers of the blocks the buffer
  // holds (-1 none), a data block from its start and an index block in its
  // second half.
  int32_t loaded_block = -1;
  int32_t loaded_index_block = -1;
  int32_t blocks_entered = 0;  // since the open or the last seek: a chain that loops ends

  // The memory image of the current document.
  TMemoryImageOfDocument image;

  // Per-document names of the dispatcher.
  bool temporary_copy = false;
  ShortString delete_at_close;
  ShortString external_converted;
  int16_t module_handle = -1;   // the outside module's handle of the document (formats 38, 51)
  bool rich_converted = false;
  TDocumentFormat original_format = 0;
};

// The reader state of the current document: the reader context's
// (reader_context.h).
ReaderState& Rdr();

}  // namespace kelm
