#include "engine/retrieval/query/sound_keys.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

struct KeyCase {
  const char* word;
  const char* key;
};

TEST(SoundKeys, PhoneticKeys) {
  const KeyCase cases[] = {
      {"KNIGHT", "NT"},   // KN drops its K; GH before a consonant is silent
      {"NIGHT", "NT"},
      {"PHONE", "FN"},    // PH gives F
      {"FONE", "FN"},
      {"12345", ""},      // no letters
      {"", ""},
      {"WRITE", "RT"},    // WR drops its W
      {"XENON", "SN"},    // a first X is S; the run NN collapses
      {"WHALE", "WL"},    // WH becomes W
      {"AUTUMN", "OTMN"}, // AU becomes O
      {"THOMAS", "0MS"},  // TH gives the digit zero
      {"LAMB", "LM"},     // a final B after M is silent
      {"SCIENCE", "SNS"}, // C after S before E, I, Y is silent
      {"NATION", "NXN"},  // TIO
      {"BOX", "BKS"},     // X gives KS
      {"ADDRESS", "ATRS"},  // runs of equal characters collapse
      {"knight", "NT"},   // upper-cased first
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABKTFJ"},  // letters looked at while the key has at most 5
  };
  for (const KeyCase& c : cases) EXPECT_EQ(Sound_Phonetic_Key(c.word).str(), c.key) << c.word;
}

TEST(SoundKeys, SameInitials) {
  struct InitialCase {
    const char* word;
    char letter;
    bool same;
  };
  const InitialCase cases[] = {
      {"NIGHT", 'N', true}, {"NIGHT", 'K', true}, {"NIGHT", 'G', true}, {"NIGHT", 'P', true},
      {"KNIGHT", 'N', true}, {"AUTUMN", 'O', true}, {"WRITE", 'R', true}, {"RITE", 'W', true},
      {"CAT", 'K', true},   {"CAT", 'Q', true},   {"DOG", 'J', true},   {"VAN", 'F', true},
      {"OAK", 'A', true},   {"CAT", 'D', false},  {"NIGHT", 'M', false}, {"", 'A', false},
  };
  for (const InitialCase& c : cases) EXPECT_EQ(Sound_Same_Initial(c.word, c.letter), c.same) << c.word << c.letter;
}

}  // namespace
}  // namespace kelm
