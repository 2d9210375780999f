#include "engine/text/query_tokenizer.h"

#include <string>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/strings/string_resources.h"
#include "engine/text/date_words.h"
#include "engine/text/number_words.h"
#include "engine/text/proximity_token.h"

namespace kelm {

namespace {

// Reads the text of one tokenizer call.
class Scanner {
 public:
  Scanner(std::string_view text, TTokenArray& out, bool allow_percent)
      : t_(text), out_(out), allow_percent_(allow_percent), cfg_(Qry_Index_Text()),
        mbcs_(Lang_Is_Mbcs(cfg_.language)), ideographic_(Lang_Is_Ideographic(cfg_.language)) {}

  void Run(std::array<uint8_t, kQryMaxTokens>& quoted) {
    size_t p = 0;
    while (p < t_.size() && !Err_Flag()) {
      const char c = t_[p];
      if (c == '(' || c == ')') {
        Qry_Add_Token(out_, std::string_view(&t_[p], 1));
        ++p;
      } else if (c == '.') {
        size_t e = p;
        while (e < t_.size() && t_[e] == '.') ++e;
        if (e - p == 2 || e - p == 3) Qry_Add_Token(out_, t_.substr(p, e - p));
        p = e;
      } else if ((c == '/' || c == '\\') && Proximity(p)) {
        // taken
      } else if (c == '/' || c == '\\') {
        // Unclosed at the end of the text: the delimiter starts a word (/5).
        Word(p);
      } else if (c == '"') {
        const int16_t before = out_.count;
        const bool closed = Quoted(p);
        if (out_.count > before) quoted[out_.count - 1] = closed ? 1 : 0;
      } else if (WordStart(p)) {
        Word(p);
      } else {
        ++p;
      }
    }
  }

 private:
  bool WordChar(char c) const { return cfg_.char_class[static_cast<uint8_t>(c)] != 0; }
  bool Lead(char c) const { return Chr_Is_Lead_Byte(static_cast<uint8_t>(c)); }
  bool Trail(char c) const { return Chr_Is_Trail_Byte(static_cast<uint8_t>(c)); }

  bool WordStart(size_t p) const {
    const char c = t_[p];
    if (WordChar(c) || c == '*' || c == '~') return true;
    if (c == '%') return allow_percent_;
    if (c == '-' && cfg_.number_recognition && p + 1 < t_.size())
      return (t_[p + 1] >= '0' && t_[p + 1] <= '9') || t_[p + 1] == '.';
    return false;
  }

  // "/5 " or "/5/": the delimiter, the characters up to the next delimiter or
  // blank, upper-cased, and the delimiter again. False (nothing taken) when the
  // text ends first.
  bool Proximity(size_t& p) {
    const char d = t_[p];
    size_t e = p + 1;
    while (e < t_.size() && t_[e] != d && t_[e] != ' ') ++e;
    if (e >= t_.size()) return false;
    std::string tok(1, d);
    for (size_t i = p + 1; i < e && tok.size() < kQryTokenChars; ++i) tok += Chr_Upper(t_[i]);
    tok += d;
    Qry_Add_Token(out_, tok);
    p = e + 1;
    return true;
  }

  // A quoted word: raw characters up to the next quote or blank. True when a
  // double quote closed it.
  bool Quoted(size_t& p) {
    size_t e = p + 1;
    while (e < t_.size() && t_[e] != '"' && t_[e] != ' ') ++e;
    const bool closed = e < t_.size() && t_[e] == '"';
    if (e > p + 1) Qry_Add_Token(out_, t_.substr(p + 1, e - p - 1));
    p = e < t_.size() ? e + 1 : e;
    return closed;
  }

  void Word(size_t& p) {
    std::string w;
    for (;;) {
      char c = t_[p];
      const bool lead = mbcs_ && Lead(c);
      if (!lead) c = Chr_Upper(c);
      if (mbcs_ && !w.empty() && lead != Lead(w[0])) break;  // ends before c
      const bool pair = lead && p + 1 < t_.size() && Trail(t_[p + 1]);
      // Characters beyond the 20th are dropped; a pair is never split.
      if (w.size() + (pair ? 2 : 1) <= kQryTokenChars) {
        w += c;
        if (pair) w += t_[p + 1];
      }
      p += pair ? 2 : 1;
      if (ideographic_ && pair && w.size() == 2) break;  // each ideograph is a word
      if (p >= t_.size()) break;
      const char n = t_[p];
      if (n == '(' || n == ')') break;
      if (WordChar(n) || n == '!' || n == '*' || n == '+' || n == '~') continue;
      // A hyphen between two word characters splits them (e-mail); a final
      // hyphen or one before a non-word character stays (x-).
      if (n == '-' && (p + 1 == t_.size() || !WordChar(t_[p + 1]))) continue;
      if (n == '/' && w == "W") continue;  // W/5 is one proximity token
      break;
    }
    if (!w.empty()) Qry_Add_Token(out_, w);
  }

  std::string_view t_;
  TTokenArray& out_;
  bool allow_percent_;
  QryIndexText cfg_;
  bool mbcs_, ideographic_;
};

// Replaces each date phrase of k tokens by one token: the quoted normal form.
void SubstituteDates(TTokenArray& a, std::array<uint8_t, kQryMaxTokens>& quoted) {
  Dateword_Reset();
  int16_t i = 0;
  while (i < a.count) {
    if (!Dateword_Feed(a.items[i].view())) {
      ++i;
      continue;
    }
    // The recogniser's count never reaches past the tokens fed to it.
    const int16_t k = std::clamp<int16_t>(Dateword_Word_Count(), 1, static_cast<int16_t>(i + 1));
    const int16_t first = static_cast<int16_t>(i - k + 1);
    a.items[first].Assign("\"" + Dateword_Normal_Form().str() + "\"");
    quoted[first] = 1;
    for (int16_t j = static_cast<int16_t>(i + 1); j < a.count; ++j) {
      a.items[j - k + 1] = a.items[j];
      quoted[j - k + 1] = quoted[j];
    }
    for (int16_t j = static_cast<int16_t>(a.count - k + 1); j < a.count; ++j) {
      a.items[j] = TQueryToken();
      quoted[j] = 0;
    }
    a.count = static_cast<int16_t>(a.count - (k - 1));
    i = static_cast<int16_t>(first + 1);
  }
}

// Each unquoted token on its own, except the paragraph number after FIELD.
void SubstituteNumbers(TTokenArray& a, const std::array<uint8_t, kQryMaxTokens>& quoted) {
  for (int16_t i = 0; i < a.count; ++i) {
    if (quoted[i]) continue;
    if (i > 0 && Qry_Is_Keyword(a.items[i - 1].view(), "FIELD", kResKeywordField)) continue;
    Numword_Reset();
    const bool a_done = Numword_Feed(a.items[i].view(), kNumwordWord);
    const bool b_done = Numword_Feed({}, kNumwordEnd);
    if (a_done || b_done) a.items[i].Assign("\"" + Numword_Normal_Form().str() + "\"");
  }
}

void Tokenize(std::string_view text, int16_t& count, TTokenArray& tokens, bool allow_percent) {
  tokens = TTokenArray();
  std::array<uint8_t, kQryMaxTokens> quoted{};
  std::string t(text);
  for (char& c : t)
    if (c == '\t') c = ' ';
  Scanner(t, tokens, allow_percent).Run(quoted);
  const QryIndexText cfg = Qry_Index_Text();
  if (cfg.date_recognition) SubstituteDates(tokens, quoted);
  if (cfg.number_recognition) SubstituteNumbers(tokens, quoted);
  count = tokens.count;
}

}  // namespace

namespace {
QryOpenIndexRecognition g_open_index_recognition = nullptr;  // process-wide, installed at load
}  // namespace

void Qry_Set_Open_Index_Recognition(QryOpenIndexRecognition read) { g_open_index_recognition = read; }

QryIndexText Qry_Index_Text() {
  const TIndexConfig& c = Cfg();
  QryIndexText t{c.char_class.data(), c.language, c.date_recognition, c.number_recognition};
  // An open index recognised dates and numbers as its header says: the query
  // must make the same keys, whatever the configuration read last.
  bool dates = false, numbers = false;
  if (g_open_index_recognition && g_open_index_recognition(dates, numbers)) {
    t.date_recognition = dates;
    t.number_recognition = numbers;
  }
  return t;
}

void Qry_Tokenize(const char* text, int16_t& count, TTokenArray& tokens, bool allow_percent) {
  Tokenize(text ? std::string_view(text) : std::string_view(), count, tokens, allow_percent);
}

void Qry_Tokenize_String(std::string_view text, int16_t& count, TTokenArray& tokens,
                         bool allow_percent) {
  Tokenize(text, count, tokens, allow_percent);
}

void Qry_Add_Token(TTokenArray& tokens, std::string_view token) {
  token = token.substr(0, std::min(token.size(), kQryTokenChars));
  if (tokens.count >= kQryMaxTokens) {
    Err_Raise(kErrParameterLimit, token);
    return;
  }
  tokens.items[tokens.count++].Assign(token);
}

void Qry_Tabs_To_Blanks(ShortString& text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\t') text[i] = ' ';
}

bool Qry_Is_Keyword(std::string_view token, std::string_view english, int32_t resource) {
  if (token == english) return true;
  const std::string_view r = Res_String(resource);
  return !r.empty() && token == r;
}

int16_t Rlist_Token_Class(std::string_view token) {
  const std::string_view t = token.substr(0, std::min(token.size(), kQryTokenChars));
  auto cls = [&]() -> int16_t {
    if (Qry_Is_Keyword(t, "AND", kResKeywordAnd) || Qry_Is_Keyword(t, "OR", kResKeywordOr) ||
        Qry_Is_Keyword(t, "NOT", kResKeywordNot) || t == "..." || t == ".." ||
        Qry_Is_Keyword(t, "XOR", kResKeywordXor))
      return kTokenBoolean;
    if (Qry_Is_Keyword(t, "EXCEPT", kResKeywordExcept) || Qry_Is_Keyword(t, "IN", kResKeywordIn) ||
        Qry_Is_Keyword(t, "TO", kResKeywordTo))
      return kTokenWordNear;
    if (Qry_Is_Keyword(t, "LABEL", kResKeywordLabel)) return kTokenLabel;
    int32_t lo = 0, hi = 0;
    if (Rlist_Parse_Proximity_Token(t, '\\', lo, hi) != ProximityToken::kNotProximity)
      return kTokenParaNear;
    if (Rlist_Parse_Proximity_Token(t, '/', lo, hi) != ProximityToken::kNotProximity)
      return kTokenWordNear;
    if (t == "(") return kTokenOpen;
    if (t == ")") return kTokenClose;
    return kTokenWord;
  };
  const int16_t c = cls();
  return Err_Flag() ? kTokenAborted : c;
}

}  // namespace kelm
