// Reads the input as a mail-ini file KELM.MAL and writes it back: whatever
// the file held, the settings written must read back as they were read, and
// a second write must give the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "mailstore/config/mail_ini.h"

namespace mail = kelm::mail;

namespace {

std::string Folder() {
  static std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/mal-fuzz-XXXXXX";
    return mkdtemp(t.data()) ? t : std::string();
  }();
  return dir;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool SameSettings(const mail::TMailState& a, const mail::TMailState& b) {
  if (a.mapi_logon_flags != b.mapi_logon_flags || a.mapi_open_store_flags != b.mapi_open_store_flags) return false;
  for (int k = 0; k < mail::kMailSystemCount; ++k) {
    const mail::TMailSystemSettings& x = a.MailSystems[k];
    const mail::TMailSystemSettings& y = b.MailSystems[k];
    // Attachments are written only for the systems that list them.
    const bool attachments = k == mail::kMapi || k == mail::kPublicMapi || k == mail::kOutlookExpress5;
    if (x.Dir != y.Dir || x.Profile != y.Profile || x.Folders != y.Folders ||
        (attachments && x.Attachments != y.Attachments))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = Folder();
  if (dir.empty()) return 0;
  const std::string path = dir + "/KELM.MAL";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // No mail systems: the settings alone are read and written.
  mail::TMailState first, second;
  mail::ReadMailIni(first, path);
  if (mail::WriteMailIni(first) != 0) abort();
  const std::string once = Slurp(path);
  mail::ReadMailIni(second, path);
  if (!SameSettings(first, second)) abort();
  if (mail::WriteMailIni(second) != 0) abort();
  if (Slurp(path) != once) abort();
  unlink(path.c_str());
  unlink((dir + "/KELM.CFG").c_str());
  return 0;
}
