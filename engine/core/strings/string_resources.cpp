/*
 * Looks up texts by number, first among the replacements set at run time and then in a compiled
 * table. Res_Set_String changes only the replacements, so removing one brings the compiled text
 * back. Neither function takes a lock.
 */
#include "engine/core/strings/string_resources.h"

#include <map>
#include <string>

namespace kelm {

namespace {

struct Entry {
  int32_t id;
  const char* text;
};

// Keep in resource-number order.
constexpr Entry kTable[] = {
    {64992, "Result"},   {65168, "NINETY"},   {65169, "HUNDRED"},  {65170, "THOUSAND"}, {65171, "MILLION"},
    {65172, "BILLION"},  {65174, "Final Result:"}, {65175, "Result:"},
    {65176, "Cannot interpret ... please re-word."}, {65184, "ELEVEN"},   {65185, "TWELVE"},   {65186, "THIRTEEN"},
    {65187, "FOURTEEN"}, {65188, "FIFTEEN"},  {65189, "SIXTEEN"},  {65190, "SEVENTEEN"},
    {65191, "EIGHTEEN"}, {65192, "NINETEEN"}, {65193, "TWENTY"},   {65194, "THIRTY"},
    {65195, "FORTY"},    {65196, "FIFTY"},    {65197, "SIXTY"},    {65198, "SEVENTY"},
    {65199, "EIGHTY"},   {65205, "ZERO"},     {65206, "ONE"},      {65207, "TWO"},
    {65208, "THREE"},    {65209, "FOUR"},     {65210, "FIVE"},     {65211, "SIX"},
    {65212, "SEVEN"},    {65213, "EIGHT"},    {65214, "NINE"},     {65215, "TEN"},
    {65424, "TO"},       {65425, "FIELD"},    {65426, "AND"},      {65427, "OR"},
    {65428, "NOT"},      {65429, "XOR"},      {65430, "EXCEPT"},   {65431, "IN"},
    {65432, "LABEL"},    {65452, "AFTER"},    {65453, "GE"},       {65454, "BEFORE"},
    {65455, "LE"},
};

// Built on first use, so code that asks for a text during static initialization finds the map
// ready.
std::map<int32_t, std::string>& Overrides() {
  static std::map<int32_t, std::string> m;
  return m;
}

}  // namespace

std::string_view Res_String(int32_t id) {
  auto& o = Overrides();
  if (!o.empty()) {
    auto it = o.find(id);
    // The view points into the map's string, so replacing or erasing this text can leave it
    // dangling.
    if (it != o.end()) return it->second;
  }
  size_t lo = 0, hi = sizeof(kTable) / sizeof(kTable[0]);
  // Finds the first id not below the wanted one, which needs the table sorted. For 65173 it stops
  // at 65174, and the equality test below rejects that.
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kTable[mid].id < id) lo = mid + 1;
    else hi = mid;
  }
  if (lo < sizeof(kTable) / sizeof(kTable[0]) && kTable[lo].id == id) return kTable[lo].text;
  return {};
}

void Res_Set_String(int32_t id, std::string_view text) {
  if (text.empty()) Overrides().erase(id);
  else Overrides()[id] = std::string(text);
}

}  // namespace kelm
