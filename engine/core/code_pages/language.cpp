/*
 * Stores two language codes in the current instance's state and classifies any code by exclusion,
 * without a range check.
 */
#include "engine/core/code_pages/language.h"

#include "engine/core/instance_state.h"

namespace kelm {

int16_t Lang_Config_Language() { return State<LanguageState>().config_language; }
void Lang_Set_Config_Language(int16_t lang) { State<LanguageState>().config_language = lang; }
int16_t Lang_Index_Language() { return State<LanguageState>().index_language; }
void Lang_Set_Index_Language(int16_t lang) { State<LanguageState>().index_language = lang; }

bool Lang_Is_Mbcs(int lang) {
  return !(lang == kLangEuropean || lang == kLangInsignifAccents || lang == kLangArabic);
}

// Korean is the one named language that is multi-byte but not ideographic; an unknown code such as
// 7 passes both tests.
bool Lang_Is_Ideographic(int lang) {
  return !(lang == kLangEuropean || lang == kLangInsignifAccents || lang == kLangKorean ||
           lang == kLangArabic);
}

}  // namespace kelm
