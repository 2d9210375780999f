// Internal to the database module: its per-instance state. Not for other
// modules (they use engine/index/database/database.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/index/database/chain_link.h"
#include "engine/index/database/open_settings.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/input/doc_paths.h"

namespace kelm {

struct DatabaseState {
  ShortString folder;      // ends in "\" once an open began
  ShortString top_folder;  // the folder named to the open
  bool open = false;       // Open_Database's flag
  bool trees_open = false;
  TVtreeHandle tree1;
  TVtreeHandle tree2;
  TDbOpenSettings settings;
  std::array<TChainLink, kDbMaxLinks> links{};
  int16_t link_count = 0;
  int16_t current_link = 0;
  int16_t include_depth = 0;
  bool selecting_link = false;
  bool share_map_read = false;
  bool journal_begun = false;  // the open for update began (or joined) a journal
  bool diagnosing = false;     // Db_Open_For_Diagnosis: no size checks
  std::vector<TShareMapEntry> share_map;
  // The instance's classes of the letters that the open index stored
  // otherwise (-1: not replaced), given back at the close.
  std::array<int16_t, 256> replaced_classes = [] {
    std::array<int16_t, 256> a{};
    a.fill(-1);
    return a;
  }();
};

DatabaseState& DbState();

// Calls line(text) for every line of a text file (CR LF or LF; at most 255
// characters a line are kept) until it returns false. False when the file
// cannot be opened.
bool Db_For_Each_Line(std::string_view path, const std::function<bool(const ShortString&)>& line);

// The open-time subset of KELM.CFG (database_settings.cpp).
void Db_Read_Open_Settings(std::string_view cfg_path);
// A path as Db_Read_Includes completes it (drive of the database folder, top
// folder, trailing "\").
ShortString Db_Complete_Include_Path(std::string_view path);

}  // namespace kelm
