// A stand-in for the outside rich viewer: one window procedure, exported under
// the name the engine binds, that opens a text file (of a compound file, its
// printable runs) and delivers its text in chunks to the engine's redirector
// window, answers the navigation messages and records what the engine asked
// of it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/bridges/viewer_bridge.h"

using namespace kelm;
using namespace kelm::plat;

namespace {

struct Viewer {
  const WysCreateBlock* block = nullptr;
  std::string text;
  size_t sent = 0;
  bool finished = false;
};
std::map<HWND, Viewer> viewers;
int chunk_size = 8;
// A request for more text fails inside the viewer, which then shows no display
// window (whose subclass would stand between the engine and the failure).
bool throw_on_more = false;
int text_access = 1;
int32_t sel_start = 0, sel_end = 0;
int32_t page_answer = 3;
int marks = 0, commands = 0, moves = 0, requests = 0, opens = 0, inputs = 0;
int32_t last_move = -2, last_request = -2;
void (*callback)(int32_t, const char*) = nullptr;
std::vector<int32_t> mark_starts;

// The text a viewer shows of a compound file (a Word file): here, its runs of
// four or more printable bytes, a blank after each.
std::string Printable_Runs(const std::string& bytes) {
  std::string out, run;
  for (char c : bytes + '\0') {
    if (c >= 32 && c < 127) {
      run += c;
      continue;
    }
    if (run.size() >= 4) out += run + ' ';
    run.clear();
  }
  return out;
}

// Sends the next chunk, or the end of the text when all was sent.
void Deliver(HWND hwnd, Viewer& v) {
  if (v.finished) return;
  if (v.sent >= v.text.size()) {
    v.finished = true;
    v.block->send(v.block->redirector, WYS_MSG_TEXT, 0, 0);
    return;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(chunk_size), v.text.size() - v.sent);
  WysTextChunk c{static_cast<int32_t>(v.sent), static_cast<int32_t>(n),
                 reinterpret_cast<const uint8_t*>(v.text.data() + v.sent), hwnd};
  v.sent += n;
  v.block->send(v.block->redirector, WYS_MSG_TEXT, 0, reinterpret_cast<LPARAM>(&c));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) LRESULT kvVAPI(void* context, HWND hwnd, MSGID msg, WPARAM wp, LPARAM lp) {
  Viewer& v = viewers[hwnd];
  if (!v.block) v.block = static_cast<const WysCreateBlock*>(context);
  switch (msg) {
    case WYS_MSG_QUERY:
      if (wp == 1) {
        const char* path = *reinterpret_cast<const char* const*>(lp);
        FILE* f = std::fopen(path, "rb");
        if (!f) return 0;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.text.append(buf, n);
        std::fclose(f);
        if (v.text.compare(0, 4, "\xD0\xCF\x11\xE0") == 0) v.text = Printable_Runs(v.text);
        ++opens;
        Deliver(hwnd, v);  // the first chunk arrives with the open
        return 1;
      }
      if (wp == 3 && lp) *reinterpret_cast<int32_t*>(lp) = throw_on_more ? 0 : static_cast<int32_t>(hwnd);
      return 1;
    case WYS_MSG_TEXT_ACCESS:
      return text_access;
    case WYS_MSG_MARK_HIT:
      ++marks;
      mark_starts.push_back(static_cast<int32_t>(lp));
      return 1;
    case WYS_MSG_MORE_TEXT:
      if (throw_on_more) throw std::runtime_error("the viewer failed");
      Deliver(hwnd, v);
      return 1;
    case WYS_MSG_POSITION: {
      if (v.text.empty()) return 0;
      auto* r = reinterpret_cast<WysPositionRecord*>(lp);
      r->selection_start = sel_start;
      r->selection_end = sel_end;
      if (r->text_request != -1) {
        ++requests;
        Deliver(hwnd, v);
      }
      if (r->go_to != -1) {
        ++moves;
        last_move = r->go_to;
        last_request = r->text_request;
        // A move past the text received makes the viewer deliver the rest.
        if (r->text_request == -1)
          while (!v.finished && static_cast<size_t>(r->go_to) > v.sent) Deliver(hwnd, v);
      }
      return 1;
    }
    case WYS_MSG_CALLBACK:
      if (wp == 10) callback = reinterpret_cast<void (*)(int32_t, const char*)>(lp);
      return 1;
    case WYS_MSG_PAGE_OF:
      return page_answer;
    case 256:  // a key, the right button down and up: counted, answered 5
    case 516:
    case 517:
      ++inputs;
      return 5;
    case WYS_MSG_COMMAND:
      if (wp == 2) ++commands;
      return 1;
    default:
      return 0;
  }
}

__attribute__((visibility("default"))) void standin_set(int chunk, int access, int32_t s, int32_t e, int32_t page) {
  chunk_size = chunk;
  text_access = access;
  sel_start = s;
  sel_end = e;
  page_answer = page;
}
__attribute__((visibility("default"))) void standin_throw_on_more(bool on) { throw_on_more = on; }
__attribute__((visibility("default"))) void standin_reset() {
  viewers.clear();
  throw_on_more = false;
  marks = commands = moves = requests = opens = inputs = 0;
  last_move = last_request = -2;
  mark_starts.clear();
}
// Calls the callback the engine installed; false when none was.
__attribute__((visibility("default"))) bool standin_call_back(const char* text) {
  if (!callback) return false;
  callback(0, text);
  return true;
}
// marks, commands, moves, requests, opens, last move, last request, inputs
__attribute__((visibility("default"))) int32_t standin_count(int which) {
  const int32_t v[] = {marks, commands, moves, requests, opens, last_move, last_request, inputs};
  return which >= 0 && which < 8 ? v[which] : -1;
}

}  // extern "C"
