// Reads arbitrary bytes as a mailbox file of the internet mail system, in
// both forms (mbox, and JMF6 when the bytes start so): every listed item and
// attachment must open without a fault, rendered text must stay within its
// bound and hold no end code, and attachments land in the private folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mailstore/systems/mbox_system.h"
#include "mailstore/files/mbox_text.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  using namespace kelm::mail;
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/mbox_fuzz." + std::to_string(getpid());
    fs::create_directories(d);
    return d;
  }();
  const bool jmf6 = size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "JMF6";
  const std::string file = jmf6 ? "In.mbx" : "Inbox";
  {
    std::ofstream out(dir + "/" + file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto sys = NewUnixMailSystem(kInternet);
  TMailSettings settings;
  settings.Dir = kelm::plat::NativeToWin(dir).value_or(dir);
  settings.Attachments = true;
  if (!sys->Logon(settings)) abort();
  sys->GetFolderList();
  TMailHeader h;
  int items = 0;
  for (bool ok = sys->FindFirstHeader(file, file, h, true); ok && items < 2000; ok = sys->FindNextHeader(h, true)) {
    ++items;
    if (h.DocName.size() != 250) abort();
    if (h.IsAttachment) {
      std::string temp;
      if (sys->OpenAttachment(h.DocName, temp, 255)) {
        std::string native;
        if (kelm::plat::ResolvePath(temp, kelm::plat::ResolveMode::kExisting, &native) != 0) abort();
        if (native.find("/kelmu-") == std::string::npos) abort();
        fs::remove(native);
      }
      continue;
    }
    int32_t length = 0, date = 0;
    if (!sys->OpenMessage(h.DocName, length, date)) continue;
    if (length < 0 || static_cast<size_t>(length) > kMboxTextMax) abort();
    TMailReadState state{};
    for (int32_t i = 0; i < length; ++i) {
      const int32_t c = sys->ReadChar(state);
      if (c == KELMU_CODE_END && i + 1 < length) abort();  // an end code inside the text
      if (c < 0 || c > 255) abort();
    }
    if (sys->ReadChar(state) != KELMU_CODE_END) abort();
    sys->CloseMessage();
  }
  sys->Logoff();
  return 0;
}
