/*
 * Keeps the reference lists of the current instance: three global ones, set up on first access,
 * and those created for callers, tracked by address in a set. The find_open flag decides whether
 * the current list is reused or replaced by a fresh one, and two hooks reach the find and the
 * result records.
 */
#include "engine/retrieval/results/current_list.h"

#include "engine/core/instance_state.h"

namespace kelm {

namespace {
RlistHook g_close_find = nullptr;     // set once at start-up
RlistHook g_start_records = nullptr;  // set once at start-up
}  // namespace

void Rlist_Set_Close_Find_Hook(RlistHook hook) { g_close_find = hook; }
void Rlist_Set_Start_Records_Hook(RlistHook hook) { g_start_records = hook; }

RlistGlobals& Rlist_Globals() {
  RlistGlobals& g = State<RlistGlobals>();
  if (!g.initialised) {
    Rlist_Init(g.current);
    Rlist_Init(g.document_hits);
    Rlist_Init(g.unfiltered);
    g.initialised = true;
  }
  return g;
}

TRlist* Rlist_Current_Rlist() {
  RlistGlobals& g = Rlist_Globals();
  if (!g.find_open) {
    Rlist_Free(g.current);
    Rlist_Init(g.current);
    // Marked open before the hook runs, so a hook that asks for the current list gets this one
    // instead of starting another.
    g.find_open = true;
    if (g_start_records) g_start_records();
  }
  return &g.current;
}

void Rlist_Close_Current() {
  RlistGlobals& g = Rlist_Globals();
  Rlist_Free(g.current);
  Rlist_Init(g.current);
  g.find_open = false;
}

void Rlist_Empty(TRlist& list) {
  if (&list == &Rlist_Globals().current) {
    if (g_close_find) g_close_find();
    // Gives a fresh list only once find_open is false, which the close hook brings about through
    // Rlist_Close_Current.
    Rlist_Current_Rlist();
    return;
  }
  Rlist_Clear(list);
}

TRlist* Rlist_Create() {
  auto* list = new TRlist{};
  Rlist_Init(*list);
  Rlist_Globals().created.insert(list);
  return list;
}

void Rlist_Drop(TRlist* list) {
  RlistGlobals& g = Rlist_Globals();
  auto it = g.created.find(list);
  if (it == g.created.end()) return;  // the global lists and stray addresses stay
  g.created.erase(it);
  Rlist_Free(*list);
  delete list;
}

bool Rlist_Is_Known(const TRlist* list) {
  if (!list) return false;
  RlistGlobals& g = Rlist_Globals();
  return list == &g.current || g.created.count(list) != 0;
}

// Also resets `initialised`, so the next Rlist_Globals call sets up the three lists again.
void Rlist_Init_Instance() { State<RlistGlobals>() = RlistGlobals{}; }

void Rlist_Release_All() {
  RlistGlobals& g = Rlist_Globals();
  for (const TRlist* c : g.created) {
    auto* list = const_cast<TRlist*>(c);
    Rlist_Free(*list);
    delete list;
  }
  g.created.clear();
  Rlist_Free(g.current);
  Rlist_Free(g.document_hits);
  Rlist_Free(g.unfiltered);
  // Initialised again because `initialised` stays true and Rlist_Globals would not do it.
  Rlist_Init(g.current);
  Rlist_Init(g.document_hits);
  Rlist_Init(g.unfiltered);
  g.find_open = false;
}

}  // namespace kelm
