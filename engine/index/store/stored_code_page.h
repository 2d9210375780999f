// The code page an index's text is in, read from its header on disk without
// opening the index. Header-only: the mail store, a library of its own that
// does not link the engine's index layer, writes its text in it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/code_pages/code_page_casing.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/language.h"
#include "engine/index/store/index_header.h"
#include "platform/fs/file.h"

namespace kelm {

// The header bytes that tell the code page.
constexpr size_t kStoredCodePageBytes = TIndexHeader::kCodePage + 2;

// The code page of the text of an index from the first kStoredCodePageBytes
// bytes of its header: the language's for a multi-byte language, else the
// header's (1252 for an index made before the header kept one); 0 when they
// are no index header.
inline int Index_Header_Code_Page(const uint8_t* b) {
  if (std::memcmp(b + TIndexHeader::kBanner, TIndexHeader::kBannerText, sizeof TIndexHeader::kBannerText - 1) != 0) return 0;
  const int lang = b[TIndexHeader::kLanguage];
  if (Lang_Is_Mbcs(lang) && lang >= kLangKorean && lang <= kLangJapanese) return Lang_Code_Page(lang);
  const int cp = static_cast<int16_t>(b[TIndexHeader::kCodePage] | (b[TIndexHeader::kCodePage + 1] << 8));
  return Cp_Is_Ansi_Code_Page(cp) ? cp : kCp1252;
}

// The same for the index whose files are in `files` (a folder with its
// "\\"), from its header on disk, without opening the index; 0 when no index
// header can be read there.
inline int Index_Stored_Code_Page(std::string_view files) {
  plat::File f;
  if (f.Open(std::string(files) + "KELM.IXB", plat::FileOptionsFromMode(0x40)) != 0) return 0;
  uint8_t b[kStoredCodePageBytes] = {};
  size_t done = 0;
  if (f.ReadAt(0, b, sizeof b, &done) != 0 || done != sizeof b) return 0;
  return Index_Header_Code_Page(b);
}

}  // namespace kelm
