// Throughput of Outlook mail through the MAPI layer: a .pst of 10,000
// messages (or the count asked) in five folders is written from the layout,
// then read as the mail system reads it for the engine: logon (the file
// checked and tried in the helper process), the folder list, every header of
// every folder (attachments listed), and every message rendered and read to
// its end. Prints messages/s for each step.
//
//   pst_bench [messages] [folder]
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_words.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/systems/mapi_mail_system.h"
#include "platform/mapi/mapi.h"
#include "tests/support/pst_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace pst = kelm::test::pst;
using namespace kelm::mail;

using kelm::bench::Words;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string dir = argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  struct statvfs vfs {};
  if (statvfs(dir.c_str(), &vfs) == 0 && double(vfs.f_bavail) * vfs.f_frsize < count * 4000.0 + 64e6) {
    std::fprintf(stderr, "pst_bench: not enough free disk in %s\n", dir.c_str());
    return 1;
  }
  // The profile goes to settings of our own, not the user's.
  const std::string work = dir + "/pst_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(work);
  setenv("KELM_SETTINGS_DIR", work.c_str(), 1);

  std::mt19937 rng(1364);
  pst::Store store;
  store.folders.resize(5);
  const char* names[] = {"Inbox", "Projects", "Archive 2005", "Lists", "Travel"};
  for (int f = 0; f < 5; ++f) store.folders[f].name = names[f];
  const auto b0 = Clock::now();
  for (int n = 0; n < count; ++n) {
    pst::Message m;
    m.subject = "Message " + std::to_string(n) + " " + Words(rng, 4);
    m.sender_name = "Sender " + std::to_string(n % 97);
    m.sender_email = "sender" + std::to_string(n % 97) + "@example.com";
    m.display_to = "Ann Archer";
    m.transport_headers = "To: Ann Archer <ann@example.com>\r\n";
    m.delivery_time = pst::FileTimeOfUnix(1136456430 + n * 600);
    if (n % 7 == 3)
      m.html = "<p>" + Words(rng, 300 + rng() % 600) + "</p>";
    else
      m.body = Words(rng, 300 + rng() % 900);
    if (n % 10 == 4) m.attachments.push_back({"NOTES.TXT", "notes.txt", Words(rng, 200), nullptr});
    store.folders[n % 5].messages.push_back(std::move(m));
  }
  const std::string path = work + "/bench.pst";
  if (!pst::WritePstFile(store, path)) return 1;
  store = {};
  const double built_s = Seconds(b0);
  const double file_mb = std::filesystem::file_size(path) / 1e6;
  kelm::plat::mapi::WriteProfile("Bench", {path}, true);

  auto t0 = Clock::now();
  auto system = NewMapiMailSystem(kMapi);
  TMailSettings settings;
  if (!system->Logon(settings)) {
    std::fprintf(stderr, "pst_bench: logon failed\n");
    return 1;
  }
  const double logon_s = Seconds(t0);
  t0 = Clock::now();
  auto folders = system->GetFolderList();
  std::vector<TMailHeader> headers;
  for (int i = 0; i < folders->Count(); ++i) {
    TMailHeader h;
    for (bool more = system->FindFirstHeader(folders->GetFolder(i)->Path, folders->GetFolder(i)->Name, h, true);
         more; more = system->FindNextHeader(h, true))
      headers.push_back(h);
  }
  const double list_s = Seconds(t0);
  t0 = Clock::now();
  size_t rendered = 0, chars = 0;
  for (const TMailHeader& h : headers) {
    if (h.IsAttachment) continue;
    int32_t size = 0, date = 0;
    if (!system->OpenMessage(h.DocName, size, date)) continue;
    TMailReadState st{};
    while (system->ReadChar(st) != KELMU_CODE_END) ++chars;
    system->CloseMessage();
    ++rendered;
  }
  const double render_s = Seconds(t0);
  system->Logoff();

  std::printf("pst_bench: %d messages, %.1f MB file written in %.2f s\n", count, file_mb, built_s);
  std::printf("  logon (check and helper trial): %.2f s, %.0f messages/s\n", logon_s, count / logon_s);
  std::printf("  listing: %zu headers in %.2f s, %.0f messages/s\n", headers.size(), list_s, count / list_s);
  std::printf("  rendering: %zu messages, %.1f MB of text in %.2f s, %.0f messages/s, %.1f MB/s\n", rendered,
              chars / 1e6, render_s, rendered / render_s, chars / 1e6 / render_s);
  std::filesystem::remove_all(work);
  return rendered == static_cast<size_t>(count) ? 0 : 1;
}
