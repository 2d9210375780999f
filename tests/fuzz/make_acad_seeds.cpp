// Makes the seed corpus of acad_fuzz from the test-side drawing writer:
//   make_acad_seeds tests/fuzz/acad
// (drawings of R13, R14 and R15 with every text kind, MTEXT and "%%" codes,
// a map of several sections, and damaged objects).
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dwg_writer.h"

using namespace kelm::test::dwg;

namespace {

void Write(const std::string& dir, const char* name, const std::string& bytes) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const std::vector<Entity> kinds{Text("Site plan %%c25"), Line(), Attrib("B-12", "ROOM"),
                                  Attdef("none", "OWNER", "Owner?"),
                                  Mtext("{\\fArial|b1;Title}\\PBody \\C1;red \\U+00E9 \\M+1B0A1 50%%%")};
  for (const char* v : {"AC1012", "AC1014", "AC1015"}) {
    Layout l;
    l.version = v;
    Write(dir, (std::string(v) + ".dwg").c_str(), Drawing(kinds, l).bytes);
  }
  Layout sections;
  sections.pairs_per_section = 2;
  sections.map_reversed = true;
  Write(dir, "sections.dwg", Drawing(kinds, sections).bytes);
  Entity bad = Text("bad handle");
  bad.handle_code = 3;
  Entity eed = Text("with data");
  eed.eed_size = 40;
  eed.graphics_size = 30;
  Layout r15;
  r15.version = "AC1015";
  std::vector<Entity> flagged{bad, eed, Attrib("v", "t"), Attdef("d", "t", "p")};
  for (Entity& e : flagged) e.data_flags = 0x5A;
  Write(dir, "damaged.dwg", Drawing(flagged, r15).bytes);
  return 0;
}
