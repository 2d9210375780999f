/*
 * Answers a plain-language sentence by splitting it into word slots, evaluating each active slot
 * once and then trying combinations of the resulting lists. Find_Perform_English does the opening,
 * the retries and the result block around Qry_Perform_English_Find, which runs Drop_Noise_Words,
 * Evaluate and Relax in that order. The slots are the shared working state: a word is left out by
 * clearing its active mark, and its list stays whole so that it can be combined again. The
 * combination being tried is built in CurrentRlist, which therefore holds the answer as soon as a
 * try succeeds.
 */
#include "engine/retrieval/query/english_find.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/paths.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_resources.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/store/index_snapshot.h"
#include "engine/lists/list_merge.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/finds.h"
#include "engine/retrieval/query/finds_index.h"
#include "engine/retrieval/query/hyper_strings.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/results/result_sort.h"
#include "engine/retrieval/query/term_eval.h"
#include "engine/text/stemmer.h"

namespace kelm {

namespace {

constexpr int16_t kLightConflation = 1;

struct EnglishWord {
  ShortString word;
  bool active = true;
  ScopedRlist list;
};

// The conflation mode is light for the find and restored on every way out.
class ScopedConflationMode {
 public:
  explicit ScopedConflationMode(int16_t mode) : saved_(Engine_Settings().conflation_mode) {
    Engine_Settings().conflation_mode = mode;
  }
  ~ScopedConflationMode() { Engine_Settings().conflation_mode = saved_; }

 private:
  int16_t saved_;
};

// KELM.NLI: the index's own first, then the search path.
bool Find_Noise_File(ShortString& path) {
  const ShortString index = Path_Index_Folder();
  if (!index.empty() && Setting_File_Exists((index + kNoiseWordFile).view())) {
    path = index + kNoiseWordFile;
    return true;
  }
  return Path_Search(kNoiseWordFile, &path);
}

// A word is noise when its stem equals the stem of a line in the file. Both sides are stemmed, so
// one line covers the forms of a word that share its stem. Without a file, or with one that cannot
// be opened, the slots stay as they are.
void Drop_Noise_Words(std::vector<EnglishWord>& slots) {
  ShortString path;
  if (!Find_Noise_File(path)) return;
  SettingFileReader f;
  if (f.Open(path.view()) != 0) return;  // unreadable: no noise words
  ShortString line;
  while (f.ReadLine(&line)) {
    const ShortString first = line.view().substr(0, std::min(line.size(), kNoiseWordMax));
    const ShortString noise = Stem_Strip_Suffix_Mode(Str_Upper(Str_Trim(first.view()).view()).view(), 1);
    if (noise.empty()) continue;
    for (EnglishWord& s : slots) {
      ShortString stem = Stem_Strip_Suffix(s.word.view());
      // The stem may end in '~', which has to go before it can equal a noise stem.
      if (stem.back() == '~') stem.resize(stem.size() - 1);
      if (s.active && stem == noise) s.active = false;
    }
  }
  f.Close();
}

// Every active word's references, per link in a chained index.
void Evaluate(std::vector<EnglishWord>& slots) {
  const int16_t links = Qry_Link_Count();
  for (EnglishWord& s : slots) {
    if (!s.active) continue;
    if (links == 0) {
      int16_t position = 0;
      Qry_Reset_Term_State();
      Qry_Eval_Term(s.word.view(), {}, {}, position, *s.list);
    } else {
      // In a chained index each link is read into its own part and joined by OR, so the word's
      // list ends up covering all links, as in the unchained case.
      for (int16_t link = 1; link <= links && !Err_Flag(); ++link) {
        Qry_Select_Link(link);
        if (Err_Flag()) break;
        Qry_Term_State().link_limit = Qry_Index_Shared() ? Qry_Link_Records(link) : 0;
        ScopedRlist part;
        int16_t position = 0;
        Qry_Reset_Term_State();
        Qry_Eval_Term(s.word.view(), {}, {}, position, *part);
        Rlist_Merge_Or(*s.list, *part);
      }
      Qry_Term_State().link_limit = 0;
      // The links were walked upwards, so the first one is selected again before anything else
      // reads the index.
      if (Qry_Current_Link() != 1) Qry_Select_Link(1);
    }
    // Filtered per word and before any combining, so the counts that Relax compares are those left
    // after the filter.
    if (!Err_Flag() && Qry_Auth_Required()) Qry_Auth_Filter(*s.list);
    if (Err_Flag()) break;
  }
  Qry_Reset_Term_State();
}

// The active words' lists combined into CurrentRlist by the mode's merge.
void Combine(std::vector<EnglishWord>& slots, int mode) {
  TRlist& current = CurrentRlist();
  Rlist_Clear(current);
  bool first = true;
  for (EnglishWord& s : slots) {
    if (!s.active) continue;
    if (first) {
      Rlist_Append_List(*s.list, current);
      first = false;
      continue;
    }
    // An empty intermediate result ends this mode early, and Try_Modes goes on to the next wider
    // one if there is one.
    if (current.count == 0 || Err_Flag()) break;
    // The merges leave B's references in place: the slot's list stays whole.
    ScopedRlist b;
    // The merge gets a copy because a common left operand is exchanged with B as a whole, and the
    // slot's own list is needed again for later modes and rounds.
    Rlist_Append_List(*s.list, *b);
    // Mode 0 uses the bounds of "//", so order and distance inside the paragraph do not matter.
    // Modes 1 and 2 measure each word against the result so far, not against the first word: words
    // in paragraphs 1, 4 and 7 satisfy mode 1 although the outer two are 6 apart.
    if (mode == 0) Rlist_Merge_Near(current, *b, -65535, 65535, false);
    else Rlist_Merge_Para_Near(current, *b, mode == 1 ? -3 : -12, mode == 1 ? 3 : 12);
  }
}

bool Try_Modes(std::vector<EnglishWord>& slots) {
  for (int mode = 0; mode <= 2 && !Err_Flag(); ++mode) {
    Combine(slots, mode);
    if (CurrentRlist().count > 0) return true;
  }
  return false;
}

int Active_Count(const std::vector<EnglishWord>& slots) {
  int n = 0;
  for (const EnglishWord& s : slots) n += s.active;
  return n;
}

// Each round tries all active words, then the same set with one word left out, from the last slot
// to the first. With words A B C D that is ABCD, ABC, ABD, ACD, BCD, each in all three modes. A
// word is put back when leaving it out did not help; on success it stays out and CurrentRlist
// keeps the result. Every failed round removes one word for good, so the loop ends.
void Relax(std::vector<EnglishWord>& slots) {
  for (;;) {
    bool found = false;
    if (Active_Count(slots) > 0) {
      found = Try_Modes(slots);
      for (size_t i = slots.size(); !found && i-- > 0 && Active_Count(slots) > 1 && !Err_Flag();) {
        if (!slots[i].active) continue;
        slots[i].active = false;
        found = Try_Modes(slots);
        if (!found) slots[i].active = true;
      }
    }
    if (found || Err_Flag() || Active_Count(slots) <= 1) return;
    // The word whose count is farthest from the mean goes for good.
    int64_t sum = 0;
    for (EnglishWord& s : slots)
      if (s.active) sum += s.list->count;
    // At least two words are active here, so the division is defined. Counts of 2, 5 and 200 give
    // a mean of 69 and distances of 67, 64 and 131, so the third word goes.
    const int64_t mean = sum / Active_Count(slots);
    EnglishWord* worst = nullptr;
    // Starting below 0 makes sure a word is chosen even when all distances are 0. On a tie the
    // earlier slot goes.
    int64_t worst_distance = -1;
    for (EnglishWord& s : slots) {
      if (!s.active) continue;
      const int64_t d = std::llabs(s.list->count - mean);
      if (d > worst_distance) {
        worst_distance = d;
        worst = &s;
      }
    }
    worst->active = false;
  }
}

}  // namespace

void Qry_Perform_English_Find(std::string_view sentence) {
  ScopedConflationMode light(kLightConflation);
  // A find reads one state of a shared index, chosen as it starts.
  if (Qry_Index_Shared()) {
    Snap_Refresh();
    Vtree_Refresh(Qry_Word_Tree());
  }
  if (Err_Flag()) return;
  FindState& fs = Find_State();
  TRlist& current = CurrentRlist();
  Rlist_Free(current);
  Rlist_Init(current);
  Msg_Open_Find_Block();
  if (Qry_Is_Magic_Word(sentence)) {
    Qry_Version_Result();
    return;
  }
  Termlist_Start();
  Err_Set_Flag(false);
  ShortString reduced = Hyper_Translate_String(sentence);
  if (Err_Flag()) return;
  if (!reduced.empty() && static_cast<uint8_t>(reduced[0]) < 3) reduced = reduced.view().substr(1);

  std::vector<EnglishWord> slots(kEnglishSlots);
  size_t used = 0;
  std::string_view rest = reduced.view();
  while (!rest.empty() && used < slots.size()) {
    const size_t sep = rest.find(kHyperSeparator);
    const ShortString word = Str_Trim(rest.substr(0, sep));
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 4);
    // Blank pieces take no slot, and words left over once the slots are full are ignored.
    if (word.empty()) continue;
    slots[used++].word = word.view().substr(0, std::min(word.size(), kEnglishWordMax));
  }
  // Slots start out active, so the unused ones must be switched off or they would be evaluated as
  // empty words and counted by Relax.
  for (size_t i = used; i < slots.size(); ++i) slots[i].active = false;  // unused slots
  Drop_Noise_Words(slots);

  // Cleared again so that a flag set while the noise words were read does not stop the evaluation.
  Err_Set_Flag(false);
  fs.current_query = sentence;
  Rlist_Clear(current);
  Hyper_State().reduced.clear();
  Dfilter_Find_State().document_filter_removed = false;
  fs.evaluating = true;
  Evaluate(slots);
  fs.evaluating = false;
  if (!Err_Flag()) Relax(slots);
  if (Err_Flag()) return;
  if (current.count == 0) {
    Err_Raise(kErrNotice, Res_String(kResCannotInterpret));
    return;
  }
  if (Rlist_Maximum_Found_Documents() > 0) Qry_Cap_Documents(current);
  Res_Compute_Spacing_Range(current);
  Termlist_Add_Term(Res_String(kResEnglishResult));
  Termlist_Set_Count(current.count);
  Qry_Start_Result_Records();
  fs.result_store_present = true;
  Res_Sort_By_Code(kSortRelevance);
}

void Find_Perform_English(std::string_view sentence, plat::HWND progress_window, TQRB* qrb) {
  if (!Qry_Database_Open()) {
    Err_Raise(kErrNotice, "No database is currently selected");
    return;
  }
  // Sets all three term options: synonym rings on, conflation and WordNet off.
  Find_Set_Term_Options(kFindSynonymRings);
  {
    ScopedProgressWindow none(0);  // no pings while the words are evaluated
    if (Find_Is_Open()) Find_Close();
    Rlist_Globals().find_open = true;
    // The context is the address of the parameter, which stays alive across the retries because
    // they all run inside this call.
    Find_In_One_State([](void* c) { Qry_Perform_English_Find(*static_cast<std::string_view*>(c)); }, &sentence);
  }
  // The caller's window is set only now, so the result line is sent to it and the lines of the
  // words were not.
  ScopedProgressWindow progress(progress_window);
  Termlist_Add_Term(Res_String(kResResultTerm));
  Termlist_Set_Count(CurrentRlist().count);
  // Records are missing when the find failed or was answered as busy, and then there is nothing to
  // sort.
  if (CurrentRlist().count > 0 && Find_State().result_store_present) Res_Sort_By_Code(kSortRelevance);
  Find_Fill_QRB(qrb);
}

}  // namespace kelm
