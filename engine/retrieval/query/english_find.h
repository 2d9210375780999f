// The plain-language find: a sentence is reduced to its significant words
// (hyper_strings.h), noise words of KELM.NLI are dropped, each word is
// evaluated as a stem term with synonym rings, and the words' lists are
// combined by closeness: within a paragraph, then within 3, then within 12
// paragraphs. When nothing satisfies every word, words are left out one at a
// time, and then the word whose count is farthest from the mean is dropped
// for good, until something is found. The result is ranked by relevance.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/retrieval/results/query_result_block.h"
#include "platform/win/win_types.h"

namespace kelm {

constexpr int kEnglishSlots = 10;
constexpr size_t kEnglishWordMax = 30;
constexpr char kNoiseWordFile[] = "KELM.NLI";
constexpr size_t kNoiseWordMax = 20;
constexpr int32_t kResResultTerm = 64992;     // "Result"
constexpr int32_t kResEnglishResult = 65175;  // "Result:"
constexpr int32_t kResCannotInterpret = 65176;

// The work of Perform_English_Find (database test first).
void Find_Perform_English(std::string_view sentence, plat::HWND progress_window, TQRB* qrb);
// The find itself.
void Qry_Perform_English_Find(std::string_view sentence);

}  // namespace kelm
