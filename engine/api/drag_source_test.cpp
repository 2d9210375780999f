/*
 * Checks the drag source on two levels. The first tests create the drop source, data object and
 * enumerator with new and call them directly, using the counts from Release to show who still
 * holds a reference. The last test puts FakeTarget::Run in place of the platform's drag, so
 * Drag_Begin goes through a whole drop and a cancel. Names_Of reads the written blocks back into
 * file names for comparison.
 */
#include "engine/api/drag_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm {
namespace {

using plat::FormatEtc;
using plat::StgMedium;

// Little-endian, lowest byte first: 20 0 0 0 gives 20. The top byte is made unsigned before the
// shift so that a value of 0x80 or more does not reach the sign bit of an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The file names a file-list block holds.
std::vector<std::string> Names_Of(const uint8_t* block, size_t size) {
  std::vector<std::string> names;
  // The list begins where the header's first field says, so a wrong offset makes the comparison
  // fail.
  size_t at = Get32(block);
  // An empty name marks the end of the list; the size test stops the walk in a block that lacks
  // it.
  while (at < size && block[at] != 0) {
    std::string n(reinterpret_cast<const char*>(block + at));
    // Steps over the name and its NUL: an 8-character name at 20 leads to 29, where a zero byte
    // ends the list.
    at += n.size() + 1;
    names.push_back(n);
  }
  return names;
}

TEST(DragSource, TheDropSourceDropsCancelsOrGoesOn) {
  struct Case {
    bool escape;
    uint32_t keys;
    plat::HRESULT want;
  };
  // A released left button drops with or without Escape. Shift, control and the right button must
  // change nothing, and the right button alone counts as released.
  const Case cases[] = {
      {false, 0, plat::kDRAGDROP_S_DROP},          {true, 0, plat::kDRAGDROP_S_DROP},
      {true, plat::kMK_LBUTTON, plat::kDRAGDROP_S_CANCEL},
      {false, plat::kMK_LBUTTON, plat::kS_OK},
      {false, plat::kMK_LBUTTON | 0x0004 /* shift */, plat::kS_OK},
      {false, plat::kMK_LBUTTON | 0x0008 /* control */ | 0x0002 /* right */, plat::kS_OK},
      {false, 0x0002 /* right alone */, plat::kDRAGDROP_S_DROP},
  };
  // Made with new because the last Release deletes it.
  auto* source = new TKELMDropSource;
  for (const Case& c : cases) EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.want) << c.keys;
  EXPECT_EQ(source->GiveFeedback(plat::kDROPEFFECT_COPY), plat::kDRAGDROP_S_USEDEFAULTCURSORS);
  void* p = nullptr;
  EXPECT_EQ(source->QueryInterface(plat::InterfaceId::kDataObject, &p), plat::kE_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(source->QueryInterface(plat::InterfaceId::kDropSource, &p), plat::kS_OK);
  // The successful QueryInterface added a reference, so the first Release leaves 1 and the second
  // ends the object.
  EXPECT_EQ(source->Release(), 1u);
  EXPECT_EQ(source->Release(), 0u);
}

TEST(DragSource, OnlyTheFileListInGlobalMemoryIsGiven) {
  auto* formats = new TKELMEnumFormatEtc;
  auto* data = new TKELMDataObject("C:\\DOCS\\REPORT.TXT", formats);
  formats->Release();  // the data object holds it now
  FormatEtc f = Drag_Format_Entry();
  StgMedium m;
  ASSERT_EQ(data->GetData(f, &m), plat::kS_OK);
  EXPECT_EQ(m.tymed, plat::kTYMED_HGLOBAL);
  EXPECT_EQ(m.release_object, nullptr);
  ASSERT_GE(plat::GlobalSize(m.hglobal), kFileListMinSize);
  const uint8_t* b = plat::GlobalLock(m.hglobal);
  EXPECT_EQ(Get32(b), 20u);
  // Looks at the four fields at 4, 8, 12 and 16, which are the drop point and the two flags.
  for (int at = 4; at < 20; at += 4) EXPECT_EQ(Get32(b + at), 0u) << at;
  EXPECT_EQ(Names_Of(b, plat::GlobalSize(m.hglobal)), std::vector<std::string>{"C:\\DOCS\\REPORT.TXT"});
  plat::GlobalFree(m.hglobal);  // the receiver's

  FormatEtc text = f;
  text.format = 1;  // CF_TEXT
  FormatEtc stream = f;
  stream.tymed = 4;  // TYMED_ISTREAM
  // One entry has the wrong format and the other the wrong medium, so each half of the check has
  // to refuse by itself.
  for (const FormatEtc& bad : {text, stream}) {
    StgMedium none;
    EXPECT_EQ(data->GetData(bad, &none), plat::kDV_E_FORMATETC);
    EXPECT_EQ(none.hglobal, nullptr);  // no block that someone else owns
    // The medium holds no block here; the format is refused before the block is looked at.
    EXPECT_EQ(data->GetDataHere(bad, &none), plat::kDV_E_FORMATETC);
  }
  EXPECT_EQ(data->QueryGetData(f), plat::kS_OK);
  EXPECT_EQ(data->QueryGetData(text), plat::kE_UNEXPECTED);
  FormatEtc out;
  EXPECT_EQ(data->GetCanonicalFormatEtc(f, &out), plat::kE_NOTIMPL);
  EXPECT_EQ(data->SetData(f, &m, false), plat::kE_NOTIMPL);
  EXPECT_EQ(data->DAdvise(), plat::kOLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(data->DUnadvise(), plat::kOLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(data->EnumDAdvise(), plat::kOLE_E_ADVISENOTSUPPORTED);

  // Into the caller's block: only when it is large enough.
  StgMedium here{plat::kTYMED_HGLOBAL, plat::GlobalAlloc(64), nullptr};
  // The name has 18 characters and needs 40 bytes, so 64 are enough although GetData would
  // allocate at least 256.
  EXPECT_EQ(data->GetDataHere(f, &here), plat::kS_OK);
  EXPECT_EQ(Names_Of(plat::GlobalLock(here.hglobal), 64), std::vector<std::string>{"C:\\DOCS\\REPORT.TXT"});
  plat::GlobalFree(here.hglobal);
  StgMedium small{plat::kTYMED_HGLOBAL, plat::GlobalAlloc(30), nullptr};
  // 30 bytes are fewer than the 40 needed.
  EXPECT_EQ(data->GetDataHere(f, &small), plat::kSTG_E_MEDIUMFULL);
  plat::GlobalFree(small.hglobal);

  plat::EnumFormatEtc* e = nullptr;
  EXPECT_EQ(data->EnumFormats(plat::kDATADIR_SET, &e), plat::kE_NOTIMPL);
  // 3 is neither the get nor the set direction.
  EXPECT_EQ(data->EnumFormats(3, &e), plat::kE_INVALIDARG);
  ASSERT_EQ(data->EnumFormats(plat::kDATADIR_GET, &e), plat::kS_OK);
  EXPECT_EQ(e->Release(), 1u);  // the data object's reference remains
  // The last reference to the data object; its destructor then lets go of the enumerator as well.
  EXPECT_EQ(data->Release(), 0u);
}

TEST(DragSource, ANameOf255CharactersFitsTheBlock) {
  // 3 characters of path and 252 of filler make 255, the longest name a drag carries.
  const std::string name = "C:\\" + std::string(252, 'n');
  ASSERT_EQ(name.size(), 255u);
  // Works without an enumerator because this test asks for the data only.
  auto* data = new TKELMDataObject(name, nullptr);
  StgMedium m;
  ASSERT_EQ(data->GetData(Drag_Format_Entry(), &m), plat::kS_OK);
  const size_t size = plat::GlobalSize(m.hglobal);
  EXPECT_GE(size, 20u + 255 + 2);
  const uint8_t* b = plat::GlobalLock(m.hglobal);
  EXPECT_EQ(Names_Of(b, size), std::vector<std::string>{name});
  // The name fills bytes 20 to 274, so its NUL is at 275 and the one ending the list at 276.
  EXPECT_EQ(b[20 + 255], 0);
  EXPECT_EQ(b[20 + 256], 0);
  plat::GlobalFree(m.hglobal);
  data->Release();
}

TEST(DragSource, TheEnumeratorWalksItsTwoEntries) {
  auto* e = new TKELMEnumFormatEtc;
  FormatEtc got[3];
  // A start value that no correct answer gives, so a count left unwritten would show.
  uint32_t fetched = 9;
  EXPECT_EQ(e->Next(3, got, &fetched), plat::kS_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].format, plat::kCF_HDROP);
  EXPECT_EQ(got[1].index, -1);
  EXPECT_EQ(got[1].aspect, plat::kDVASPECT_CONTENT);
  // At the end nothing is copied, yet the count is still written, as 0.
  EXPECT_EQ(e->Next(1, got, &fetched), plat::kS_FALSE);
  EXPECT_EQ(fetched, 0u);
  e->Reset();
  // The count pointer may be null.
  EXPECT_EQ(e->Next(1, got, nullptr), plat::kS_OK);
  // Skip moves one entry whatever it is asked, never onto the end.
  e->Reset();
  EXPECT_EQ(e->Skip(5), plat::kS_OK);
  // The first Skip moved from 0 to 1, the last entry, and this one must stay there.
  EXPECT_EQ(e->Skip(1), plat::kS_FALSE);
  plat::EnumFormatEtc* copy = nullptr;
  ASSERT_EQ(e->Clone(&copy), plat::kS_OK);
  EXPECT_EQ(copy->Next(2, got, &fetched), plat::kS_FALSE);
  EXPECT_EQ(fetched, 1u);  // at the same position as the original
  EXPECT_EQ(copy->Release(), 0u);
  // The copy's walk did not move the original, which still has its last entry to give.
  EXPECT_EQ(e->Next(1, got, &fetched), plat::kS_OK);
  void* p = nullptr;
  EXPECT_EQ(e->QueryInterface(plat::InterfaceId::kEnumFormatEtc, &p), plat::kS_OK);
  // QueryInterface raised the count to 2, so two releases are needed.
  EXPECT_EQ(e->Release(), 1u);
  EXPECT_EQ(e->Release(), 0u);
}

// A drop target as the host's drag would be one: the button held for a few
// steps, then released (or escape pressed); on a drop it takes the file list.
struct FakeTarget {
  // Static because Run is a static function with no object to leave its results in; the test
  // resets them between drags.
  static inline std::vector<std::string> dropped;
  static inline bool press_escape = false;
  static inline plat::HRESULT last_source_answer = 0;
  static plat::HRESULT Run(plat::DataObject* data, plat::DropSource* source, uint32_t allowed, uint32_t* effect) {
    EXPECT_EQ(allowed, plat::kDROPEFFECT_COPY);
    // S_FALSE shows that the thread was already initialised. This call is counted too, so the next
    // line has to balance it.
    EXPECT_EQ(plat::OleInitialize(), plat::kS_FALSE);  // the drag initialised OLE already
    plat::OleUninitialize();
    plat::HRESULT r = plat::kS_OK;
    // The held button must answer S_OK at each step, or the loop ends early.
    for (int step = 0; step < 3 && r == plat::kS_OK; ++step) r = source->QueryContinueDrag(false, plat::kMK_LBUTTON);
    // Escape comes with the button still held, since a released button would count as a drop.
    r = source->QueryContinueDrag(press_escape, press_escape ? plat::kMK_LBUTTON : 0);
    last_source_answer = r;
    // A cancelled drag leaves the data object unasked and the effect unchanged.
    if (r != plat::kDRAGDROP_S_DROP) return r;
    StgMedium m;
    if (data->GetData(Drag_Format_Entry(), &m) != plat::kS_OK) return plat::kE_UNEXPECTED;
    dropped = Names_Of(plat::GlobalLock(m.hglobal), plat::GlobalSize(m.hglobal));
    // The fake target is the receiver, so freeing the block falls to it.
    plat::GlobalFree(m.hglobal);
    *effect = plat::kDROPEFFECT_COPY;
    return r;
  }
};

TEST(DragSource, ADragHandsOneFileToTheTarget) {
  EXPECT_EQ(Drag_Begin("C:\\A.TXT"), plat::kE_UNEXPECTED);  // no host drag: nothing happens
  // The earlier runner is kept and put back at the end, so the replacement does not reach other
  // tests.
  const plat::DragRunner before = plat::SetDragRunner(&FakeTarget::Run);
  FakeTarget::dropped.clear();
  FakeTarget::press_escape = false;
  EXPECT_EQ(Drag_Begin("C:\\MAIL\\NOTE.TXT"), plat::kDRAGDROP_S_DROP);
  EXPECT_EQ(FakeTarget::dropped, std::vector<std::string>{"C:\\MAIL\\NOTE.TXT"});
  // Emptied so that the check after the cancel cannot see the name from the first drag.
  FakeTarget::dropped.clear();
  FakeTarget::press_escape = true;
  EXPECT_EQ(Drag_Begin("C:\\MAIL\\NOTE.TXT"), plat::kDRAGDROP_S_CANCEL);
  EXPECT_TRUE(FakeTarget::dropped.empty());
  // OLE is left as it was found: the next first call initialises again.
  EXPECT_EQ(plat::OleInitialize(), plat::kS_OK);
  plat::OleUninitialize();
  plat::SetDragRunner(before);
}

}  // namespace
}  // namespace kelm
