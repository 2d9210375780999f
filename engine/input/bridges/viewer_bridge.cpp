#include "engine/input/bridges/viewer_bridge.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/reg_settings.h"
#include "engine/core/files/dos_files.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_registry.h"
#include "engine/input/doc_slots.h"
#include "engine/input/input_settings.h"
#include "engine/input/bridges/module_bridges.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/clock.h"
#include "platform/win/message_queue.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "platform/win/window_class.h"

namespace kelm {

namespace {

// The viewer module of the instance and the windows that serve it.
struct WysLibrary {
  bool loaded = false;
  bool failure_reported = false;
  plat::HMODULE module = nullptr;
  plat::WindowProc viewer_proc = nullptr;
  plat::HWND redirector = 0;
  std::vector<plat::HMODULE> filters;  // at most 20
  std::map<plat::HWND, int32_t> slot_of_window;  // viewer window -> document slot
  std::map<plat::HWND, int32_t> slot_of_display;  // display window -> document slot
  WysCreateBlock block;                           // the viewer windows' creation data
  std::string subfolder;                          // the viewer's folder below the engine's; empty: none
};
WysLibrary& St() { return State<WysLibrary>(); }

const char kSettingsKey[] = "Quorvel\\KELM\\6.0\\WYSIWYG";

WysHitSource& Hit_Source() {
  static WysHitSource source = nullptr;
  return source;
}

const bool kRegistered = Doc_Slot_Register_State<WysViewerState>();

plat::LRESULT Redirector_Proc(void*, plat::HWND hwnd, plat::MSGID msg, plat::WPARAM wp, plat::LPARAM lp) {
  return Wys_Window_Proc(hwnd, msg, wp, lp);
}

plat::LRESULT Send_To(plat::HWND hwnd, plat::MSGID msg, plat::WPARAM wp, plat::LPARAM lp) {
  return plat::SendMessage(hwnd, msg, wp, lp);
}

// The viewer's helper and filter modules, by the formats the index reads; a
// missing one is no error.
void Load_Filters() {
  WysLibrary& lib = St();
  auto load = [&](std::initializer_list<const char*> names) {
    for (const char* name : names)
      if (lib.filters.size() < 20) {
        plat::HMODULE m = lib.subfolder.empty() ? plat::LoadLibrary(name)
                                                : plat::LoadLibraryFromModuleFolder(name, lib.subfolder.c_str());
        if (m) lib.filters.push_back(m);
      }
  };
  load({"KWRES.DLL", "KWAD.DLL", "KVDOCVE.DLL", "KPIFUTIL.DLL", "KVUTIL.DLL", "KVOLEFIO.DLL"});
  if (Input_Format_In_Set(25)) load({"MW6SR.DLL", "MISR.DLL", "MW8SR.DLL"});
  if (Input_Format_In_Set(6)) load({"WP6SR.DLL", "WOSR.DLL"});
  if (Input_Format_In_Set(30)) load({"LASR.DLL"});
  if (Input_Format_In_Set(20)) load({"RTFSR.DLL"});
  if (Input_Format_In_Set(2)) load({"AFSR.DLL"});
  if (Input_Format_In_Set(49)) load({"HTMSR.DLL"});
  if (Input_Format_In_Set(52)) load({"WKSSR.DLL", "XLSSR.DLL", "KVSSVWR.DLL", "KVWKBVE.DLL", "KVSSFUN.DLL"});
}

// The viewer's own folder below the engine's, where its module and filters
// are installed; the engine's folder when the module is not there.
constexpr const char* kViewerSubfolders[] = {"VIEWER32", "viewer32"};

// The viewer's module from its own folder, the one it was found in to
// *subfolder; nullptr when it is in none.
plat::HMODULE Load_From_Viewer_Folder(std::string* subfolder) {
  for (const char* sub : kViewerSubfolders) {
    if (plat::HMODULE m = plat::LoadLibraryFromModuleFolder("KVVAPI.DLL", sub)) {
      *subfolder = sub;
      return m;
    }
  }
  return nullptr;
}

// Loads the module and makes the redirector window; false when either fails.
bool Load_Library() {
  WysLibrary& lib = St();
  if (lib.loaded) return true;
  std::string folder = plat::GetModuleFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  lib.subfolder.clear();
  lib.module = Load_From_Viewer_Folder(&lib.subfolder);
  if (lib.module) folder += "/" + lib.subfolder;
  if (const auto win = plat::NativeToWin(folder)) folder = *win;
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  // The viewer reads its configuration when its window is made: written
  // before any window of it exists.
  Wys_Write_Viewer_Registry(folder);
  if (!lib.module) lib.module = plat::LoadLibrary("KVVAPI.DLL");
  if (!lib.module) return false;
  lib.viewer_proc = reinterpret_cast<plat::WindowProc>(plat::GetProcAddress(lib.module, kWysViewerProcName));
  if (!lib.viewer_proc) {
    plat::FreeLibrary(lib.module);
    lib.module = nullptr;
    return false;
  }
  Load_Filters();
  plat::RegisterClass(kWysRedirectorClass, Redirector_Proc);
  lib.redirector = plat::CreateWindowOfClass(kWysRedirectorClass, nullptr);
  lib.loaded = true;
  return true;
}

// The highlight colour from the user's QUERY "HiLite" ("&HFF&": the hex
// number between the first two and the last character).
uint32_t Highlight_Colour() {
  char buf[81] = {};
  Reg_Read_User("QUERY", "HiLite", "&HFF&", sizeof buf, buf);
  std::string s(buf);
  if (s.size() < 3) return 0xFF;
  uint32_t v = 0;
  for (char c : s.substr(2, s.size() - 3)) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return 0xFF;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// Makes current the document shown by the window (its viewer window or the
// viewer's display window).
void Switch_To_Window(plat::HWND window) {
  int32_t slot = -1;
  if (const auto it = St().slot_of_window.find(window); it != St().slot_of_window.end()) slot = it->second;
  else if (const auto d = St().slot_of_display.find(window); d != St().slot_of_display.end()) slot = d->second;
  if (slot >= 0 && slot != Doc_Slot_Current()) Doc_Slot_Switch(slot);
}

void Forget_Window(plat::HWND window) { St().slot_of_window.erase(window); }

// The slot of the document whose viewer owns the display window; -1 none.
int32_t Doc_Slot_By_Viewer_Window(plat::HWND display) {
  const auto it = St().slot_of_display.find(display);
  return it == St().slot_of_display.end() ? -1 : it->second;
}

// Gives the display window its own procedure back, when it still has ours.
void Unsubclass_Display(WysViewerState& v) {
  if (v.display && v.display_proc && plat::GetWindowProc(v.display) == &Wys_Subclass_Proc)
    plat::SetWindowProc(v.display, v.display_proc, v.display_context);
  St().slot_of_display.erase(v.display);
  v.display_proc = nullptr;
  v.display_context = nullptr;
}

// The code a viewer byte reads as.
TReaderCode Map_Byte(uint8_t b) {
  if (b == 1) return 14;
  if (b == 2) return 13;
  if (b <= 7) return 0;
  return b;
}

// Takes one chunk of text into the document's buffers.
void Take_Chunk(const WysTextChunk& chunk) {
  WysViewerState& v = Wys_Viewer();
  if (v.handling) {
    Err_Show_Message("Internal Error: HrWpInit-07");
    Err_Show_Message("Size=" + std::to_string(chunk.size) + " WBS=" + std::to_string(v.buffer.size()) +
                     " WTI=" + std::to_string(v.index) + " WTS=" + std::to_string(v.received));
    return;
  }
  if (chunk.size <= 0 || !chunk.data) return;
  v.handling = true;
  v.received += chunk.size;
  // Keep the unread part and append; the buffer grows rather than cutting
  // text that an outside module sent.
  const size_t unread_from = std::min(static_cast<size_t>(v.index - 1), v.buffer.size());
  v.buffer.erase(v.buffer.begin(), v.buffer.begin() + static_cast<ptrdiff_t>(unread_from));
  v.base = chunk.position - static_cast<int32_t>(v.buffer.size());
  v.buffer.insert(v.buffer.end(), chunk.data, chunk.data + chunk.size);
  v.index = 1;
  Rdr().SecondaryPosition = v.base;
  if (v.keep_whole) {
    v.whole.insert(v.whole.end(), chunk.data, chunk.data + chunk.size);
    v.buffer.clear();
  } else if (!Wys_Switches().indexing_read) {
    if (v.next_hit < v.pending_hits.size() && !v.buffer.empty()) {
      // The first byte is the current code; the tokens are read from there.
      const uint8_t first = v.buffer[0];
      Rdr().CurrentChar = first == 1 ? 14 : first == 2 ? 13 : first == 3 ? 0 : first;
      v.index = 2;
      Wys_Send_Hit_Positions();
    } else {
      v.buffer.clear();
    }
  }
  v.handling = false;
}

// Asks the viewer for more text until it has delivered at least `wanted`
// characters, it has delivered all, or a request brings nothing.
void Request_Text(int32_t wanted) {
  WysViewerState& v = Wys_Viewer();
  while (!v.whole_text && v.received < wanted) {
    const int32_t before = v.received;
    try {
      Wys_Send(WYS_MSG_MORE_TEXT, 0, 0);
    } catch (const FatalError&) {
      throw;
    } catch (...) {
      // The viewer's own failure ends the request, not the engine's call.
    }
    if (v.received == before) break;
  }
}

// The seek of format 41: the text up to the position is asked for; the
// reader's positions are those Line_Seek stored.
bool Wys_Seek() {
  Request_Text(Rdr().AbsolutePosition);
  return true;
}

}  // namespace

WysViewerState& Wys_Viewer() { return State<WysViewerState>(); }

void Wys_Viewer_Callback(int32_t, const char* text) {
  static const char kEmpty[] = "";
  plat::SendMessage(Msg_Host_Window(), kWysHostText, 1, reinterpret_cast<plat::LPARAM>(text ? text : kEmpty));
}
WysSwitches& Wys_Switches() { return State<WysSwitches>(); }
WysHitSource Wys_Set_Hit_Source(WysHitSource source) {
  const WysHitSource old = Hit_Source();
  Hit_Source() = source;
  return old;
}

plat::LRESULT Wys_Send(plat::MSGID msg, plat::WPARAM wparam, plat::LPARAM lparam) {
  const plat::HWND w = Wys_Viewer().window;
  return w ? plat::SendMessage(w, msg, wparam, lparam) : 0;
}

int16_t Wys_Open_Viewer_Document(const ShortString& path) {
  WysViewerState& v = Wys_Viewer();
  WysSwitches& sw = Wys_Switches();
  v = WysViewerState{};
  v.keep_whole = sw.whole_text;
  if (!Load_Library()) {
    if (!St().failure_reported) Err_Show_Message("Cannot initialize KVVAPI.DLL - may be missing ancillary DLLs");
    St().failure_reported = true;
    return 1;
  }
  WysLibrary& lib = St();
  lib.block.settings_key = kSettingsKey;
  lib.block.redirector = lib.redirector;
  lib.block.send = Send_To;
  v.window = plat::CreateWindow(lib.viewer_proc, &lib.block);
  if (!v.window) {
    if (!lib.failure_reported) Err_Show_Message("Cannot initialize KVVAPI.DLL - may be missing ancillary DLLs");
    lib.failure_reported = true;
    return 1;
  }
  lib.slot_of_window[v.window] = Doc_Slot_Current();
  // Hits in reading order; the viewer does not show paragraph 1 when
  // paragraphs count from 2.
  if (Hit_Source() && !sw.indexing_read) {
    for (const auto& h : Hit_Source()())
      if (!(Input_Settings().paragraphs_from_2 && h.first <= 1)) v.pending_hits.push_back(h);
    std::sort(v.pending_hits.begin(), v.pending_hits.end());
  }
  Wys_Send(WYS_MSG_QUERY, 4, 0);
  uint32_t colours[2] = {0xFFFFFF, Highlight_Colour()};
  const plat::WPARAM access = sw.indexing_read && !sw.whole_text ? 1 : 0;
  if (Wys_Send(WYS_MSG_TEXT_ACCESS, access, reinterpret_cast<plat::LPARAM>(colours)) == 0) {
    Err_Show_Message("Text access feature not available");
    Wys_Close_Viewer_Document();
    return 1;
  }
  // The viewer is a native module: it gets the native form of the path.
  std::string full;
  if (plat::ResolvePath(path.view(), plat::ResolveMode::kExisting, &full) != 0) full = path.str();
  struct {
    const char* path;
    uint8_t zero[80];
  } open_block{full.c_str(), {}};
  if (Wys_Send(WYS_MSG_QUERY, 1, reinterpret_cast<plat::LPARAM>(&open_block)) == 0) {
    Wys_Close_Viewer_Document();
    return 1;
  }
  int32_t display = 0;
  Wys_Send(WYS_MSG_QUERY, 3, reinterpret_cast<plat::LPARAM>(&display));
  v.display = display;
  if (plat::SetWindowProc(v.display, &Wys_Subclass_Proc, nullptr, &v.display_proc, &v.display_context))
    lib.slot_of_display[v.display] = Doc_Slot_Current();
  if (sw.indexing_read) {
    // The viewer delivers its text through the queue: wait for the end, at
    // most 200,000 rounds or 1.5 seconds, however busy the queue is.
    const uint32_t start = plat::GetTickCount();
    for (int round = 0; round < 200000 && !Wys_Viewer().whole_text; ++round) {
      plat::DispatchMessages();
      if (Wys_Viewer().whole_text || plat::GetTickCount() - start > 1500) break;
      plat::Sleep(0);
    }
  }
  // The host hears the viewer's texts once the document is loaded.
  Wys_Send(WYS_MSG_CALLBACK, 10, reinterpret_cast<plat::LPARAM>(&Wys_Viewer_Callback));
  return 0;
}

bool Wys_Open_Step() {
  ReaderState& r = Rdr();
  // The dispatcher opened the file: its date is the document's time stamp.
  int32_t stamp = 0;
  if (!r.keep_path && r.file && r.file->is_open() && Dos_Get_FTime(*r.file, &stamp) == 0) r.ExtraPosition = stamp;
  const int32_t kept = r.ExtraPosition;
  const bool opened = Wys_Open_Viewer_Document(r.DocumentPath) == 0;
  r.ExtraPosition = kept;
  return opened;
}

const FormatReaderEntry& Wys_Reader_Entry() {
  static const FormatReaderEntry kViewer{Wys_Next_Char, Wys_Open_Step, 1, Wys_Seek, Wys_Close_Viewer_Document};
  return kViewer;
}

void Wys_Next_Char() {
  ReaderState& r = Rdr();
  WysViewerState& v = Wys_Viewer();
  if (v.keep_whole) {
    if (r.AbsolutePosition >= static_cast<int32_t>(v.whole.size()) && !v.whole_text) {
      const int32_t before = v.received;
      Request_Text(r.AbsolutePosition + 1);
      if (v.received == before) v.whole_text = true;
    }
    if (r.AbsolutePosition >= static_cast<int32_t>(v.whole.size())) {
      r.CurrentChar = 26;
      return;
    }
    r.CurrentChar = Map_Byte(v.whole[static_cast<size_t>(r.AbsolutePosition)]);
    ++r.AbsolutePosition;
    return;
  }
  if (v.index > static_cast<int32_t>(v.buffer.size())) {
    if (!Wys_Switches().indexing_read) {
      r.CurrentChar = 2;  // no effect: the rest arrives by itself
      return;
    }
    const int32_t before = v.received;
    try {
      if (!v.whole_text) Wys_Send(WYS_MSG_MORE_TEXT, 0, 0);
    } catch (const FatalError&) {
      throw;
    } catch (...) {
      // The viewer's own failure ends its text.
    }
    if (v.received == before) {
      r.CurrentChar = 26;
      return;
    }
  }
  r.AbsolutePosition = v.index + v.base;
  r.CurrentChar = Map_Byte(v.buffer[static_cast<size_t>(v.index - 1)]);
  ++v.index;
}

void Wys_Close_Viewer_Document() {
  WysViewerState& v = Wys_Viewer();
  Unsubclass_Display(v);
  if (v.window) {
    Forget_Window(v.window);
    plat::DestroyWindow(v.window);
  }
  v = WysViewerState{};
}

void Wys_Send_Hit_Positions() {
  WysViewerState& v = Wys_Viewer();
  ReaderState& r = Rdr();
  // The words are the line layer's tokens, counted as indexing counts them,
  // so a hit is marked on the word the index holds. The current code is the
  // byte before `index`.
  ShortString token;
  while (v.index <= static_cast<int32_t>(v.buffer.size())) {
    const int32_t start = v.index + v.base;
    const TTokenKind kind = Line_Next_Token(token, kTokenMax);
    if (kind == kTokEnd) Line_Next_Char();  // a 26 inside the text ends nothing here
    if (kind != kTokWord) continue;
    const std::pair<int32_t, int32_t> here{r.ParagraphNumber, r.WordNumber};
    while (v.next_hit < v.pending_hits.size() && v.pending_hits[v.next_hit] < here) ++v.next_hit;
    if (v.next_hit < v.pending_hits.size() && v.pending_hits[v.next_hit] == here) {
      ++v.next_hit;
      Wys_Send(WYS_MSG_MARK_HIT, v.index + v.base - start, start - 2);
      ++v.hit_count;
      if (static_cast<int32_t>(v.hits.size()) < kWysMaxHitPositions) v.hits.push_back(start - 2);
      v.new_hit = true;
    }
  }
  // A paragraph end read as the last code counts before the next chunk.
  if (r.CurrentChar == 14) {
    if (r.WordNumber != 0) ++r.ParagraphNumber;
    r.WordNumber = 0;
  }
  v.buffer.clear();
  v.index = 1;
}

plat::LRESULT Wys_Window_Proc(plat::HWND window, plat::MSGID msg, plat::WPARAM wparam, plat::LPARAM lparam) {
  switch (msg) {
    case WYS_MSG_PAGE_SETTINGS:
      if (wparam == 1 && lparam) {
        uint8_t* page = reinterpret_cast<uint8_t*>(lparam);
        std::memset(page, 0, 432);
        auto put = [&](int at, int32_t value) { std::memcpy(page + at, &value, 4); };
        for (int at : {68, 72, 76, 80}) put(at, 1440);
        char buf[81] = {};
        Reg_Read_User("QUERY", "Draft FontSize", "10", sizeof buf, buf);
        char* end = nullptr;
        const long size = std::strtol(buf, &end, 10);
        put(84, end && end != buf && *end == '\0' ? static_cast<int32_t>(size) : 10);
        std::memset(buf, 0, sizeof buf);
        Reg_Read_User("QUERY", "Draft FontName", "Courier New", 33, buf);
        std::memcpy(page + 88, buf, std::min<size_t>(std::strlen(buf), 32));
        if (!Wys_Switches().indexing_read) {
          put(36, 1);
          put(44, 1);
        }
        put(56, 1);
        put(60, 2);
        put(64, 2);
        return -1;
      }
      return 0;
    case WYS_MSG_NOTIFY:
      if (wparam == 4) return -1;
      if (wparam == 10) {
        Switch_To_Window(window);
        static const char kEmpty[] = "";
        const char* text = lparam ? reinterpret_cast<const char*>(lparam) : kEmpty;
        plat::SendMessage(Msg_Host_Window(), kWysHostText, 2, reinterpret_cast<plat::LPARAM>(text));
      }
      return 0;
    case WYS_MSG_DISPLAY_EVENT:
      plat::SendMessage(Msg_Host_Window(), kWysHostDisplayEvent, 0, 0);
      return 0;
    case 5326: case 5327: case 5328:
      return plat::SendMessage(Msg_Host_Window(), msg, wparam, lparam);
    case WYS_MSG_MAKE_CURRENT:
      Switch_To_Window(window);
      return 0;
    case WYS_MSG_TEXT: {
      const auto* chunk = reinterpret_cast<const WysTextChunk*>(lparam);
      if (chunk && chunk->viewer) Switch_To_Window(chunk->viewer);
      if (!chunk) {
        Wys_Viewer().whole_text = true;
        return 0;
      }
      Take_Chunk(*chunk);
      return 0;
    }
    default:
      return 0;
  }
}

plat::LRESULT Wys_Subclass_Proc(void*, plat::HWND window, plat::MSGID msg, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (msg == kWysKeyDown || msg == kWysRightButtonDown || msg == kWysRightButtonUp)
    plat::PostMessage(Msg_Host_Window(), msg, wparam, lparam);
  // The document this window shows answers, even while another viewer
  // document is current (its kept procedure is another window's).
  if (Wys_Viewer().display != window || !Wys_Viewer().display_proc) {
    const int32_t slot = Doc_Slot_By_Viewer_Window(window);
    if (slot >= 0 && slot != Doc_Slot_Current()) Doc_Slot_Switch(slot);
  }
  const WysViewerState& v = Wys_Viewer();
  if (v.display != window || !v.display_proc) return 0;
  try {
    return v.display_proc(v.display_context, window, msg, wparam, lparam);
  } catch (...) {
    // The viewer's own procedure failing must not end the engine's call.
    return 0;
  }
}

bool Wys_Viewer_Present() {
  if (St().loaded) return true;
  std::string subfolder;
  plat::HMODULE m = Load_From_Viewer_Folder(&subfolder);
  if (!m) m = plat::LoadLibrary("KVVAPI.DLL");
  const bool present = m && plat::GetProcAddress(m, kWysViewerProcName);
  if (m) plat::FreeLibrary(m);
  return present;
}

void Wys_Unload_Viewer() {
  WysLibrary& lib = St();
  if (!lib.loaded) return;
  for (const auto& [w, slot] : lib.slot_of_window) plat::DestroyWindow(w);
  if (lib.redirector) plat::DestroyWindow(lib.redirector);
  for (plat::HMODULE m : lib.filters) plat::FreeLibrary(m);
  plat::FreeLibrary(lib.module);
  lib = WysLibrary{};
}

}  // namespace kelm
