// Writes the benchmark's messages as one personal folders file and names it
// in a profile, for bench/gen_corpus.py (form "pst"): the messages come on
// stdin already decoded, as records of fields
//
//   message\n  then  KEY LENGTH\nBYTES\n  ...  then  end\n
//
// with keys subject, from_name, from_email, to, body, html, time (seconds
// since 1970), attachment (a file name; the next field "data" is its bytes).
//
//   pst_corpus FILE.pst PROFILE    (the settings store is KELM_SETTINGS_DIR's)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/mapi/mapi.h"
#include "tests/support/pst_writer.h"

namespace {

namespace pst = kelm::test::pst;

bool ReadField(std::string* key, std::string* value) {
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  const size_t blank = line.find(' ');
  *key = line.substr(0, blank);
  if (blank == std::string::npos) return true;
  const size_t length = std::strtoul(line.c_str() + blank + 1, nullptr, 10);
  value->resize(length);
  std::cin.read(value->data(), static_cast<std::streamsize>(length));
  std::cin.get();  // the line end after the bytes
  return static_cast<bool>(std::cin);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pst_corpus FILE.pst PROFILE < messages\n");
    return 2;
  }
  pst::Store store;
  pst::Folder inbox;
  inbox.name = "Inbox";
  std::string key, value;
  pst::Message* m = nullptr;
  while (ReadField(&key, &value)) {
    if (key == "message") {
      inbox.messages.emplace_back();
      m = &inbox.messages.back();
      m->body.reset();
    } else if (!m || key == "end") {
      m = nullptr;
    } else if (key == "subject") {
      m->subject = value;
    } else if (key == "from_name") {
      m->sender_name = value;
    } else if (key == "from_email") {
      m->sender_email = value;
    } else if (key == "to") {
      m->display_to = value;
    } else if (key == "body") {
      m->body = value;
    } else if (key == "html") {
      m->html = value;
      m->internet_cpid = 65001;
    } else if (key == "time") {
      m->delivery_time = pst::FileTimeOfUnix(std::strtoll(value.c_str(), nullptr, 10));
    } else if (key == "attachment") {
      m->attachments.emplace_back();
      m->attachments.back().filename = m->attachments.back().long_filename = value;
    } else if (key == "data" && !m->attachments.empty()) {
      m->attachments.back().data = value;
    }
  }
  const size_t count = inbox.messages.size();
  store.folders.push_back(std::move(inbox));
  if (!pst::WritePstFile(store, argv[1])) {
    std::fprintf(stderr, "pst_corpus: cannot write %s\n", argv[1]);
    return 1;
  }
  const int32_t rc = kelm::plat::mapi::WriteProfile(argv[2], {argv[1]}, true);
  if (rc != 0) {
    std::fprintf(stderr, "pst_corpus: the profile was not written (%d)\n", rc);
    return 1;
  }
  std::printf("%zu messages\n", count);
  return 0;
}
