#include "engine/retrieval/browse/viewer_navigation.h"

#include <climits>

#include "engine/input/doc_slots.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "engine/retrieval/browse/annotations.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/results/current_list.h"

namespace kelm {
namespace {

// The viewer's current selection; false when the window shows no document.
bool Query_Selection(int32_t& s, int32_t& e) {
  WysPositionRecord r{0, 0, -1, -1};
  if (Wys_Send(WYS_MSG_POSITION, 0, reinterpret_cast<plat::LPARAM>(&r)) == 0) return false;
  s = r.selection_start;
  e = r.selection_end;
  return true;
}

void Move(int32_t to, int32_t request = -1) {
  WysPositionRecord r{0, 0, to, request};
  Wys_Send(WYS_MSG_POSITION, 0, reinterpret_cast<plat::LPARAM>(&r));
}

int32_t Document_Hits() { return DocumentHitList().count; }

}  // namespace

// The hits the viewer marks: the open document's hit list, in reading order.
std::vector<std::pair<int32_t, int32_t>> Viewer_Hit_References() {
  std::vector<std::pair<int32_t, int32_t>> out;
  const TRlist& list = DocumentHitList();
  if (list.count <= 0 || Rlist_Is_Freed(list) || !Rlist_Data(list)) return out;
  for (int32_t n = 1; n <= list.count; ++n) {
    const TReference& r = Rlist_Entry(list, n);
    out.emplace_back(r.paragraph, r.word);
  }
  return out;
}

namespace {

const WysHitSource kHitSource = Wys_Set_Hit_Source(Viewer_Hit_References);

// Asks the viewer for more text until `stop` holds, the whole text is in or
// the viewer stops delivering; returns the last text request (-1 when none
// was made).
template <class Stop>
int32_t Ask_For_Text(Stop stop) {
  WysViewerState& v = Wys_Viewer();
  int32_t request = -1;
  int32_t previous = -1;
  bool first = true;
  while (first || (!stop() && !v.whole_text && v.received != previous)) {
    first = false;
    previous = v.received;
    request = v.received;
    Move(v.received + 1, request);
  }
  return request;
}

// The annotations that are navigation targets (kind 6 is not), by their
// position in the viewer's text; none unless the store is in use.
template <class F>
void For_Each_Annotation(F f) {
  const AnnoState& a = Anno_State();
  if (!a.loaded) return;
  for (const TAnnoEntry& e : a.entries)
    if (e.kind != kAnnoDeleted) f(e.line);
}

void Next_Hit(int32_t e) {
  WysViewerState& v = Wys_Viewer();
  auto after = [&]() -> int32_t {
    for (int32_t p : v.hits)
      if (p > e) return p;
    return -1;
  };
  int32_t to = after();
  int32_t request = -1;
  if (to < 0 && static_cast<int32_t>(v.hits.size()) < Document_Hits()) {
    v.new_hit = false;
    request = Ask_For_Text([&] { return Wys_Viewer().new_hit; });
    to = after();
  }
  Move(to < 0 ? e : to, request);
}

void First_Hit() {
  if (Document_Hits() <= 0) return;
  const int32_t request = Ask_For_Text([] { return !Wys_Viewer().hits.empty(); });
  int32_t to = -1;
  for (int32_t p : Wys_Viewer().hits)
    if (p >= 0) {
      to = p;
      break;
    }
  Move(to, request);
}

int32_t Neighbour_Bits(int32_t s, int32_t e) {
  const WysViewerState& v = Wys_Viewer();
  int32_t bits = 0;
  For_Each_Annotation([&](int32_t p) {
    if (p < s) bits |= 8;
    if (p > e) bits |= 4;
  });
  if (!v.hits.empty() && v.hits.front() < s) bits |= 2;
  if (e != 0 && (static_cast<int32_t>(v.hits.size()) < Document_Hits() || (!v.hits.empty() && v.hits.back() > e)))
    bits |= 1;
  return bits;
}

}  // namespace

void Viewer_Multiplex(int32_t handle, int16_t code, intptr_t* p) {
  if (code == 10) {
    Wys_Switches().indexing_read = true;
    Wys_Switches().whole_text = true;
    return;
  }
  // A caller's bad handle is a numbered error here, as in the other
  // document exports, rather than the slot switch's fatal internal error.
  if (!Browse_Select_Document(handle)) return;
  WysViewerState& v = Wys_Viewer();
  if (code == 8) {
    Wys_Send(WYS_MSG_QUERY, 3, reinterpret_cast<plat::LPARAM>(p));
    return;
  }
  if (code == 9) {
    if (p) *p = v.received;
    return;
  }
  int32_t s = 0, e = 0;
  if (!Query_Selection(s, e)) return;
  switch (code) {
    case 1: Next_Hit(e); break;
    case 2: {
      int32_t to = s;
      for (int32_t h : v.hits)
        if (h < s) to = h;
      Move(to);
      break;
    }
    case 3: {
      int32_t to = INT32_MAX;
      For_Each_Annotation([&](int32_t a) { if (a > e && a < to) to = a; });
      if (to != INT32_MAX) Move(to);
      break;
    }
    case 4: {
      int32_t to = INT32_MIN;
      For_Each_Annotation([&](int32_t a) { if (a < s && a > to) to = a; });
      if (to != INT32_MIN) Move(to);
      break;
    }
    case 5: if (p) *p = Neighbour_Bits(s, e); break;
    case 6:
      if (p) {
        const int32_t at = static_cast<int32_t>(*p) == -1 ? s : static_cast<int32_t>(*p);
        const plat::LRESULT page = Wys_Send(WYS_MSG_PAGE_OF, 0, at);
        *p = page == -1 ? 1 : page;
      }
      break;
    case 7: First_Hit(); break;
    case 11: if (p) *p = 0; break;
    case 12:
      if (!v.whole_text) Move(INT32_MAX);
      Wys_Send(WYS_MSG_COMMAND, 2, 0);
      break;
    case 13: if (p) *p = s; break;
    case 14: if (p) *p = v.whole_text ? 1 : 0; break;
    case 15:
      if (p && *p) {
        const auto* c = reinterpret_cast<const int32_t*>(*p);
        WysRangeRecord r{{c[0], 0, c[1], 0, 0, c[2]}};
        Wys_Send(WYS_MSG_SELECT, 1, reinterpret_cast<plat::LPARAM>(&r));
      }
      break;
    default: break;
  }
}

}  // namespace kelm

