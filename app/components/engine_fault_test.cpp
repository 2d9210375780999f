/*
 * Feeds sample engine texts to ClassifyEngineError and checks the kind, the number and the wording
 * NumberedErrorText makes of them. The samples include an empty text, messages with and without
 * the "ERROR:" mark, and one that fits no known message and must come back unchanged with number
 * 0.
 */
#include "app/components/engine_fault.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(EngineFaultTest, TheEnginesTextsNameTheirFault) {
  using K = TEngineFaultKind;
  struct Case {
    const char* text;
    K kind;
    int number;
    // Left empty in the kNothingFound rows, where it is not compared.
    const char* shown;
  };
  // The other-version row has a blank and four line-break characters before "Please", which must
  // come out as a single blank.
  const Case cases[] = {
      {"", K::kNothingFound, 0, ""},
      {"No references satisfied your search terms", K::kNothingFound, 313, ""},
      {"ERROR:  Corruption detected in index - use KELM Utilities to reindex: /X/KELM.IXB Rc=255 Rba=00007EB4",
       K::kDamaged, 2029, "Error 2029: Corruption detected in index - use KELM Utilities to reindex: /X/KELM.IXB Rc=255 Rba=00007EB4"},
      {"ERROR:  Not an KELM index: /X/KELM.IXB", K::kNotAnIndex, 2019, "Error 2019: Not an KELM index: /X/KELM.IXB"},
      {"ERROR:  This index was created using a different version of KELM. \n\r\n\rPlease use the REINDEX utility",
       K::kOtherVersion, 2020,
       "Error 2020: This index was created using a different version of KELM. Please use the REINDEX utility"},
      {"ERROR:  No KELM index in directory: C:\\X", K::kNoIndex, 2016, "Error 2016: No KELM index in directory: C:\\X"},
      {"ERROR:  File cannot be opened: /X/KELM.IXC Rc=005 - no permission to read or write it", K::kCannotOpen, 2011,
       "Error 2011: File cannot be opened: /X/KELM.IXC Rc=005 - no permission to read or write it"},
      {"ERROR:  Index updates incomplete - index is corrupt: REINDEX rebuilds it", K::kDamaged, 2008,
       "Error 2008: Index updates incomplete - index is corrupt: REINDEX rebuilds it"},
      {"Index is currently being updated - try later /X/KELM.IXC Rc=032", K::kBusy, 608,
       "Error 608: Index is currently being updated - try later /X/KELM.IXC Rc=032"},
      {"Expected closing bracket, not", K::kOther, 0, "Expected closing bracket, not"},
  };
  for (const Case& c : cases) {
    // All rows share the same expectations, so the trace is what tells which text failed.
    SCOPED_TRACE(c.text);
    const TEngineFault f = ClassifyEngineError(c.text);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.number, c.number);
    if (c.kind != K::kNothingFound) {
      EXPECT_EQ(NumberedErrorText(f), c.shown);
    }
  }
}

}  // namespace
}  // namespace kelm
