// Makes the seed corpus of pst_store_fuzz from the test-side .pst writer:
//   make_pst_seeds tests/fuzz/pst_store/small.pst tests/fuzz/pst_store/truncated.pst
//                  tests/fuzz/pst_store/permuted.pst
// (a store of three folders with plain, HTML-only and attached messages and
// recipient tables, the same cut to two thirds, and the same with its data
// blocks permuted).
#include <cstdio>
#include <memory>
#include "tests/support/pst_writer.h"
using namespace kelm::test::pst;
int main(int, char** argv) {
  Store s;
  Folder inbox; inbox.name = "Inbox";
  for (int i = 0; i < 3; ++i) {
    Message m; m.subject = "Hello " + std::to_string(i); m.sender_name = "Bob"; m.sender_email = "bob@example.com";
    m.display_to = "Ann"; m.transport_headers = "To: Ann <ann@example.com>\r\n"; m.body = "Body " + std::to_string(i);
    m.delivery_time = FileTimeOfUnix(1136456430 + i);
    m.recipients = {{"Ann", "ann@example.com", 1}, {"Cy Çelik", "cy@example.com", 2}, {"", "b@example.com", 3}};
    inbox.messages.push_back(m);
  }
  inbox.messages[1].attachments.push_back({"A.TXT", "a.txt", std::string(9000, 'a'), nullptr});
  auto inner = std::make_shared<Message>(); inner->subject = "Inner"; inner->body = "inner";
  inner->recipients = {{"Ann", "ann@example.com", 1}};
  inner->attachments.push_back({"", "b.txt", "bb", nullptr});
  inbox.messages[2].attachments.push_back({"", "", "", inner});
  inbox.messages[0].body.reset(); inbox.messages[0].html = "<p>html &amp; text</p>";
  Folder g; g.name = "Größe"; Message m; m.subject = "Grüße"; m.body = "x"; g.messages.push_back(m);
  Folder d; d.name = "Deleted Items"; d.role = FolderRole::kDeletedItems;
  s.folders = {inbox, g, d};
  std::string b = WritePst(s);
  FILE* f = fopen(argv[1], "wb"); fwrite(b.data(), 1, b.size(), f); fclose(f);
  f = fopen(argv[2], "wb"); fwrite(b.data(), 1, b.size() * 2 / 3, f); fclose(f);
  s.permute = true;
  b = WritePst(s);
  f = fopen(argv[3], "wb"); fwrite(b.data(), 1, b.size(), f); fclose(f);
  return 0;
}
