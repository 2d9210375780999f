#include "engine/text/stemmer.h"

#include <gtest/gtest.h>

#include "engine/core/engine_settings.h"

namespace kelm {
namespace {

struct StemCase {
  int16_t mode;
  const char* word;
  const char* stem;
};

TEST(Stemmer, TableOfModes) {
  const StemCase cases[] = {
      // Full: repeated passes until no rule applies.
      {kConflateFull, "RUNNING", "RUN"},       // ING, then the doubled N
      {kConflateFull, "NATIONALITY", "NAT"},   // Y, IT, AL, ION over four passes
      {kConflateFull, "CAT", "CAT"},           // 3 letters never change
      {kConflateFull, "GAS", "GAS"},
      {kConflateFull, "HOUSES", "HOU"},        // S, E, S over three passes
      {kConflateFull, "ENDURANCE", "ENDUR"},   // ANCE (longer than 8)
      {kConflateFull, "PERIODIC", "PERIOD"},   // IC
      {kConflateFull, "RESOLUTION", "RESOLUT"},  // ION
      {kConflateFull, "IRRESOLUT", "IRRESOL"},    // OLUT cuts 2
      {kConflateFull, "VARIOUS", "VARIOU"},    // OUS after RI stays; S goes
      {kConflateFull, "COMPUT*", "COMPUT"},    // a wildcard mark is a 1-letter ending
      {kConflateFull, "WALKED~", "WALK"},      // the stem mark goes first
      {kConflateFull, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},  // first 20
      // Light: one pass, the first matching row only.
      {kConflateLight, "HOUSES", "HOUS"},
      {kConflateLight, "PARTIES", "PART"},
      {kConflateLight, "CATS", "CAT"},
      {kConflateLight, "PAINTINGS", "PAINT"},   // INGS
      {kConflateLight, "RUNNING", "RUN"},       // ING, then the doubled N
      {kConflateLight, "NATIONALITY", "NATIONALIT"},
      {kConflateLight, "GAS", "GAS"},
      // Plural: a final S of a word longer than 3.
      {kConflatePlural, "CATS", "CAT"},
      {kConflatePlural, "GAS", "GAS"},
      {kConflatePlural, "PARTIES", "PARTIE"},
      {kConflatePlural, "RUNNING", "RUNNING"},
  };
  for (const StemCase& c : cases) {
    EXPECT_EQ(Stem_Strip_Suffix_Mode(c.word, c.mode).str(), c.stem)
        << "mode " << c.mode << " " << c.word;
  }
}

TEST(Stemmer, FollowsTheInstanceConflationMode) {
  Engine_Settings().conflation_mode = kConflatePlural;
  EXPECT_EQ(Stem_Strip_Suffix("PARTIES").str(), "PARTIE");
  Engine_Settings().conflation_mode = kConflateLight;
  EXPECT_EQ(Stem_Strip_Suffix("PARTIES").str(), "PART");
  Engine_Settings().conflation_mode = kConflateFull;
  EXPECT_EQ(Stem_Strip_Suffix("RUNNING").str(), "RUN");
}

TEST(Stemmer, CutNotesTheRuleAndNeverUnderflows) {
  TStemWord w;
  w.text = "AB";
  Stem_Cut(w, 5);
  EXPECT_TRUE(w.rule_applied);
  EXPECT_EQ(w.text.str(), "");
  EXPECT_EQ(Stem_Strip_Suffix_Mode("", kConflateFull).str(), "");
}

}  // namespace
}  // namespace kelm
