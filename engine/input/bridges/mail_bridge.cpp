#include "engine/input/bridges/mail_bridge.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/path_forms.h"
#include "engine/input/input_settings.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "platform/fs/file_ops.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

// An item longer than this is cut: no mail system renders items near it.
constexpr int32_t kMaxItemBytes = int32_t{64} << 20;
constexpr int32_t kEmptyItemBytes = 100;

// Process-wide, as the library's own state is.
struct BridgeRecord {
  std::mutex mu;
  plat::HMODULE module = nullptr;
  MailStoreFunctions fn;
  std::set<const StateSet*> holders;  // the instances holding a reference
  ShortString store_folder;           // the folder whose KELM.MAL the library read
  // Held by each fetch of an item, whichever thread makes it: the library
  // takes one call at a time, and a run fetches ahead on a thread apart.
  std::mutex library_mu;
};
// The record outlives every instance; it is freed when the engine itself is
// unloaded (dlclose or exit) with no mail-store library held, so a host that
// unloads the engine leaks nothing. One still held stays for the threads that
// may run on past static destruction.
struct BridgeHolder {
  BridgeRecord* record = new BridgeRecord;
  ~BridgeHolder() {
    if (!record->module && record->holders.empty()) delete record;
  }
};
BridgeRecord& Bridge() {
  static BridgeHolder holder;
  return *holder.record;
}

template <class F>
bool Bind(plat::HMODULE m, const char* name, F& slot) {
  slot = reinterpret_cast<F>(plat::GetProcAddress(m, name));
  return slot != nullptr;
}

bool Bind_All(plat::HMODULE m, MailStoreFunctions& f) {
  // In the order the library documents; one missing name and none is used.
  return Bind(m, "emClose", f.emClose) && Bind(m, "emGet", f.emGet) && Bind(m, "emOpen", f.emOpen) &&
         Bind(m, "emOpenAttach", f.emOpenAttach) && Bind(m, "emInit", f.emInit) &&
         Bind(m, "emDiscard", f.emDiscard) && Bind(m, "emReadIni", f.emReadIni) &&
         Bind(m, "emGetNextFolder", f.emGetNextFolder) && Bind(m, "emGetFirstFolder", f.emGetFirstFolder) &&
         Bind(m, "emGetNextHeader", f.emGetNextHeader) && Bind(m, "emGetFirstHeader", f.emGetFirstHeader) &&
         (Bind(m, "emGetUnreadSystems", f.emGetUnreadSystems) || true) &&  // optional
         (Bind(m, "emGetItemNote", f.emGetItemNote) || true) &&             // optional
         (Bind(m, "emSetCodePage", f.emSetCodePage) || true);               // optional
}

// The attachment mark at the end of a mail-store name: "[", the item's key,
// "-", decimal digits, "]".
bool Has_Attachment_Mark(std::string_view p) {
  const size_t close = p.rfind(']');
  const size_t open = p.rfind('[');
  if (close == std::string_view::npos || open == std::string_view::npos || open > close) return false;
  const size_t dash = p.substr(0, close).rfind('-');
  if (dash == std::string_view::npos || dash < open || dash + 1 == close) return false;
  return std::all_of(p.begin() + dash + 1, p.begin() + close, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void Mal_To_Short(std::string_view text, unsigned char (&out)[256]) {
  const size_t n = std::min<size_t>(text.size(), 255);
  out[0] = static_cast<unsigned char>(n);
  if (n) std::memcpy(out + 1, text.data(), n);
}

ShortString Mal_From_Short(const unsigned char* buf, size_t max_length) {
  const size_t n = std::min<size_t>(buf[0], max_length);
  return ShortString(std::string_view(reinterpret_cast<const char*>(buf + 1), n));
}

bool Mal_Bridge_Load() {
  BridgeRecord& b = Bridge();
  std::lock_guard<std::mutex> lock(b.mu);
  const StateSet* me = &CurrentStateSet();
  if (b.holders.count(me)) return true;
  if (!b.module) {
    plat::HMODULE m = plat::LoadLibrary(KELMU_MODULE_NAME);
    if (!m) return false;
    MailStoreFunctions f;
    if (!Bind_All(m, f)) {
      plat::FreeLibrary(m);
      return false;
    }
    b.module = m;
    b.fn = f;
    b.store_folder.clear();
  }
  b.holders.insert(me);
  return true;
}

void Mal_Bridge_Unload() {
  BridgeRecord& b = Bridge();
  std::lock_guard<std::mutex> lock(b.mu);
  if (!b.holders.erase(&CurrentStateSet()) || !b.holders.empty() || !b.module) return;
  b.fn.emDiscard();
  plat::FreeLibrary(b.module);
  b.module = nullptr;
  b.fn = {};
  b.store_folder.clear();
}

bool Mal_Bridge_Loaded() {
  BridgeRecord& b = Bridge();
  std::lock_guard<std::mutex> lock(b.mu);
  return b.holders.count(&CurrentStateSet()) != 0;
}

const MailStoreFunctions& Mal_Functions() { return Bridge().fn; }

void Mal_Apply_Folder(const ShortString& index_folder, bool reread) {
  BridgeRecord& b = Bridge();
  if (!b.module) return;
  // The library's text is the index's, in its code page whatever the system's.
  if (b.fn.emSetCodePage) b.fn.emSetCodePage(Engine_Code_Page());
  const bool same = b.store_folder.view() == index_folder.view();
  if (same && !reread) return;
  if (!same && !b.store_folder.empty()) b.fn.emDiscard();
  b.fn.emInit();
  unsigned char ini[256];
  Mal_To_Short(index_folder.str() + "KELM.MAL", ini);
  b.fn.emReadIni(ini);
  b.store_folder = index_folder;
}

namespace {

// emOpen, emGet up to the first 26 (or the size given), emClose.
// What the library says it could not give of the item it opened last.
ShortString Item_Note() {
  const MailStoreFunctions& f = Mal_Functions();
  unsigned char buf[256] = {};
  if (!f.emGetItemNote || f.emGetItemNote(buf, 255) <= 0) return {};
  return Mal_From_Short(buf, 255);
}

bool Read_Item(const ShortString& doc_name, std::string& item, int32_t& size, int32_t& date, bool* cut,
               ShortString* note) {
  const MailStoreFunctions& f = Mal_Functions();
  std::lock_guard<std::mutex> library(Bridge().library_mu);
  Mal_Apply_Folder(Input_Index_Folder());
  unsigned char name[256];
  Mal_To_Short(doc_name.view(), name);
  size = 0;
  date = 0;
  if (f.emOpen(name, &size, &date) == 0) return false;
  *note = Item_Note();
  if (size == 0) size = kEmptyItemBytes;
  const bool larger = size > kMaxItemBytes;
  size = std::clamp(size, 1, kMaxItemBytes);
  item.clear();
  item.reserve(static_cast<size_t>(size));
  TMailReadState state;
  std::memset(&state, 0, sizeof state);
  while (item.size() < static_cast<size_t>(size)) {
    const int32_t c = f.emGet(&state);
    item.push_back(static_cast<char>(c));
    if ((c & 0xFF) == KELMU_CODE_END) break;
  }
  // The store's item went on past the bound: its text is cut there.
  *cut = larger && (item.empty() || (static_cast<uint8_t>(item.back()) != KELMU_CODE_END));
  f.emClose();
  return true;
}

// The item's text becomes the open document's memory image.
void Image_Item(std::string_view item, int32_t size, int32_t date, bool cut, const ShortString& note) {
  ReaderState& r = Rdr();
  r.text_cut = note;
  if (cut)
    r.text_cut = ShortString((note.empty() ? "" : note.str() + "; ") + "only its first " +
                             std::to_string(kMaxItemBytes >> 20) + " MB read");
  r.LineWidth = kMailLineWidth;
  MemImage_Reset(r.image);
  MemImage_Append_String(r.image, item);
  r.DocumentSize = size;
  r.DocumentTimeStamp = date;
  r.AbsolutePosition = 0;
}

// A member name in parentheses at the end of a path stays out of the
// mail-store name: (name, member).
std::pair<std::string, std::string> Split_Member(std::string p) {
  std::string kept;
  if (!p.empty() && p.back() == ')') {
    const size_t open = p.rfind('(');
    if (open != std::string::npos) {
      kept = p.substr(open + 1, p.size() - open - 2);
      p.resize(open);
      while (!p.empty() && p.back() == ' ') p.pop_back();
    }
  }
  return {std::move(p), std::move(kept)};
}

constinit thread_local MailPreload* t_preload = nullptr;

}  // namespace

bool Mal_Load_Item(const ShortString& doc_name) {
  if (!Mal_Bridge_Loaded()) return false;
  std::string item;
  int32_t size = 0, date = 0;
  bool cut = false;
  ShortString note;
  if (!Read_Item(doc_name, item, size, date, &cut, &note)) return false;
  Image_Item(item, size, date, cut, note);
  return true;
}

MailPreload::~MailPreload() {
  if (!taken && !kept && !temp.empty()) plat::DeleteFile(temp.view());
}

bool Mal_Is_Attachment_Name(std::string_view doc_name) {
  return Has_Attachment_Mark(Split_Member(std::string(doc_name)).first);
}

namespace {

// emOpenAttach: the copy's name goes to `temp`. The instance holds the bridge.
bool Open_Attachment(const ShortString& doc_name, ShortString& temp, ShortString* note) {
  temp.clear();
  if (note) note->clear();
  std::lock_guard<std::mutex> library(Bridge().library_mu);
  Mal_Apply_Folder(Input_Index_Folder());
  unsigned char name[256];
  Mal_To_Short(doc_name.view(), name);
  unsigned char out[256] = {};
  if (Mal_Functions().emOpenAttach(name, out, 255) == 0) return false;
  temp = Mal_From_Short(out, 255);
  if (note) *note = Item_Note();
  return !temp.empty();
}

// The copy of an archive attachment for one of its members: the one copy of
// the attachment that its members share (written by the first).
bool Member_Copy(const std::string& attachment, ShortString& temp, ZipCopyHold* kept) {
  const std::string key = "mail\n" + attachment;
  *kept = Zip_Kept_Copy(key);
  if (*kept) {
    temp = Zip_Copy_Path(**kept);
    return true;
  }
  if (!Mal_Bridge_Open_Item(ShortString(attachment), temp)) return false;
  *kept = Zip_Keep_Copy(key, temp);  // null outside a run: the copy is the open's
  return true;
}

}  // namespace

bool Mal_Is_Archive_Member_Name(std::string_view doc_name) {
  return !Split_Member(std::string(doc_name)).second.empty();
}

void Mal_Fetch(const ShortString& doc_name, MailPreload& out) {
  const auto [p, member] = Split_Member(doc_name.str());
  out.attachment = Has_Attachment_Mark(p);
  if (out.attachment && !member.empty()) out.fetched = Member_Copy(p, out.temp, &out.kept);
  else
    out.fetched = out.attachment ? Open_Attachment(ShortString(p), out.temp, &out.note)
                                 : Read_Item(doc_name, out.bytes, out.size, out.date, &out.cut, &out.note);
}

MailPreloadScope::MailPreloadScope(MailPreload* preload) : previous_(t_preload) { t_preload = preload; }
MailPreloadScope::~MailPreloadScope() { t_preload = previous_; }

bool Mal_Open_Item(const ShortString& doc_name) {
  if (MailPreload* pre = t_preload) {
    if (pre->attachment || !pre->fetched) return false;
    Image_Item(pre->bytes, pre->size, pre->date, pre->cut, pre->note);
    return true;
  }
  return Mal_Bridge_Load() && Mal_Load_Item(doc_name);
}

void Mal_Next_Char() { MemImage_Next_Char(); }

bool Mal_Bridge_Open_Item(const ShortString& doc_name, ShortString& temp, ShortString* note) {
  if (!Mal_Bridge_Loaded()) {
    temp.clear();
    if (note) note->clear();
    return false;
  }
  return Open_Attachment(doc_name, temp, note);
}

bool Mal_Pre_Open_Step(ShortString& path) {
  MailPreload* pre = t_preload;
  if (!pre && !Mal_Bridge_Load()) return true;  // format 53 then fails the open
  const auto [p, kept_name] = Split_Member(path.str());
  if (!Has_Attachment_Mark(p)) return true;
  ShortString temp, note;
  ZipCopyHold kept;
  if (pre) {
    if (!pre->attachment || !pre->fetched) return false;
    temp = pre->temp;
    note = pre->note;
    kept = pre->kept;
    pre->taken = true;  // the close erases it now
  } else if (!(kept_name.empty() ? Mal_Bridge_Open_Item(ShortString(p), temp, &note) : Member_Copy(p, temp, &kept))) {
    return false;
  }
  ReaderState& r = Rdr();
  // A member's note would be the archive's: said once, with the attachment.
  if (kept_name.empty() && !note.empty()) r.text_cut = note;
  if (!kept) r.delete_at_close = temp;
  path = kept_name.empty() ? temp : ShortString(temp.str() + " (" + kept_name + ")");
  r.DocumentPath = path;
  return true;
}

}  // namespace kelm
