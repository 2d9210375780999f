/*
 * Boils a sentence down to a short query in two passes. The first turns tokens into index keys and
 * drops those that are common in each link; the second stems the survivors, skips repeated stems
 * and keeps words whose stem has synonyms or begins an indexed key. The joined text gets the
 * marker byte, and a copy stays in the instance state.
 */
#include "engine/retrieval/query/hyper_strings.h"

#include <set>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/input/line_layer.h"
#include "engine/retrieval/query/finds_index.h"
#include "engine/retrieval/query/synonym_rings.h"
#include "engine/text/query_tokenizer.h"
#include "engine/text/stemmer.h"

namespace kelm {

namespace {

// Runs f for the current index, or for each link of a chained one (link 1
// current again afterwards); stops when f gives true.
template <class F>
bool AnyLink(F&& f) {
  const int16_t links = Qry_Link_Count();
  if (links == 0) return f();
  bool any = false;
  for (int16_t l = 1; l <= links && !any && !Err_Flag(); ++l) {
    Qry_Select_Link(l);
    any = f();
  }
  // f may stop at a later link, so link 1 is selected again here.
  Qry_Select_Link(1);
  return any;
}

// A key absent from the tree gives false, so an unindexed word passes this filter and is left to
// the stem test.
bool CommonHere(std::string_view key) {
  int32_t data = 0, field = 0;
  Vtree_Find_Key(Qry_Word_Tree(), key, data, field);
  return Vtree_Found() && data == kChainCommonWord;
}

bool BeginsSomeKey(std::string_view stem) {
  ShortString k(stem);
  int32_t data = 0, field = 0;
  // The search lands on the first key not below the stem, so one probe is enough: "run" between
  // "ruin" and "runner" lands on "runner".
  Vtree_Find_Key_Or_Next(Qry_Word_Tree(), k, data, field);
  return Vtree_Found() && k.view().substr(0, stem.size()) == stem;
}

}  // namespace

HyperStringState& Hyper_State() { return State<HyperStringState>(); }

ShortString Hyper_Translate_String(std::string_view sentence) {
  if (!Qry_Database_Open()) {
    Err_Raise(kErrNotice, "No database is currently selected");
    return {};
  }
  static TTokenArray tokens;  // large: not on the stack
  int16_t count = 0;
  Qry_Tokenize_String(sentence, count, tokens, false);
  std::vector<std::string> words;
  for (int16_t i = 1; i <= count && !Err_Flag(); ++i) {
    ShortString key(tokens.Nth(i).view());
    Line_Word_To_Key(key, kKeyMax);
    if (key.empty()) continue;
    // Common in every link: no link has it as a plain word.
    const bool somewhere_plain = AnyLink([&] { return !CommonHere(key.view()); });
    if (somewhere_plain) words.emplace_back(key.view());
  }
  std::set<std::string> stems;
  std::string text;
  for (const std::string& w : words) {
    if (Err_Flag()) break;
    const std::string stem = Stem_Strip_Suffix(w).str();
    if (!stems.insert(stem).second) continue;
    const bool significant = AnyLink([&] {
      std::string first;
      return Syn_Lookup(stem, first) || BeginsSomeKey(stem);
    });
    if (!significant) continue;
    const std::string piece = w.back() == '*' ? w : w + "~";
    // The 4 is the separator's length, counted even for the first piece: 30 + 25 + 4 = 59 fits, 30
    // + 26 + 4 = 60 ends the reduction.
    if (text.size() + piece.size() + 4 >= kHyperJoinLimit) break;
    if (!text.empty()) text += kHyperSeparator;
    text += piece;
  }
  ShortString out;
  if (!text.empty()) {
    out = ShortString(std::string(1, kHyperMarker) + text);
    if (out.size() > kHyperResultMax) out.resize(kHyperResultMax);
  }
  // An empty result also replaces the previous one.
  Hyper_State().reduced = out.view().substr(0, kHyperKeptMax);
  return out;
}

ShortString Translate_Hyper_String(std::string_view text) {
  const ShortString in = Str_Trim(text);
  ShortString out = Hyper_Translate_String(in.view().substr(0, kHyperInputMax));
  if (out.size() > 0 && static_cast<uint8_t>(out[0]) < 3) out = out.view().substr(1);
  return out;
}

}  // namespace kelm
