/*
 * Finds the mail client library on the machine, binds its exported functions by name and presents
 * them as a TVimProvider. LoadVimLibrary gets a module from FindLibrary, fills a Functions table
 * from kVimFunctionNames and hands both to a TVimLibrary, which owns the module from then on. Each
 * method turns C++ arguments into the fixed buffers and descriptors the C functions take, makes
 * one call and copies the results out. The library's status comes back unchanged, zero meaning
 * success, while a function that was not bound gives kNotBound. Handles and positions stay with
 * the caller, so sessions, containers and messages must be closed before the last reference to the
 * provider goes.
 */
#include "mailstore/systems/vim_library.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kelm_modules.h"
#include "mailstore/native_path.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "platform/win/module_loader.h"

namespace kelm::mail {

// The order matters: LoadVimLibrary picks names by literal index, so moving an entry here without
// its Bind line would put a function into a pointer of another type.
const char* const kVimFunctionNames[16] = {
    "VIMInitialize",           "VIMOpenSession",           "VIMGetDefaultSessionInfo",  "VIMCloseSession",
    "VIMTerminate",            "VIMStatusText",            "VIMOpenMessageContainer",   "VIMCloseMessageContainer",
    "VIMEnumerateMsgAttrValues", "VIMEnumerateMessages",   "VIMOpenMessage",            "VIMEnumerateMessageRecipients",
    "VIMEnumerateMessageItems", "VIMGetMessageItem",       "VIMCloseMessage",           "VIMGetMessageHeader"};

namespace {

// The status of a call the library does not offer.
constexpr int32_t kNotBound = -1;
constexpr uint32_t kSessionInfoSize = 256;  // 255 characters and the NUL
constexpr uint32_t kStatusTextSize = 1024;
constexpr uint32_t kRecipientTextSize = 1024;
// Width of one subject slot in the buffer of VIMEnumerateMessages; entry i starts at i * 80.
constexpr uint32_t kSubjectSize = 80;
// Equal to the size of a uint64_t, since references are copied byte for byte between the library's
// buffers and the 64-bit values callers hold.
constexpr uint32_t kReferenceSize = 8;

// A null pointer marks an export the library lacks. Initialize and OpenSession are the exceptions:
// LoadVimLibrary refuses a library without them, so they are non-null in every table given to a
// TVimLibrary.
struct Functions {
  KelmVimInitialize Initialize = nullptr;
  KelmVimOpenSession OpenSession = nullptr;
  KelmVimGetDefaultSessionInfo GetDefaultSessionInfo = nullptr;
  KelmVimCloseSession CloseSession = nullptr;
  KelmVimTerminate Terminate = nullptr;
  KelmVimStatusText StatusText = nullptr;
  KelmVimOpenMessageContainer OpenMessageContainer = nullptr;
  KelmVimCloseMessageContainer CloseMessageContainer = nullptr;
  KelmVimEnumerateMsgAttrValues EnumerateMsgAttrValues = nullptr;
  KelmVimEnumerateMessages EnumerateMessages = nullptr;
  KelmVimOpenMessage OpenMessage = nullptr;
  KelmVimEnumerateMessageRecipients EnumerateMessageRecipients = nullptr;
  KelmVimEnumerateMessageItems EnumerateMessageItems = nullptr;
  KelmVimGetMessageItem GetMessageItem = nullptr;
  KelmVimCloseMessage CloseMessage = nullptr;
  KelmVimGetMessageHeader GetMessageHeader = nullptr;
};

// T is deduced from the field passed in, and the cast is unchecked, so the declared type of the
// field is the only statement of the signature. A missing export leaves null there.
template <class T>
void Bind(plat::HMODULE m, const char* name, T* out) {
  *out = reinterpret_cast<T>(plat::GetProcAddress(m, name));
}

// Stops at the first NUL or at n, so a buffer filled to the last byte without a terminator is
// still read within its bounds.
std::string Zstr(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Sole owner of the module handle. Copying is deleted because a second destructor would release
// the same load twice.
class TVimLibrary final : public TVimProvider {
 public:
  TVimLibrary(plat::HMODULE module, const Functions& fn) : module_(module), fn_(fn) {}
  // The pointers in fn_ lead into this module and are dead after this call.
  ~TVimLibrary() override { plat::FreeLibrary(module_); }
  TVimLibrary(const TVimLibrary&) = delete;
  TVimLibrary& operator=(const TVimLibrary&) = delete;

  // Called without a null check, as is OpenSession, because LoadVimLibrary has already turned away
  // a library without either.
  int32_t VIMInitialize() override { return fn_.Initialize(); }
  void VIMTerminate() override {
    if (fn_.Terminate) fn_.Terminate();
  }
  int32_t VIMGetDefaultSessionInfo(std::string* path, std::string* name) override {
    if (!fn_.GetDefaultSessionInfo) return kNotBound;
    char p[kSessionInfoSize] = {}, n[kSessionInfoSize] = {};
    // On failure the two output strings keep what the caller had in them, unlike the handle
    // outputs of the open calls, which are set to zero.
    const int32_t r = fn_.GetDefaultSessionInfo(sizeof p, p, sizeof n, n);
    if (r == 0) {
      *path = Zstr(p, sizeof p);
      *name = Zstr(n, sizeof n);
    }
    return r;
  }
  // Version and charset are narrowed to the 16 bits the C function takes. A refused call leaves
  // zero in *session, so a stale handle cannot be mistaken for a new one.
  int32_t VIMOpenSession(const std::string& path, const std::string& name, const std::string& password,
                         int32_t version, int32_t charset, uint64_t* session) override {
    KelmVimHandle h = 0;
    const int32_t r = fn_.OpenSession(path.c_str(), name.c_str(), password.c_str(), static_cast<uint16_t>(version),
                                      static_cast<uint16_t>(charset), &h);
    *session = r == 0 ? h : 0;
    return r;
  }
  int32_t VIMCloseSession(uint64_t session) override {
    return fn_.CloseSession ? fn_.CloseSession(session) : kNotBound;
  }
  // Has no status of its own: empty strings are how the caller learns that the function is absent
  // or that it failed.
  void VIMStatusText(uint64_t session, int32_t status, std::string* text, std::string* extended) override {
    text->clear();
    extended->clear();
    if (!fn_.StatusText) return;
    std::vector<char> t(kStatusTextSize), e(kStatusTextSize);
    if (fn_.StatusText(session, status, kStatusTextSize, t.data(), kStatusTextSize, e.data()) != 0) return;
    *text = Zstr(t.data(), t.size());
    *extended = Zstr(e.data(), e.size());
  }
  int32_t VIMOpenMessageContainer(uint64_t session, const std::string& name, uint64_t* container) override {
    if (!fn_.OpenMessageContainer) return kNotBound;
    KelmVimHandle h = 0;
    // No name: the default container.
    const int32_t r = fn_.OpenMessageContainer(session, name.empty() ? nullptr : name.c_str(), &h);
    *container = r == 0 ? h : 0;
    return r;
  }
  int32_t VIMCloseMessageContainer(uint64_t container) override {
    return fn_.CloseMessageContainer ? fn_.CloseMessageContainer(container) : kNotBound;
  }
  // Each value comes back as its whole slot of value_size bytes, NUL padding included, so trimming
  // is left to the caller. The library works on the caller's own *position.
  int32_t VIMEnumerateMsgAttrValues(uint64_t container, int32_t attr, uint64_t* position, int32_t count,
                                    size_t value_size, std::vector<std::string>* values) override {
    values->clear();
    if (!fn_.EnumerateMsgAttrValues || count <= 0 || value_size == 0) return kNotBound;
    std::vector<char> buf(static_cast<size_t>(count) * value_size, '\0');
    int32_t got = count, more = 0;
    const int32_t r = fn_.EnumerateMsgAttrValues(container, attr, position, &got, static_cast<uint32_t>(value_size),
                                                 buf.data(), &more);
    if (r != 0) return r;
    // The count is written by the library; limiting it to 0..count keeps the loop inside buf.
    got = std::clamp(got, 0, count);
    for (int32_t i = 0; i < got; ++i) values->emplace_back(buf.data() + static_cast<size_t>(i) * value_size, value_size);
    return 0;
  }
  int32_t VIMEnumerateMessages(uint64_t container, uint64_t* position, int32_t count, int32_t filter_attr,
                               const std::string& filter_value, std::vector<TVimMessageEntry>* out) override {
    out->clear();
    if (!fn_.EnumerateMessages || count <= 0) return kNotBound;
    const size_t n = static_cast<size_t>(count);
    std::vector<char> subjects(n * kSubjectSize, '\0'), refs(n * kReferenceSize, '\0'),
        dates(n * kVimDateSize, '\0');
    // Each attribute has its own array, not one record per message. With count 3, subjects holds
    // 240 bytes and the third subject starts at 160, while its reference starts at 16 in refs.
    const KelmVimAttrDesc request[] = {{kVimAttrSubject, kSubjectSize, subjects.data()},
                                       {kVimAttrMessageRef, kReferenceSize, refs.data()},
                                       {kVimAttrDate, static_cast<uint32_t>(kVimDateSize), dates.data()}};
    // The added NUL is counted in the size passed on: "Inbox" goes out as 6 bytes and an empty
    // filter as 1.
    const std::string filter = filter_value + '\0';
    int32_t got = count, more = 0;
    const int32_t r = fn_.EnumerateMessages(container, position, &got, request, 3, filter_attr, filter.data(),
                                            static_cast<uint32_t>(filter.size()), &more);
    if (r != 0) return r;
    got = std::clamp(got, 0, count);
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
      TVimMessageEntry e;
      std::memcpy(&e.ref, refs.data() + i * kReferenceSize, kReferenceSize);
      // Subject and date keep their full slot width, padding included, as the attribute values
      // above do.
      e.subject.assign(subjects.data() + i * kSubjectSize, kSubjectSize);
      e.date.assign(dates.data() + i * kVimDateSize, kVimDateSize);
      out->push_back(std::move(e));
    }
    return 0;
  }
  int32_t VIMOpenMessage(uint64_t container, uint64_t ref, uint64_t* message) override {
    if (!fn_.OpenMessage) return kNotBound;
    char bytes[kReferenceSize];
    // The same plain byte copy as in VIMEnumerateMessages, in the other direction, so the library
    // gets back exactly the bytes it gave out.
    std::memcpy(bytes, &ref, sizeof bytes);
    KelmVimHandle h = 0;
    const int32_t r = fn_.OpenMessage(container, bytes, &h);
    *message = r == 0 ? h : 0;
    return r;
  }
  int32_t VIMGetMessageHeader(uint64_t message, int32_t attr, size_t size, std::string* value) override {
    if (!fn_.GetMessageHeader || size == 0) return kNotBound;
    std::vector<char> buf(size, '\0');
    const KelmVimAttrDesc request{attr, static_cast<uint32_t>(size), buf.data()};
    const int32_t r = fn_.GetMessageHeader(message, &request, 1);
    // The whole buffer is assigned, with any NULs after the text; on failure *value is left alone.
    if (r == 0) value->assign(buf.data(), buf.size());
    return r;
  }
  int32_t VIMEnumerateMessageRecipients(uint64_t message, int32_t recipient_class, uint64_t* position,
                                        TVimRecipient* out) override {
    if (!fn_.EnumerateMessageRecipients) return kNotBound;
    std::vector<char> name(kRecipientTextSize, '\0'), address(kRecipientTextSize, '\0');
    const int32_t r = fn_.EnumerateMessageRecipients(message, recipient_class, position, kRecipientTextSize,
                                                     name.data(), kRecipientTextSize, address.data());
    if (r == 0) {
      out->name = Zstr(name.data(), name.size());
      out->address = Zstr(address.data(), address.size());
    }
    return r;
  }
  int32_t VIMEnumerateMessageItems(uint64_t message, int32_t count, std::vector<uint64_t>* items) override {
    items->clear();
    if (!fn_.EnumerateMessageItems || count <= 0) return kNotBound;
    std::vector<KelmVimHandle> buf(static_cast<size_t>(count), 0);
    // The position is local and starts at zero, so every call lists from the first item and
    // returns at most count of them.
    uint64_t position = 0;
    int32_t got = count, more = 0;
    const int32_t r = fn_.EnumerateMessageItems(message, &position, &got, buf.data(), &more);
    if (r != 0) return r;
    items->assign(buf.begin(), buf.begin() + std::clamp(got, 0, count));
    return 0;
  }
  int32_t VIMGetMessageItem(uint64_t message, uint64_t item, const std::string& form, size_t room,
                            std::string* data) override {
    data->clear();
    if (!fn_.GetMessageItem) return kNotBound;
    // No room counts as success with empty data, and the library is not called.
    if (room == 0) return 0;
    std::vector<char> buf(room, '\0');
    uint32_t got = 0;
    const int32_t r = fn_.GetMessageItem(message, item, form.c_str(), static_cast<uint32_t>(room), buf.data(), &got);
    // Item data is taken by length and not cut at a NUL, so embedded zero bytes survive. The
    // reported length is limited to room, the size of buf.
    if (r == 0) data->assign(buf.data(), std::min<size_t>(got, room));
    return r;
  }
  int32_t VIMCloseMessage(uint64_t message) override {
    return fn_.CloseMessage ? fn_.CloseMessage(message) : kNotBound;
  }

 private:
  plat::HMODULE module_;
  Functions fn_;
};

// The library from a folder given in Windows or Linux form.
plat::HMODULE FromFolder(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  // The trim above stops at one character, so "/" remains the root, while "C:\ccmail2\" becomes
  // "C:\ccmail2".
  std::string native;
  if (folder.empty() || !NativeExistingPath(folder, &native)) return nullptr;
  return plat::LoadLibraryFromFolder(native, KELM_VIM_MODULE_NAME);
}

// The first hit wins. "Program" is read only when "ProgramPath" is empty: a ProgramPath folder
// without the library leads straight on to the Notes key.
plat::HMODULE FindLibrary() {
  if (plat::HMODULE m = plat::LoadLibrary(KELM_VIM_MODULE_NAME)) return m;
  std::string folder = plat::WinIniGetString("cc:mail", "ProgramPath");
  if (folder.empty()) folder = VimProgramFolder(plat::WinIniGetString("LotusMail", "Program"));
  if (plat::HMODULE m = FromFolder(WithBackslash(folder))) return m;
  plat::RegKey key;
  std::string notes;
  if (key.Open(plat::RegRoot::kLocalMachine, "Software\\Lotus\\Notes", plat::kRegRead) != plat::kRegOk ||
      !key.ReadString("Path", &notes))
    return nullptr;
  return FromFolder(WithBackslash(notes));
}

}  // namespace

// The cut at the blank must come before the search for a separator: in "LMAIL.EXE /x" the slash of
// the argument would otherwise pass for one. For "C:\LOTUS\MAIL\LMAIL.EXE /x" the last separator
// is at index 13, so 14 characters are kept.
std::string VimProgramFolder(const std::string& program) {
  std::string p = program.substr(0, program.find(' '));
  const size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos) return {};
  return p.substr(0, cut + 1);
}

// Until the TVimLibrary is built, the module belongs to this function, so a failing path after
// FindLibrary has to free it. *why is written only on failure.
std::shared_ptr<TVimProvider> LoadVimLibrary(std::string* why) {
  plat::HMODULE m = FindLibrary();
  if (!m) {
    if (why) *why = "no VIM library (" + std::string(KELM_VIM_MODULE_NAME) + ") was found";
    return nullptr;
  }
  Functions fn;
  Bind(m, kVimFunctionNames[0], &fn.Initialize);
  Bind(m, kVimFunctionNames[1], &fn.OpenSession);
  Bind(m, kVimFunctionNames[2], &fn.GetDefaultSessionInfo);
  Bind(m, kVimFunctionNames[3], &fn.CloseSession);
  Bind(m, kVimFunctionNames[4], &fn.Terminate);
  Bind(m, kVimFunctionNames[5], &fn.StatusText);
  Bind(m, kVimFunctionNames[6], &fn.OpenMessageContainer);
  Bind(m, kVimFunctionNames[7], &fn.CloseMessageContainer);
  Bind(m, kVimFunctionNames[8], &fn.EnumerateMsgAttrValues);
  Bind(m, kVimFunctionNames[9], &fn.EnumerateMessages);
  Bind(m, kVimFunctionNames[10], &fn.OpenMessage);
  Bind(m, kVimFunctionNames[11], &fn.EnumerateMessageRecipients);
  Bind(m, kVimFunctionNames[12], &fn.EnumerateMessageItems);
  Bind(m, kVimFunctionNames[13], &fn.GetMessageItem);
  Bind(m, kVimFunctionNames[14], &fn.CloseMessage);
  Bind(m, kVimFunctionNames[15], &fn.GetMessageHeader);
  // Other missing exports are tolerated here, since their methods check for null at each call.
  if (!fn.Initialize || !fn.OpenSession) {
    if (why) *why = "the VIM library has no VIMInitialize or VIMOpenSession";
    plat::FreeLibrary(m);
    return nullptr;
  }
  return std::make_shared<TVimLibrary>(m, fn);
}

}  // namespace kelm::mail
