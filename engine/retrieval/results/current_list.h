// The global lists of an instance: the current result list of the last find,
// the hit list of the open document and the unfiltered result under a
// result-list filter. They belong to the instance and switch with it.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/lists/reference_list.h"

namespace kelm {

struct RlistGlobals {
  TRlist current{};       // CurrentRlist
  TRlist document_hits{};  // DocumentHitList
  TRlist unfiltered{};    // UnfilteredRlist
  bool find_open = false;
  bool initialised = false;
  // Lists handed out by Rlist_Create: the exports accept only these and the
  // current list, so a stray address cannot reach the list code.
  std::unordered_set<const TRlist*> created;
};

RlistGlobals& Rlist_Globals();
inline TRlist& CurrentRlist() { return Rlist_Globals().current; }
inline TRlist& DocumentHitList() { return Rlist_Globals().document_hits; }
inline TRlist& UnfilteredRlist() { return Rlist_Globals().unfiltered; }

// When no find is open: a fresh current list, the find marked open and a new
// result-record store. Returns the current list.
TRlist* Rlist_Current_Rlist();
// Frees the current list; no find is open afterwards.
void Rlist_Close_Current();
// The current list: closes the find and opens a fresh, empty one; any other
// list is emptied and keeps its pages.
void Rlist_Empty(TRlist& list);

// Lists owned by a caller.
TRlist* Rlist_Create();
void Rlist_Drop(TRlist* list);
// Whether an address is one of the instance's usable lists.
bool Rlist_Is_Known(const TRlist* list);

// The current list's calls on the modules above it, each installed by its
// module at load time: the find's close (Find_Close), which an emptied
// current list makes, and the start of a new result-record store
// (Qry_Start_Result_Records), which a fresh current list makes.
using RlistHook = void (*)();
void Rlist_Set_Close_Find_Hook(RlistHook hook);
void Rlist_Set_Start_Records_Hook(RlistHook hook);

// A new instance starts without lists: forgets (does not free) what the
// state it was copied from held.
void Rlist_Init_Instance();
// Frees every global and created list of the instance (instance close).
void Rlist_Release_All();

}  // namespace kelm
