// The bridge to the outside rich viewer ("KVVAPI.DLL", bound by exported name
// once per instance and unbound at Close_Instance). Documents of format 41 are
// shown by a viewer window of their own; the viewer delivers the document's
// text back through the engine's hidden redirector window, which counts it,
// keeps it for the format-41 reader and tells the viewer where the hits are.
// Without the module the viewer formats open with result 1 after one message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/bridges/viewer_formats.h"
#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"
#include "platform/win/win_types.h"

namespace kelm {

// Viewer messages (numbers fixed by the viewer's interface).
constexpr plat::MSGID WYS_MSG_QUERY = 5024;      // 1 open, 3 display window, 4 created
constexpr plat::MSGID WYS_MSG_COMMAND = 5027;    // 2: end of document
constexpr plat::MSGID WYS_MSG_CALLBACK = 5028;   // 10: installs the callback
constexpr plat::MSGID WYS_MSG_TEXT_ACCESS = 5224;
constexpr plat::MSGID WYS_MSG_MARK_HIT = 5225;   // wParam length, lParam start
constexpr plat::MSGID WYS_MSG_POSITION = 5226;   // lParam: WysPositionRecord*
constexpr plat::MSGID WYS_MSG_PAGE_OF = 5227;
constexpr plat::MSGID WYS_MSG_SELECT = 5228;     // lParam: WysRangeRecord*
constexpr plat::MSGID WYS_MSG_MORE_TEXT = 5232;
// From the viewer to the redirector window.
constexpr plat::MSGID WYS_MSG_TEXT = 5324;       // lParam: WysTextChunk* or 0 (all delivered)
constexpr plat::MSGID WYS_MSG_PAGE_SETTINGS = 5151;
constexpr plat::MSGID WYS_MSG_NOTIFY = 5124;
constexpr plat::MSGID WYS_MSG_DISPLAY_EVENT = 5325;
constexpr plat::MSGID WYS_MSG_MAKE_CURRENT = 4186;

// What the host window (the parent of the viewer's display window: here the
// instance's host window) receives from the viewer.
constexpr plat::MSGID kWysHostDisplayEvent = 2021;
constexpr plat::MSGID kWysHostText = 2025;  // wParam 1 callback text, 2 notification text

constexpr int32_t kWysBufferSize = 65535;
constexpr int32_t kWysMaxHitPositions = 4000;

// The records that cross to the viewer.
struct WysPositionRecord {
  int32_t selection_start;
  int32_t selection_end;
  int32_t go_to;         // -1: stay
  int32_t text_request;  // -1, or the characters received when more text is asked for
};
struct WysRangeRecord {
  int32_t v[6];
};
// A chunk of text; `viewer` is the viewer window that sends it (the
// redirector serves every open viewer document).
struct WysTextChunk {
  int32_t position;
  int32_t size;
  const uint8_t* data;
  plat::HWND viewer;
};
using WysSendProc = plat::LRESULT (*)(plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM);
// The creation data of a viewer window: kind 2, the engine's settings key
// below which the viewer's configuration lives, -1 in the fifth field; the
// redirector window and the send call the viewer uses to talk back.
struct WysCreateBlock {
  int32_t kind = 2;
  const char* settings_key = nullptr;
  int32_t reserved[2] = {0, 0};
  int32_t fifth = -1;
  plat::HWND redirector = 0;
  WysSendProc send = nullptr;
};
// The window procedure the viewer module exports under this name; the bridge
// creates each viewer window with it.
constexpr const char* kWysViewerProcName = "kvVAPI";
// The class of the hidden window through which the viewer talks back.
constexpr const char* kWysRedirectorClass = "KELM-WFW-REDIRECTOR";

// The viewer state of the open document (swapped with its slot).
struct WysViewerState {
  plat::HWND window = 0;          // none when the document is not shown by the viewer
  plat::HWND display = 0;         // the viewer's display window
  // The display window's own procedure, kept while Wys_Subclass_Proc is on it.
  plat::WindowProc display_proc = nullptr;
  void* display_context = nullptr;
  int32_t received = 0;           // characters delivered so far
  std::vector<int32_t> hits;      // positions of the hits sent, ascending, at most 4000
  int32_t hit_count = 0;          // hits sent (may pass 4000)
  bool new_hit = false;
  bool whole_text = false;        // the viewer has delivered all of its text
  bool handling = false;          // a chunk is being handled (re-entry is refused)
  std::vector<uint8_t> buffer;    // text received and not yet read
  int32_t index = 1;              // 1-based next byte of buffer
  int32_t base = 0;               // text position of the first buffer byte
  bool keep_whole = false;        // the whole text is kept in `whole`
  std::vector<uint8_t> whole;
  // Hit references still to meet in the arriving text, in reading order.
  std::vector<std::pair<int32_t, int32_t>> pending_hits;
  size_t next_hit = 0;
};
WysViewerState& Wys_Viewer();

// The instance's switches: the indexing-read switch (the document is read for
// its text rather than shown) and the whole-text switch (the text is kept
// whole and read from there). The one-shot pair of WYSIWYG_Multiplex code 10
// sets both for the next Open_Document.
struct WysSwitches {
  bool indexing_read = false;
  bool whole_text = false;
};
WysSwitches& Wys_Switches();

// The hit references (paragraph, word) of the document being opened, in
// reading order; the browsing layer installs it. None: no hits are marked.
// Returns the source installed before.
using WysHitSource = std::vector<std::pair<int32_t, int32_t>> (*)();
WysHitSource Wys_Set_Hit_Source(WysHitSource source);

// The viewer's configuration below the engine's machine key, written when its
// HOME (the viewer folder, without a final backslash) or KVERSION is not
// current; both sides use this version text.
constexpr char kWysViewerVersion[] = "61i6503";
void Wys_Write_Viewer_Registry(const std::string& viewer_folder);


// Whether the viewer module can be loaded: without it no document is read
// through the viewer, whatever the options ask.
bool Wys_Viewer_Present();
int16_t Wys_Open_Viewer_Document(const ShortString& path);
bool Wys_Open_Step();  // the dispatcher's open step of format 41
struct FormatReaderEntry;
const FormatReaderEntry& Wys_Reader_Entry();
void Wys_Next_Char();
void Wys_Close_Viewer_Document();
void Wys_Send_Hit_Positions();
// Installed in the viewer (WYS_MSG_CALLBACK 10): its text goes to the host.
void Wys_Viewer_Callback(int32_t value, const char* text);
plat::LRESULT Wys_Window_Proc(plat::HWND window, plat::MSGID msg, plat::WPARAM wparam, plat::LPARAM lparam);
// Put on the viewer's display window: the user's keys and right button go to
// the host window as well, then the display's own procedure answers, in the
// slot of the document the window shows.
plat::LRESULT Wys_Subclass_Proc(void* context, plat::HWND window, plat::MSGID msg, plat::WPARAM wparam,
                                plat::LPARAM lparam);
constexpr plat::MSGID kWysKeyDown = 256, kWysRightButtonDown = 516, kWysRightButtonUp = 517;
// Sends a message to the current document's viewer window; 0 when it has none.
plat::LRESULT Wys_Send(plat::MSGID msg, plat::WPARAM wparam, plat::LPARAM lparam);

}  // namespace kelm
