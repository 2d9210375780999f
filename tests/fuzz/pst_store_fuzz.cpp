// Reads the input as a personal folders file through the MAPI layer: every
// folder, message, attachment and attached message it offers. Damaged input
// must give errors, never a crash or a hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

namespace mapi = kelm::plat::mapi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp ? tmp : "/tmp") + "/pst_fuzz_XXXXXX";
  // mkstemp fills in the X's of the path in place, so the same string later serves to open and to
  // unlink the file.
  const int fd = mkstemp(&path[0]);
  if (fd < 0) return 0;
  // A short write counts as a failure and skips the input; an empty input writes 0 of 0 bytes and
  // still goes on to OpenFile.
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path.c_str());
    return 0;
  }
  close(fd);
  std::shared_ptr<mapi::MsgStore> store;
  if (mapi::MsgStore::OpenFile(path, &store) == mapi::S_OK) {
    std::vector<std::string> pending = {store->ipm_subtree()};
    // Damaged tables may name a folder as its own child, so the walk stops after 200 ids taken,
    // failed opens included.
    for (int guard = 0; !pending.empty() && guard < 200; ++guard) {
      const std::string id = pending.back();
      pending.pop_back();
      std::unique_ptr<mapi::Folder> f;
      if (store->OpenFolder(id, &f) != mapi::S_OK) continue;
      std::vector<mapi::FolderRow> sub;
      f->GetHierarchyTable(&sub);
      for (const auto& r : sub) pending.push_back(r.entry_id);
      std::vector<mapi::ContentsRow> rows;
      f->GetContentsTable(&rows);
      for (const auto& r : rows) {
        std::unique_ptr<mapi::Message> m;
        if (store->OpenMessage(r.entry_id, &m) != mapi::S_OK) continue;
        for (const auto& a : m->attachments) {
          std::string bytes;
          // Both calls run on each attachment whatever its kind, and their results are ignored
          // because an error is a valid answer here.
          m->OpenAttachmentData(a.attach_num, &bytes);
          std::unique_ptr<mapi::Message> inner;
          m->OpenAttachedMessage(a.attach_num, &inner);
        }
      }
    }
    store->damaged_items();
  }
  // Reached whether or not the store opened, so no run leaves its file behind.
  unlink(path.c_str());
  return 0;
}
