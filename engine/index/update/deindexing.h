// De-indexing: documents deleted or changed since they were indexed leave the
// index before their new versions are added. The batch removal takes every
// document marked in the document bit set; the single removal (the exported
// pair DeConcord_From_File / Complete_DeConcording) takes named documents
// inside a concording run.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/index/chains/chain_removal.h"
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm {

// References removed so far ('D' messages) and the start time; sends 'C'.
void Del_Start_Timer();
// Removes the documents still marked in the document bit set from the index
// open for update: records, names, tag chains and every chain reference.
// An interrupt that arrives meanwhile takes effect when the removal is
// consistent (it then ends with error 200).
void Del_Remove_Documents();
// Sends 'D' when 400 ms passed since the last one.
void Del_Tick();
int32_t Del_References_Removed();

// The chain part of a removal: every chain of a word of `words` whose bit is
// set in the 128-byte signature loses the references of the documents that
// `removed` names (none older than `lowest`; 1..bound valid), and the word is
// updated, or deleted when nothing is left. `progress`: 'D' ticks.
void Del_Remove_From_Chains(TVtreeHandle& words, const uint8_t* signature, int32_t lowest, int32_t bound,
                            bool (*removed)(int32_t doc, const void* ctx), const void* ctx, bool progress);
// The same with the removed documents as a bit set.
void Del_Remove_From_Chains(TVtreeHandle& words, const uint8_t* signature, int32_t lowest, int32_t bound,
                            const ChainRemovalSet& removed, bool progress);

// The bytes a batch's plan of removals may hold before it is made (0: the
// default), so that tests plan a batch in several parts.
void Del_Set_Plan_Bytes_For_Testing(int64_t bytes);

// Single removals inside a concording run: 1 when the document was found,
// read and removed; 0 when it is not in the index or cannot be opened.
int32_t Del_Deconcord_File(std::string_view name);
void Del_Complete_Deconcording();

// The document of the last single removal: its indexed words, and how many
// of its references have left the chains so far (they leave when its batch
// completes). Zeros when the last call removed nothing.
struct DelSingleProgress {
  int32_t words = 0;
  int32_t removed = 0;
};
DelSingleProgress Del_Single_Progress();

}  // namespace kelm
