#include "engine/core/strings/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm {
namespace {

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"Zg==", "f"},     {"Zm8=", "fo"},      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Str_Base64_Decode(in).str(), out) << in;
}

TEST(Base64Test, MimeInput) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},          // line breaks are skipped
      {" Zm 9v ", "foo"},                  // so are blanks
      {"Zm9vYg", "foob"},                  // missing padding
      {"Zm9vY", "foo"},                    // a lone last character gives nothing
      {"Zg==Zm9v", "f"},                   // the end marker ends the data
      {"/+/+", "\xff\xef\xfe"},            // the two last letters of the alphabet
      {"AAEC", std::string("\0\1\2", 3)},  // bytes 0 survive
      {"!!!", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Str_Base64_Decode(in).str(), out) << in;
}

TEST(Base64Test, ShortStringResultIsCutAt255) {
  std::string encoded;
  for (int i = 0; i < 100; ++i) encoded += "QUJD";  // "ABC" * 100
  EXPECT_EQ(Str_Base64_Decode(encoded).size(), 255u);
  std::string all;
  Base64_Decode(encoded, &all);
  EXPECT_EQ(all.size(), 300u);
  EXPECT_EQ(all.substr(297), "ABC");
}

}  // namespace
}  // namespace kelm
