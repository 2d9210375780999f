// Index languages: the configuration language and the open index's language
// of the current instance, and what each language implies for the text.
#pragma once

#include <cstdint>

namespace kelm {

constexpr int16_t kLangEuropean = 0;
constexpr int16_t kLangInsignifAccents = 1;  // European, accents ignored
constexpr int16_t kLangKorean = 2;
constexpr int16_t kLangChinese = 3;
constexpr int16_t kLangHongKongChinese = 4;
constexpr int16_t kLangJapanese = 5;
constexpr int16_t kLangArabic = 6;

struct LanguageState {
  // Read with the index configuration; replaced by the open index's language
  // when a database opens.
  int16_t config_language = kLangEuropean;
  // The language byte of the index header in memory; 0 before any open.
  int16_t index_language = kLangEuropean;
};

int16_t Lang_Config_Language();
void Lang_Set_Config_Language(int16_t lang);
int16_t Lang_Index_Language();
void Lang_Set_Index_Language(int16_t lang);

// Multi-byte: every language but 0, 1 and 6. Ideographic: 3, 4, 5 and any
// unknown code.
bool Lang_Is_Mbcs(int lang);
bool Lang_Is_Ideographic(int lang);

}  // namespace kelm
