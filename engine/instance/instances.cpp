/*
 * Keeps a table of state sets and moves one process-wide pointer, the current set, between them.
 * Creating an instance copies whatever is live into a free slot and points at it, which is why
 * Inst_Init_Instance switches to 0 before it creates. Leaving an instance copies nothing, because
 * its slot is its live state, while slot 0 is reached only through a separate copy. The exports
 * run inside Api_Run frames, and closing hands over the error text before it frees the slot that
 * holds it.
 */
#include "engine/instance/instances.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/core/code_pages/system_code_pages.h"
#include "engine/retrieval/agents/agents.h"
#include "engine/core/audit_log.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/locale_date.h"
#include "engine/core/paged_memory.h"
#include "engine/core/files/paths.h"
#include "engine/index/database/database.h"
#include "engine/input/doc_slots.h"
#include "engine/input/bridges/mail_bridge.h"
#include "engine/input/sources/ftp_documents.h"
#include "engine/input/bridges/module_bridges.h"
#include "engine/input/readers/data/module_converters.h"
#include "engine/input/rich_html.h"
#include "engine/input/sources/web_documents.h"
#include "engine/input/sources/act_source.h"
#include "engine/instance/export_frame.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/finds.h"
#include "engine/retrieval/browse/hit_views.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/query/saved_queries.h"
#include "engine/retrieval/query/synonym_rings.h"
#include "platform/win/message_box.h"

namespace kelm {

namespace {

// The slot table and the current handle: the only engine state outside the
// instances.
struct SlotTable {
  bool loaded = false;
  // Sets are held by pointer so that their addresses stay fixed: the current-set pointer and Back
  // in Inst_Run_Scratch refer to them directly.
  std::array<std::unique_ptr<StateSet>, kMaxInstances + 1> slots;
  std::unique_ptr<StateSet> live0;  // the live copy of slot 0
  int16_t current = 0;
};

// The first call, from whichever function makes it, copies the set current at that moment into
// slot 0 and then moves the engine to live0. State set before that call therefore becomes part of
// the load-time state.
SlotTable& Table() {
  static SlotTable table;
  if (!table.loaded) {
    table.loaded = true;
    table.slots[0] = std::make_unique<StateSet>(CurrentStateSet());
    table.live0 = std::make_unique<StateSet>(*table.slots[0]);
    table.current = 0;
    SetCurrentStateSet(table.live0.get());
  }
  return table;
}

bool InRange(int16_t n) { return n >= 0 && n <= kMaxInstances; }

// The slot number ends the code, so handle 5 gives W95Inst-03/5. Callers rely on this not
// returning: they use the slot right after the check.
[[noreturn]] void EmptySlot(int16_t n) { Err_Internal("W95Inst-03/" + std::to_string(n)); }

}  // namespace

void Lib_Load_Init() { Table(); }

int16_t Inst_Current_Handle() { return Table().current; }

bool Inst_Slot_In_Use(int16_t n) { return InRange(n) && Table().slots[n] != nullptr; }

// Fills an empty slot with a new copy of the live state, or overwrites the set already there. It
// changes neither the current handle nor the current set.
void Inst_Save_State(int16_t n) {
  SlotTable& t = Table();
  if (!InRange(n)) EmptySlot(n);
  StateSet& live = CurrentStateSet();
  try {
    if (!t.slots[n])
      t.slots[n] = std::make_unique<StateSet>(live);
    else if (t.slots[n].get() != &live)
      *t.slots[n] = live;
    // The current instance's slot is its live state: nothing to copy.
  } catch (const std::bad_alloc&) {
    Err_Internal("W95Inst-02 - Out of global memory");
  }
}

// Moves only the current-set pointer. The caller must set Table().current itself, or handle and
// state no longer match.
void Inst_Restore_State(int16_t n) {
  SlotTable& t = Table();
  if (!InRange(n) || !t.slots[n]) EmptySlot(n);
  // Slot 0 is copied and never made current itself, so work done with no instance current cannot
  // alter the state that later switches to 0 start from.
  if (n == 0) {
    try {
      *t.live0 = *t.slots[0];
    } catch (const std::bad_alloc&) {
      Err_Internal("W95Inst-02 - Out of global memory");
    }
    SetCurrentStateSet(t.live0.get());
  } else {
    SetCurrentStateSet(t.slots[n].get());
  }
}

// Slot 0 is never offered, which lets 0 mean that none is free. With 1, 2 and 4 taken the answer
// is 3.
int16_t Inst_Find_Free_Slot() {
  SlotTable& t = Table();
  for (int16_t n = 1; n <= kMaxInstances; ++n)
    if (!t.slots[n]) return n;
  return 0;
}

// The new slot is a copy of the current live state, whichever that is. Called while an instance is
// current, it would duplicate that instance's settings.
void Inst_Create() {
  const int16_t n = Inst_Find_Free_Slot();
  if (n == 0) return;  // the caller tests for a free slot first
  Inst_Save_State(n);
  Table().current = n;
  SetCurrentStateSet(Table().slots[n].get());
}

// The current set is moved to live0 before the slot is reset; the other way round the engine would
// be left pointing at a destroyed set.
void Inst_Free_Current() {
  SlotTable& t = Table();
  if (t.current == 0) Err_Internal("W95Inst-01");
  const int16_t n = t.current;
  Inst_Restore_State(0);
  t.current = 0;
  t.slots[n].reset();
}

bool Inst_Run_Scratch(const std::function<void()>& work) {
  SlotTable& t = Table();
  const int16_t n = Inst_Find_Free_Slot();
  if (n == 0) return false;
  // A new instance's start: the live copy of slot 0 (the caller's own state
  // when no instance is current, which the copy leaves alone).
  t.slots[n] = std::make_unique<StateSet>(*t.live0);
  // Puts the caller's set and handle back on every way out. The destructor covers a normal return
  // and other exceptions, and done lets the FatalError path run it earlier without a second pass.
  struct Back {
    SlotTable& t;
    StateSet& set;
    int16_t caller, scratch;
    bool done = false;
    void Run() {
      if (done) return;
      done = true;
      SetCurrentStateSet(&set);
      t.current = caller;
      t.slots[scratch].reset();
    }
    ~Back() { Run(); }
  } back{t, CurrentStateSet(), t.current, n};
  t.current = n;
  SetCurrentStateSet(t.slots[n].get());
  try {
    work();
  } catch (const FatalError& e) {
    // The caller's set must be current again before the text and flag are set, or they would go
    // into the scratch set and be lost with it.
    back.Run();
    if (*e.what()) Err_Set_Text(e.what());
    Err_Set_Flag(true);
    throw;
  }
  return true;
}

// The pointer leaves the table's sets before they are destroyed. With loaded false, Table() then
// builds slot 0 again from the process's own state, so changes made there survive the reset.
void Inst_Reset_For_Testing() {
  SlotTable& t = Table();
  SetCurrentStateSet(nullptr);
  for (auto& s : t.slots) s.reset();
  t.live0.reset();
  t.loaded = false;
  Table();
}

void Inst_Switch_Instance(int16_t handle, char* err_text) {
  Api_Run(err_text, FrameKind::kFull, [&](ApiFrame&) {
    SlotTable& t = Table();
    // Switching from 0 to 0 also ends here, so live0 is not renewed and its changes reach the next
    // new instance.
    if (handle == t.current) return;
    // Refused before anything changes, without touching memory outside the
    // table: a handle out of range is an empty slot.
    if (!InRange(handle) || !t.slots[handle]) EmptySlot(handle);
    // State changed under handle 0 is not saved, which keeps slot 0 at its load-time values.
    if (t.current != 0) Inst_Save_State(t.current);
    Inst_Restore_State(handle);
    t.current = handle;
  });
}

void Inst_Init_Instance(plat::HWND host_window, const char* engine_folder, void* info, int16_t* handle,
                        char* err_text) {
  // The frame is deferred because the current set changes on the way: Enter is called once the new
  // instance is current, or once it has been refused.
  Api_Run(err_text, FrameKind::kDeferred, [&](ApiFrame& frame) {
    if (handle) *handle = 0;
    Inst_Switch_Instance(0, err_text);

    // Written into the live copy of slot 0, from where Inst_Create carries it into the instance.
    // "C:\KELM" becomes "C:\KELM\", and an empty folder becomes "\".
    ShortString home = ShortString::FromPChar(engine_folder);
    if (home.empty() || home.back() != '\\') home += '\\';
    Inst_Values().home_folder = home;

    auto* info_bytes = static_cast<unsigned char*>(info);
    if (info_bytes) {
      std::memset(info_bytes, 0, 16);
      std::memcpy(info_bytes, kEngineVersionText, sizeof kEngineVersionText - 1);
    }

    if (Inst_Find_Free_Slot() == 0) {
      // No free slot: the caller gets the error with handle 0 and the process
      // goes on (no slot is taken).
      frame.Enter();
      static constexpr char kTooMany[] = "KELM32.DLL is being used by too many program instances";
      if (Err_Message_Boxes()) plat::MessageBox(0, kTooMany, "", plat::MB_OK);
      Err_Report(kErrFailure, kTooMany);
      return;
    }
    Inst_Create();
    frame.Enter();

    const int16_t h = Inst_Current_Handle();
    if (handle) *handle = h;
    Inst_Values().bridge_handle = h;
    Msg_Open_Host(host_window);

    Date_Init_Locale();
    Chr_Init_Code_Pages();
    Cfg_Init_Code_Page_Classes();
    Vm_Init();
    Rlist_Init_Instance();

    if (info_bytes) {
      // Stored low byte first: 1364 is 0x0554, so the bytes are 0x54 and 0x05.
      const int16_t build = kEngineBuild;
      info_bytes[kInstanceInfoBuildOffset] = static_cast<unsigned char>(build & 0xFF);
      info_bytes[kInstanceInfoBuildOffset + 1] = static_cast<unsigned char>((build >> 8) & 0xFF);
    }
    // Decided before the settings files are read, so an error in those does not affect it.
    if (!Err_Flag()) Inst_Values().open = true;

    Doc_Slots_Init();
    Ext_Bridge_Load();
    Htmlview_Build_Hit_Snippets();
    // Cursor resources do not exist here: the cursor handle stays 0.

    ShortString home_set = Dos_FExpand(Str_Upper(Inst_Values().home_folder.view()).view());
    if (home_set.empty() || home_set.back() != '\\') home_set += '\\';
    home_set += "KELM.SET";
    if (Path_File_Exists(home_set.view())) Def_Process_File(home_set.view());

    ShortString cwd_set = Dos_FExpand("KELM.SET");
    // When both names expand to the same text, the file is processed only once.
    if (cwd_set.view() != home_set.view() && Path_File_Exists(cwd_set.view())) Def_Process_File(cwd_set.view());

    if (Def_Audit_Starts()) Audit_Log("START");
  });
}

void Inst_Close_Instance(char* err_text) {
  Api_Run(err_text, FrameKind::kFull, [&](ApiFrame& frame) {
    if (!Inst_Values().open) {
      // Without the leave step the caller's buffer stays exactly as it was.
      frame.SkipLeave();
      return;
    }
    // Each close runs as the export would, in a frame with the caller's buffer.
    Api_Run(err_text, FrameKind::kFull, [](ApiFrame&) { Find_Close(); });
    if (Db_Is_Open()) Api_Run(err_text, FrameKind::kFull, [](ApiFrame&) { Database_Close(); });
    Agent_Del_List_Free();
    Agent_Table_Free();
    Doc_Close_All(err_text);
    Doc_Slots_Done();
    SCT_Store_Release();
    Synring_Release();
    Rlist_Release_All();  // lists the caller did not drop
    Vm_Check_Freed();
    if (Def_Audit_Starts()) Audit_Log("STOP");
    Ext_Bridge_Unload();
    Pdf_Bridge_Unload();
    Mal_Bridge_Unload();
    Dms_Bridge_Unload();
    Http_Unload_Spider();
    Kvhtml_Unload_Server();
    Swf_Unload_Converter();
    Hwp_Unload_Converter();
    Wys_Unload_Viewer();
    Qry_Release_Auth_Library();
    Inst_Values().open = false;
    Inst_Values().cursor = 0;
    Sql_Bridge_Shut_Down();
    Act_Unload_Provider();
    Notes_Unload_Bridge();
    Ftp_Disconnect();
    Msg_Close_Host();
    // Leave is called by hand because the error text lives in the instance's set, which the next
    // call destroys.
    frame.Leave();
    Inst_Free_Current();
  });
}

void Inst_Interrupt_Processing(char* err_text) {
  Api_Run(err_text, FrameKind::kFull, [](ApiFrame&) { Err_Report(kErrNotice, "Processing Interrupted"); });
}

int16_t Inst_Get_Cursor_Handle(char* err_text) {
  return Api_Run(err_text, FrameKind::kFull, [](ApiFrame&) { return Inst_Values().cursor; });
}

}  // namespace kelm
