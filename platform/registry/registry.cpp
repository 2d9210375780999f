/*
 * Carries out operations on keys and values by passing callbacks to the store of the chosen root.
 * A RegKey remembers only root, path, access and whether it is open; each operation splits the
 * path again and looks the key up in the tree it is handed, so no tree pointer outlives a
 * callback. Lookups go through Read and changes through Update, where *changed decides whether the
 * tree is written. Open or Create must succeed before the other operations work, and the typed
 * helpers are built on QueryValue and SetValue.
 */
#include "platform/registry/registry.h"

#include <cstdlib>
#include <cstring>

#include "platform/registry/reg_root.h"
#include "platform/registry/reg_tree.h"

namespace kelm::plat {

namespace {

using reg::Key;
using reg::RootStore;

// Splits and checks a key path; false for a component that is too long.
bool ParsePath(std::string_view path, std::vector<std::string>* parts) {
  *parts = reg::SplitPath(path);
  for (const std::string& p : *parts)
    if (p.size() > kRegMaxKeyName) return false;
  return true;
}

// Gives the normal form kept in path_: the parts of "\A\\B\" join to "A\B". No parts give an empty
// string, the root.
std::string JoinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

bool ValidValueName(std::string_view name) { return name.size() <= kRegMaxValueName; }

}  // namespace

int32_t RegKey::Open(RegRoot root, std::string_view path, uint32_t access) {
  // Closing first means that a failed Open leaves the handle closed, not still pointing at its
  // former key.
  Close();
  std::vector<std::string> parts;
  if (!ParsePath(path, &parts)) return kRegInvalidParameter;
  RootStore& store = RootStore::Of(root);
  // Write access is settled here once; later SetValue and DeleteValue calls test only the granted
  // bits in access_.
  if ((access & kRegWrite) && !store.writable()) return kRegAccessDenied;
  int32_t rc = store.Read([&](const Key& tree) { return tree.Find(parts) ? kRegOk : kRegNotFound; });
  if (rc != kRegOk) return rc;
  root_ = root;
  path_ = JoinPath(parts);
  access_ = access;
  open_ = true;
  return kRegOk;
}

int32_t RegKey::Create(RegRoot root, std::string_view path, uint32_t access, bool* created) {
  Close();
  if (created) *created = false;
  std::vector<std::string> parts;
  if (!ParsePath(path, &parts)) return kRegInvalidParameter;
  RootStore& store = RootStore::Of(root);
  // This first look lets an existing key open without going through Update. Any result but kRegOk
  // counts as absent and leads to the walk below.
  bool exists = store.Read([&](const Key& tree) { return tree.Find(parts) ? kRegOk : kRegNotFound; }) == kRegOk;
  if ((access & kRegWrite) && !store.writable()) return kRegAccessDenied;
  if (!exists) {
    // Decided again under the file lock, since another process may have created the key after the
    // Read above. In that case made stays false, nothing is written and *created remains false.
    bool made = false;
    int32_t rc = store.Update([&](Key& tree, bool* changed) {
      Key* key = &tree;
      for (const std::string& p : parts) {
        bool c = false;
        key = key->CreateSub(p, &c);
        // Below a newly made key every further component is new too, so made also tells whether
        // the last component was created.
        made = made || c;
      }
      *changed = made;
      return kRegOk;
    });
    if (rc != kRegOk) return rc;
    if (created) *created = made;
  }
  root_ = root;
  path_ = JoinPath(parts);
  access_ = access;
  open_ = true;
  return kRegOk;
}

// Leaves root_ as it is; with open_ false, operations answer kRegInvalidHandle before using it.
void RegKey::Close() {
  open_ = false;
  path_.clear();
  access_ = 0;
}

int32_t RegKey::QueryValue(std::string_view name, uint32_t* type, std::string* data) const {
  if (!open_) return kRegInvalidHandle;
  std::vector<std::string> parts = reg::SplitPath(path_);
  return RootStore::Of(root_).Read([&](const Key& tree) {
    const Key* key = tree.Find(parts);
    // A missing key and a missing value give different codes, so a caller can tell that its open
    // key has gone.
    if (!key) return kRegKeyDeleted;
    const reg::Value* v = key->FindValue(name);
    if (!v) return kRegNotFound;
    if (type) *type = v->type;
    // Copied inside the callback, because v points into the store's tree, which a later reload may
    // replace.
    if (data) *data = v->data;
    return kRegOk;
  });
}

// Fetches the value through the string form, then fits it to the buffer. With a 4-byte buffer and
// a 10-byte value, *size becomes 10, nothing is copied and the result is kRegMoreData; *type is
// filled in even then.
int32_t RegKey::QueryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const {
  if (data && !size) return kRegInvalidParameter;
  std::string bytes;
  uint32_t t = kRegNone;
  int32_t rc = QueryValue(name, &t, &bytes);
  if (rc != kRegOk) return rc;
  if (type) *type = t;
  if (!size) return kRegOk;
  if (bytes.size() > UINT32_MAX) return kRegMoreData;
  // The capacity must be saved before *size is overwritten with the value's length.
  uint32_t have = *size;
  *size = static_cast<uint32_t>(bytes.size());
  if (!data) return kRegOk;
  if (have < bytes.size()) return kRegMoreData;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return kRegOk;
}

// Requires an open handle with write access. The key is looked up under the lock, so one deleted
// since Open gives kRegKeyDeleted and is not created anew.
int32_t RegKey::SetValue(std::string_view name, uint32_t type, std::string_view data) {
  if (!open_) return kRegInvalidHandle;
  if (!(access_ & kRegWrite)) return kRegAccessDenied;
  if (!ValidValueName(name) || data.size() > UINT32_MAX) return kRegInvalidParameter;
  std::vector<std::string> parts = reg::SplitPath(path_);
  return RootStore::Of(root_).Update([&](Key& tree, bool* changed) {
    Key* key = tree.Find(parts);
    if (!key) return kRegKeyDeleted;
    const reg::Value* v = key->FindValue(name);
    // Leaving *changed unset avoids rewriting the file for an identical value. The name's spelling
    // plays no part in the comparison.
    if (v && v->type == type && v->data == data) return kRegOk;  // nothing to write
    key->SetValue(name, type, data);
    *changed = true;
    return kRegOk;
  });
}

int32_t RegKey::DeleteValue(std::string_view name) {
  if (!open_) return kRegInvalidHandle;
  if (!(access_ & kRegWrite)) return kRegAccessDenied;
  std::vector<std::string> parts = reg::SplitPath(path_);
  return RootStore::Of(root_).Update([&](Key& tree, bool* changed) {
    Key* key = tree.Find(parts);
    if (!key) return kRegKeyDeleted;
    if (!key->DeleteValue(name)) return kRegNotFound;
    *changed = true;
    return kRegOk;
  });
}

// Also false when the handle is closed, the key has gone or the read fails.
bool RegKey::ValueExists(std::string_view name) const {
  return QueryValue(name, nullptr, static_cast<std::string*>(nullptr)) == kRegOk;
}

int32_t RegKey::EnumSubKeys(std::vector<std::string>* names) const {
  // Cleared before the handle check, so no failure leaves old names in the list.
  names->clear();
  if (!open_) return kRegInvalidHandle;
  std::vector<std::string> parts = reg::SplitPath(path_);
  return RootStore::Of(root_).Read([&](const Key& tree) {
    const Key* key = tree.Find(parts);
    if (!key) return kRegKeyDeleted;
    // Lists direct children only, by original spelling, in the map's folded order.
    for (const auto& [folded, sub] : key->subkeys) names->push_back(sub->name);
    return kRegOk;
  });
}

int32_t RegKey::EnumValues(std::vector<RegValueInfo>* values) const {
  values->clear();
  if (!open_) return kRegInvalidHandle;
  std::vector<std::string> parts = reg::SplitPath(path_);
  return RootStore::Of(root_).Read([&](const Key& tree) {
    const Key* key = tree.Find(parts);
    if (!key) return kRegKeyDeleted;
    for (const reg::Value& v : key->values)
      values->push_back(RegValueInfo{v.name, v.type, static_cast<uint32_t>(v.data.size())});
    return kRegOk;
  });
}

bool RegKey::HasSubKeys() const {
  std::vector<std::string> names;
  return EnumSubKeys(&names) == kRegOk && !names.empty();
}

int32_t RegKey::DeleteSubKey(std::string_view sub_path, bool subtree) {
  if (!open_) return kRegInvalidHandle;
  if (!(access_ & kRegWrite)) return kRegAccessDenied;
  std::vector<std::string> sub;
  if (!ParsePath(sub_path, &sub)) return kRegInvalidParameter;
  // An empty sub-path would name this key itself, so it is refused.
  if (sub.empty()) return kRegInvalidParameter;
  // When this key is the root, path_ is empty and the joined path starts with a backslash, which
  // the split in RegDeleteKey drops.
  return RegDeleteKey(root_, path_ + "\\" + JoinPath(sub), subtree);
}

bool RegKey::ReadString(std::string_view name, std::string* out) const {
  uint32_t type = kRegNone;
  std::string data;
  if (QueryValue(name, &type, &data) != kRegOk) return false;
  if (type == kRegSz || type == kRegExpandSz) {
    size_t nul = data.find('\0');
    // Cuts at the first NUL, so the stored terminator and whatever follows it are left out. A
    // value stored without one is returned whole.
    if (nul != std::string::npos) data.resize(nul);
  } else if (type == kRegMultiSz) {
    while (!data.empty() && data.back() == '\0') data.pop_back();
  } else {
    return false;
  }
  *out = std::move(data);
  return true;
}

// Builds the number from little-endian bytes, independent of the host's byte order: 2a 00 00 00
// gives 42.
bool RegKey::ReadDword(std::string_view name, uint32_t* out) const {
  uint32_t type = kRegNone;
  std::string data;
  if (QueryValue(name, &type, &data) != kRegOk || type != kRegDword || data.size() != 4) return false;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data[i]);
  *out = v;
  return true;
}

bool RegKey::ReadBinary(std::string_view name, std::string* out) const {
  std::string data;
  if (QueryValue(name, nullptr, &data) != kRegOk) return false;
  *out = std::move(data);
  return true;
}

int32_t RegKey::WriteString(std::string_view name, std::string_view text) {
  std::string data(text);
  // An empty text is therefore stored as one NUL byte, not as zero bytes.
  data.push_back('\0');
  return SetValue(name, kRegSz, data);
}

int32_t RegKey::WriteDword(std::string_view name, uint32_t value) {
  char data[4];
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(value >> (8 * i));
  // The explicit length is needed because the bytes may include zeros: 42 is stored as 2a 00 00
  // 00.
  return SetValue(name, kRegDword, std::string_view(data, 4));
}

int32_t RegKey::WriteBinary(std::string_view name, std::string_view bytes) {
  return SetValue(name, kRegBinary, bytes);
}

// Any failure to open counts as absent, including a component that is too long.
bool RegKeyExists(RegRoot root, std::string_view path) {
  RegKey key;
  return key.Open(root, path, kRegRead) == kRegOk;
}

int32_t RegDeleteKey(RegRoot root, std::string_view path, bool subtree) {
  std::vector<std::string> parts;
  if (!ParsePath(path, &parts)) return kRegInvalidParameter;
  if (parts.empty()) return kRegInvalidParameter;
  return RootStore::Of(root).Update([&](Key& tree, bool* changed) {
    // parts is not empty here, so end() - 1 is valid. For a single component the parent path is
    // empty and Find returns the root.
    std::vector<std::string> parent_path(parts.begin(), parts.end() - 1);
    Key* parent = tree.Find(parent_path);
    Key* key = parent ? parent->FindSub(parts.back()) : nullptr;
    if (!key) return kRegNotFound;
    if (!subtree && !key->subkeys.empty()) return kRegAccessDenied;
    // Erasing the map entry frees the key with everything below it, so key must not be used
    // afterwards.
    parent->DeleteSub(parts.back());
    *changed = true;
    return kRegOk;
  });
}

std::string RegRootFile(RegRoot root) { return RootStore::Of(root).file(); }

bool RegRootWritable(RegRoot root) { return RootStore::Of(root).writable(); }

void RegSetRootReadOnlyForTesting(RegRoot root, bool read_only) {
  RootStore::Of(root).set_read_only_for_testing(read_only);
}

// Makes one pass from left to right; inserted values are not scanned again. A variable that is set
// but empty replaces its name with nothing.
std::string RegExpandEnvironment(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string_view::npos;
    // Requires at least one character between the percent signs, so "%%" is copied unchanged.
    if (close != std::string_view::npos && close > i + 1) {
      std::string name(text.substr(i + 1, close - i - 1));
      if (const char* value = std::getenv(name.c_str())) {
        out += value;
        i = close + 1;
        continue;
      }
    }
    // Copies one character only, so the closing percent of an unset name may open the next: with A
    // unset and B set to x, "%A%B%" becomes "%Ax".
    out += text[i++];
  }
  return out;
}

}  // namespace kelm::plat
