// Writes the benchmark's messages as one personal folders file and names it
// in a profile, for bench/gen_corpus.py (form "pst"): the messages come on
// stdin already decoded, as records of fields
//
//   message\n  then  KEY LENGTH\nBYTES\n  ...  then  end\n
//
// with keys subject, from_name, from_email, to, body, html, time (seconds
// since 1970), attachment (a file name; the next field "data" is its bytes),
// number (the message's number in the corpus, from 1: its node identifier's
// index is 0x10000 - 1 + number, what a whole corpus written in order gets).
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

// A field larger than this is a broken record, not a message.
constexpr unsigned long kMaxField = 64ul << 20;

enum class Read { kField, kEnd, kBroken };

Read ReadField(std::string* key, std::string* value) {
  std::string line;
  if (!std::getline(std::cin, line)) return Read::kEnd;
  const size_t blank = line.find(' ');
  *key = line.substr(0, blank);
  value->clear();
  if (blank == std::string::npos) return Read::kField;
  char* end = nullptr;
  const unsigned long length = std::strtoul(line.c_str() + blank + 1, &end, 10);
  if (*end != '\0' || length > kMaxField) return Read::kBroken;
  value->resize(length);
  std::cin.read(value->data(), static_cast<std::streamsize>(length));
  // The bytes are followed by a line end.
  return std::cin && std::cin.get() == '\n' ? Read::kField : Read::kBroken;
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
  for (Read r; (r = ReadField(&key, &value)) != Read::kEnd;) {
    if (r == Read::kBroken) {
      std::fprintf(stderr, "pst_corpus: broken record after message %zu (field \"%s\")\n", inbox.messages.size(),
                   key.substr(0, 40).c_str());
      return 1;
    }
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
    } else if (key == "number") {
      // Kept from one rewrite to the next, as the mail program keeps it.
      m->node_index = static_cast<uint32_t>(0xFFFF + std::strtoul(value.c_str(), nullptr, 10));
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
