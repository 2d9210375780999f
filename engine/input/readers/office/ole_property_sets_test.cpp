/*
 * Assembles property sets byte by byte and checks the summary text and title that
 * Ole2_Read_Property_Set makes of them. String8, Number and Dictionary produce the bytes of single
 * values, and PropertySet puts the header, the identifier/offset table and the values together.
 * The second test feeds in damaged and oversized sets.
 */
#include "engine/input/readers/office/ole_property_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/input/reader_state.h"

namespace kelm {
namespace {

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

struct Property {
  uint32_t id;
  std::string value;  // type and value bytes
};

// The stored length includes the NUL, and the value is padded to a multiple of four: 5 characters
// take 8 + 6 = 14 bytes, padded to 16.
std::string String8(const std::string& text, uint32_t type = 30) {
  std::string v;
  Put32(v, type);
  Put32(v, static_cast<uint32_t>(text.size() + 1));
  v += text + '\0';
  while (v.size() % 4) v += '\0';
  return v;
}
std::string Number(uint32_t type, uint32_t value) {
  std::string v;
  Put32(v, type);
  Put32(v, value);
  return v;
}
// A dictionary has no type word; its entry count stands in that place.
std::string Dictionary(const std::vector<std::pair<uint32_t, std::string>>& names) {
  std::string v;
  Put32(v, static_cast<uint32_t>(names.size()));
  for (const auto& [id, name] : names) {
    Put32(v, id);
    Put32(v, static_cast<uint32_t>(name.size() + 1));
    v += name + '\0';
  }
  return v;
}

// A property set of one section holding the properties.
std::string PropertySet(const std::vector<Property>& props) {
  std::string s("\xFE\xFF\x00\x00", 4);
  s += std::string(20, '\0');
  Put32(s, 1);                // sections
  s += std::string(16, 'F');  // format identifier
  // The header takes 28 bytes and the single list entry 20, so the section begins at 48.
  Put32(s, 48);               // the section's offset
  std::string body, table;
  // Offsets count from the start of the section, past its 8-byte head and 8 bytes for each table
  // entry: with two properties the first value is at 24.
  uint32_t offset = 8 + 8 * static_cast<uint32_t>(props.size());
  for (const Property& p : props) {
    Put32(table, p.id);
    Put32(table, offset);
    body += p.value;
    offset += static_cast<uint32_t>(p.value.size());
  }
  std::string section;
  // After the loop `offset` has reached the end of the last value, which makes it the size of the
  // section.
  Put32(section, offset);
  Put32(section, static_cast<uint32_t>(props.size()));
  return s + section + table + body;
}

TEST(OlePropertySetsTest, NamesValuesAndTitle) {
  const std::string title(170, 'T');
  const std::string summary_set = PropertySet({{2, String8(title)},
                                               {4, String8("Ann Example")},
                                               {9, String8("no built-in name: skipped")},
                                               {5, String8("")},
                                               {6, Number(3, static_cast<uint32_t>(-42))}});
  std::string summary;
  Rdr().DocumentTitle.clear();
  Ole2_Read_Property_Set(summary_set, false, true, true, summary);
  // The title stays whole in the summary, while DocumentTitle is cut to 150 characters. Property 9
  // has no name and property 5 no text, so neither gives a paragraph.
  EXPECT_EQ(summary, "Title: " + title + "\x0e" "Author: Ann Example\x0e" "Comments: -42\x0e");
  EXPECT_EQ(Rdr().DocumentTitle.str(), title.substr(0, 150));

  // Identifiers 7, 8 and 16 get their names from the dictionary and 15 its built-in one. Property
  // 2 has a built-in name too, but its type 64 has no text form, so it is left out.
  const std::string document_set = PropertySet({{0, Dictionary({{7, "Checked"}, {8, "Pier"}, {16, "Done"}})},
                                                {7, Number(11, 1)},
                                                {8, Number(2, 0x1FFFF)},
                                                {15, String8("Quayside Ltd")},
                                                {16, Number(11, 0)},
                                                {2, Number(64, 5)}});
  summary.clear();
  Ole2_Read_Property_Set(document_set, true, true, false, summary);
  EXPECT_EQ(summary, "Checked: Yes\x0e" "Pier: -1\x0e" "Company: Quayside Ltd\x0e" "Done: No\x0e");
}

TEST(OlePropertySetsTest, DamagedSetsAreIgnoredOrCut) {
  std::string summary;
  Ole2_Read_Property_Set("", false, true, true, summary);
  Ole2_Read_Property_Set(std::string("\xFF\xFE\x00\x00", 4) + std::string(60, 'x'), false, true, true, summary);
  EXPECT_EQ(summary, "");
  // A set cut in the middle of its values keeps what lies inside it.
  std::string set = PropertySet({{4, String8("Ann")}, {3, String8(std::string(500, 's'))}});
  // Of the 596 bytes 196 remain: the author is whole, and the subject keeps 104 of its 500
  // characters.
  set.resize(set.size() - 400);
  Ole2_Read_Property_Set(set, false, true, false, summary);
  EXPECT_EQ(summary.substr(0, 10), "Author: An");
  // Many long values stop at the summary's size.
  std::vector<Property> many;
  // Identifiers 2 to 6 all have built-in names. The first paragraph takes 2908 characters, the
  // second is cut to the 1187 left, and the others find no room.
  for (uint32_t i = 0; i < 150; ++i) many.push_back({2 + i % 5, String8(std::string(2900, 'v'))});
  summary.clear();
  Ole2_Read_Property_Set(PropertySet(many), false, true, false, summary);
  EXPECT_LE(summary.size(), kOleSummaryMax);
}

}  // namespace
}  // namespace kelm
