/*
 * Checks and evaluates a query by recursive descent, building reference lists while it parses.
 * Qry_Run_Query tokenises the text, compares bracket totals and calls Expression once, or once per
 * link when a chained index is evaluated. Binding tightens from Expression through ParaNear,
 * Class4, Label and Phrase to Primary; each binary level keeps its left operand in the caller's
 * list and reads the right one into a scratch list. The levels share one token position and one
 * evaluate flag: with the flag off, tokens are still consumed but no terms are looked up or
 * merged.
 */
#include "engine/retrieval/query/query_parser.h"

#include <memory>

#include "engine/core/instance_state.h"

#include "engine/core/audit_log.h"
#include "engine/core/error.h"
#include "engine/core/config/field_table.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/strings/string_resources.h"
#include "engine/lists/list_merge.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/find_state.h"
#include "engine/retrieval/query/finds_index.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/query/term_eval.h"

namespace kelm {

namespace {

// Open ends for one-sided ranges. They carry their quotes because the bound taken from the query
// does too; a # after the opening quote selects the number pair.
constexpr char kUpperDate[] = "\"2200-12-31\"";
constexpr char kLowerDate[] = "\"1900-01-01\"";
constexpr char kUpperNumber[] = "\"#9999999999.999\"";
constexpr char kLowerNumber[] = "\"#-000000000.001\"";

// Holds only a reference: position, count, tokens and evaluate live in the instance's QryParser,
// so a nested parse must put back what it replaces.
class Parser {
 public:
  explicit Parser(QryParser& p) : p_(p) {}

  void Expression(TRlist& a);

 private:
  // Gives an empty view outside 1..count, so lookahead needs no bounds check. Copy the text before
  // anything that may retokenise.
  std::string_view Tok(int16_t n) const {
    return n >= 1 && n <= p_.count ? p_.tokens.Nth(n).view() : std::string_view();
  }
  std::string_view Cur() const { return Tok(p_.position); }
  bool AtEnd() const { return p_.position > p_.count; }
  // The class of the token at the position; -1 past the end.
  int16_t Cls() const { return AtEnd() ? -1 : Rlist_Token_Class(Cur()); }

  void ParaNear(TRlist& a);
  void Class4(TRlist& a);
  void Label(TRlist& a);
  void LabelIn(TRlist& a, const ShortString& start, const ShortString& end);
  void Phrase(TRlist& a);
  bool PhrasePair() const;
  void Primary(TRlist& a);
  void Apply(std::string_view op, TRlist& a, TRlist& b);

  QryParser& p_;
};

// The dispatcher's spelling of an operator given in any of its spellings.
std::string_view Canonical(std::string_view op) {
  // Recognised operators come back as literals; others come back as the caller's own view, whose
  // text must stay alive during the call.
  if (Qry_Is_Keyword(op, "AND", kResKeywordAnd)) return "AND";
  if (Qry_Is_Keyword(op, "OR", kResKeywordOr)) return "OR";
  if (Qry_Is_Keyword(op, "NOT", kResKeywordNot)) return "NOT";
  if (Qry_Is_Keyword(op, "XOR", kResKeywordXor)) return "XOR";
  if (Qry_Is_Keyword(op, "EXCEPT", kResKeywordExcept)) return "EXCEPT";
  if (Qry_Is_Keyword(op, "IN", kResKeywordIn)) return "IN";
  if (Qry_Is_Keyword(op, "TO", kResKeywordTo)) return "TO";
  return op;
}

void Parser::Apply(std::string_view op, TRlist& a, TRlist& b) {
  const ShortString o(op);  // the token array may change under a field query
  Rlist_Apply_Operator(Canonical(o.view()), a, b);
}

// Boolean operators share one rank and group from the left: a op1 b op2 c is (a op1 b) op2 c.
void Parser::Expression(TRlist& a) {
  if (p_.evaluate) Rlist_Clear(a);
  const int16_t c = Cls();
  if (c == kTokenBoolean || c == kTokenWordNear) {
    Err_Raise(kErrWordExpected, Cur());
    return;
  }
  ParaNear(a);
  while (!Err_Flag() && Cls() == kTokenBoolean) {
    const ShortString op(Cur());
    ++p_.position;
    const bool saved = p_.evaluate;
    // AND with an empty left side stays empty, so the right side is parsed only to move the
    // position and report syntax errors. The other boolean operators still need their right side.
    if (p_.evaluate && Canonical(op.view()) == "AND" && !Qry_Is_Result_Nonempty(a)) p_.evaluate = false;
    ScopedRlist b;
    ParaNear(*b);
    if (p_.evaluate) Apply(op.view(), a, *b);
    p_.evaluate = saved;
  }
}

// Unlike in Expression, an empty left side switches off evaluation of the right for every operator
// of this class, since nearness needs both operands.
void Parser::ParaNear(TRlist& a) {
  Class4(a);
  while (!Err_Flag() && Cls() == kTokenParaNear) {
    const ShortString op(Cur());
    ++p_.position;
    const bool saved = p_.evaluate;
    if (p_.evaluate && !Qry_Is_Result_Nonempty(a)) p_.evaluate = false;
    ScopedRlist b;
    Class4(*b);
    if (p_.evaluate) Apply(op.view(), a, *b);
    p_.evaluate = saved;
  }
}

void Parser::Class4(TRlist& a) {
  Label(a);
  // Phrase stops at a label token, so one found here follows a finished operand instead of leading
  // it.
  if (!Err_Flag() && Cls() == kTokenLabel) {
    Err_Raise(kErrWordExpected, "LABEL");
    return;
  }
  QryTermState& st = Qry_Term_State();
  while (!Err_Flag() && Cls() == kTokenWordNear) {
    const ShortString op(Cur());
    ++p_.position;
    const bool saved = p_.evaluate;
    if (p_.evaluate && !Qry_Is_Result_Nonempty(a)) p_.evaluate = false;
    const bool in = Canonical(op.view()) == "IN";
    ShortString start, end;
    // The lookup runs even when not evaluating, so both modes consume the same tokens. A field
    // with neither a start nor an end query is read as an ordinary label word.
    if (in && !AtEnd() && Qry_Find_Field_Label(Cur(), &start, kFieldQueryMax, &end, kFieldQueryMax) &&
        (!start.empty() || !end.empty())) {
      LabelIn(a, start, end);
    } else {
      ScopedRlist b;
      if (in) st.label_word = 1;
      Label(*b);
      st.label_word = 0;
      if (p_.evaluate) Apply(op.view(), a, *b);
    }
    p_.evaluate = saved;
  }
}

// Restricts a to the parts of the text delimited by the field's start and end queries. Without
// evaluation those queries are not parsed, and only the field name is consumed.
void Parser::LabelIn(TRlist& a, const ShortString& start, const ShortString& end) {
  QryTermState& st = Qry_Term_State();
  if (p_.evaluate) {
    // The field's queries are parsed in place of the tokens, which come back after.
    auto saved = std::make_unique<TTokenArray>(p_.tokens);
    const int16_t position = p_.position, count = p_.count;
    ScopedRlist s, e;
    for (int k = 0; k < 2 && !Err_Flag(); ++k) {
      const ShortString& q = k == 0 ? start : end;
      if (q.empty()) continue;
      Qry_Tokenize_String(q.view(), p_.count, p_.tokens, true);
      p_.position = 1;
      // Set for each query in turn, because parsing the start query can change or clear it.
      st.label_word = 1;
      if (p_.count > 0) Expression(k == 0 ? *s : *e);
      else Rlist_Clear(k == 0 ? *s : *e);
    }
    // Restored before the error test, so the outer parse gets its own tokens back even when a
    // field query fails.
    p_.tokens = *saved;
    p_.position = position;
    p_.count = count;
    // With a start query the merge result is built in s and has to be moved to a; with only an end
    // query it is already in a.
    if (!Err_Flag()) {
      if (!start.empty() && !end.empty()) {
        Rlist_Merge_Label_In(*s, a, *e);
        Rlist_Move(a, *s);
      } else if (!start.empty()) {
        Rlist_Merge_Range(*s, a);
        Rlist_Move(a, *s);
      } else {
        Rlist_Merge_Range(a, *e);
      }
    }
    st.label_word = 0;
  }
  ++p_.position;  // the field name
}

// label_word is 1 for a label's first word and 0 outside labels; Phrase raises it for each further
// operand, so the third is evaluated with 3.
void Parser::Label(TRlist& a) {
  if (Cls() == kTokenLabel) {
    ++p_.position;
    QryTermState& st = Qry_Term_State();
    st.label_word = 1;
    Phrase(a);
    st.label_word = 0;
  } else {
    Phrase(a);
  }
}

// Whether the phrase's first two tokens are two words Primary reads as words.
bool Parser::PhrasePair() const {
  auto word = [&](int16_t n) {
    const std::string_view t = Tok(n);
    return !t.empty() && t != "*" && t[0] != '"' && Rlist_Token_Class(t) == kTokenWord &&
           !Qry_Is_Keyword(t, "FIELD", kResKeywordField) && !Qry_Is_Keyword(t, "AFTER", kResKeywordAfter) &&
           !Qry_Is_Keyword(t, "GE", kResKeywordGe) && !Qry_Is_Keyword(t, "BEFORE", kResKeywordBefore) &&
           !Qry_Is_Keyword(t, "LE", kResKeywordLe) && !Qry_Is_Keyword(t, "TO", kResKeywordTo);
  };
  // In "x 5 TO 9" the second word is the lower bound of a range, not a phrase word, so the pair is
  // refused.
  const std::string_view third = Tok(p_.position + 2);
  return p_.evaluate && word(p_.position) && word(p_.position + 1) &&
         !(!third.empty() && Qry_Is_Keyword(third, "TO", kResKeywordTo));
}

// Operands that follow each other with no operator between them are joined with "|", from left to
// right.
void Parser::Phrase(TRlist& a) {
  QryTermState& st = Qry_Term_State();
  // A phrase's first two words: the longer chain's list keeps only what the
  // other word's can pair with, where it is much the longer (QryPhraseWithin).
  QryPhraseWithin within;
  const bool pair = PhrasePair();
  if (pair && Qry_Phrase_Within_Second(Cur(), Tok(p_.position + 1), within)) st.phrase_within = &within;
  Primary(a);
  // The pointer refers to a local of this call, so it is cleared as soon as the one Primary it was
  // meant for returns.
  st.phrase_within = nullptr;
  // The first word's list stands for the whole chain's in the test below.
  const bool first_read = within.used && within.references > 0;
  bool second = true;
  while (!Err_Flag() && !AtEnd()) {
    const int16_t c = Cls();
    if (c != kTokenWord && c != kTokenOpen) break;
    if (Cur() == "*") {
      ++p_.position;
      second = false;
      continue;
    }
    const bool saved = p_.evaluate;
    // A first list that was cut down to pairable references may be empty although its chain is
    // not; first_read then keeps the second word evaluated.
    if (p_.evaluate && !Qry_Is_Result_Nonempty(a) && !(second && first_read)) p_.evaluate = false;
    if (st.label_word != 0) ++st.label_word;
    ScopedRlist b;
    QryPhraseWithin first;
    // The reverse narrowing: when the first word was read in full, its list limits the reading of
    // the second. It needs actual references, so a common word does not qualify.
    if (second && pair && !within.used && p_.evaluate && a.count > 0 && !a.common) {
      first.from = &a;
      st.phrase_within = &first;
    }
    Primary(*b);
    st.phrase_within = nullptr;
    second = false;
    if (p_.evaluate) Rlist_Apply_Operator("|", a, *b);
    p_.evaluate = saved;
  }
}

// Tries the forms in order: bracket, one-sided range, TO range, FIELD, plain word. A keyword
// without its expected follower falls through to the later forms. Each form steps over its own
// tokens whether or not it evaluates.
void Parser::Primary(TRlist& a) {
  if (Err_Flag()) return;
  if (AtEnd()) {
    Err_Raise(kErrIncomplete);
    return;
  }
  const std::string_view t = Cur();
  QryTermState& st = Qry_Term_State();
  if (t == "(") {
    ++p_.position;
    ScopedRlist inner;
    Expression(*inner);
    // Past the last token Cur is empty, so a missing bracket at the end is caught here as well.
    if (!Err_Flag() && Cur() != ")") Err_Raise(kErrNoClosingBracket, Cur());
    if (p_.evaluate) Rlist_Move(a, *inner);
    ++p_.position;
    return;
  }
  const std::string_view next = Tok(p_.position + 1);
  const bool quoted_next = !next.empty() && next[0] == '"';
  if (quoted_next && (Qry_Is_Keyword(t, "AFTER", kResKeywordAfter) || Qry_Is_Keyword(t, "GE", kResKeywordGe))) {
    if (p_.evaluate) {
      Rlist_Clear(a);
      const ShortString lo(next);
      // AFTER "#5" runs from "#5" to kUpperNumber; a bound without the # runs to kUpperDate.
      Qry_Date_Range(lo.view(), lo.size() > 1 && lo[1] == '#' ? kUpperNumber : kUpperDate, a);
    }
    p_.position = static_cast<int16_t>(p_.position + 2);
    return;
  }
  if (quoted_next && (Qry_Is_Keyword(t, "BEFORE", kResKeywordBefore) || Qry_Is_Keyword(t, "LE", kResKeywordLe))) {
    if (p_.evaluate) {
      Rlist_Clear(a);
      const ShortString hi(next);
      Qry_Date_Range(hi.size() > 1 && hi[1] == '#' ? kLowerNumber : kLowerDate, hi.view(), a);
    }
    p_.position = static_cast<int16_t>(p_.position + 2);
    return;
  }
  // A range needs all three tokens: for "5 TO 9" at position 1 the count must be at least 3, and
  // parsing resumes at 4.
  if (p_.position + 2 <= p_.count && Qry_Is_Keyword(next, "TO", kResKeywordTo)) {
    if (p_.evaluate) {
      if (Qry_Range_Bounds_Compatible(p_)) {
        Rlist_Clear(a);
        const ShortString lo(t), hi(Tok(p_.position + 2));
        Qry_Date_Range(lo.view(), hi.view(), a);
      } else {
        Err_Raise(kErrReservedSymbol, "\"TO\"");
      }
    }
    p_.position = static_cast<int16_t>(p_.position + 3);
    return;
  }
  int32_t n = 0;
  if (Qry_Is_Keyword(t, "FIELD", kResKeywordField) && !next.empty() && Str_To_Int(next, n)) {
    // Holds for the next primary only: in FIELD 3 cat dog it covers cat, while a bracket after the
    // number is covered whole.
    st.field_paragraph = n;
    p_.position = static_cast<int16_t>(p_.position + 2);
    Primary(a);
    st.field_paragraph = 0;
    return;
  }
  if (Rlist_Token_Class(t) == kTokenWord) {
    if (p_.evaluate) {
      Rlist_Clear(a);
      const ShortString w(t), n1(next), n2(Tok(p_.position + 2));
      Qry_Eval_Term(w.view(), n1.view(), n2.view(), p_.position, a);
    } else if (Qry_Too_Many_Wildcards(t)) {
      // Qry_Eval_Term is not called in this mode, so the wildcard check is made here to let a
      // syntax pass report it.
      ShortString d("Too many wild cards in ");
      d += t;
      Err_Raise(kErrNotice, d.view());
    }
    ++p_.position;
    return;
  }
  if (!Err_Flag()) Err_Raise(kErrWordExpected, t);
}

QryParser& ParserState() {
  // One per instance; the token array is large, so it lives on the heap.
  struct Holder {
    std::unique_ptr<QryParser> p = std::make_unique<QryParser>();
    Holder() = default;
    // A unique_ptr cannot be copied, so a copied Holder starts with a fresh parser and an assigned
    // one keeps its own; two holders never share a token array.
    Holder(const Holder&) : p(std::make_unique<QryParser>()) {}
    Holder& operator=(const Holder&) { return *this; }
  };
  return *State<Holder>().p;
}

}  // namespace

// One star may stand anywhere; two are accepted only around a word, as in *cat*. So a*b* and **
// are too many.
bool Qry_Too_Many_Wildcards(std::string_view word) {
  size_t stars = 0;
  for (char c : word) stars += c == '*';
  if (stars <= 1) return false;
  if (word.size() > 2 && word.front() == '*' && word.back() == '*' && stars == 2) return false;
  return true;
}

// Two integers may differ in length, as in 5 TO 1000; other bounds must be equally long. The
// caller has checked that position + 2 is within the count.
bool Qry_Range_Bounds_Compatible(const QryParser& p) {
  const std::string_view x = p.tokens.Nth(p.position).view();
  const std::string_view y = p.tokens.Nth(static_cast<int16_t>(p.position + 2)).view();
  int32_t a = 0, b = 0;
  if (Str_To_Int(x, a) && Str_To_Int(y, b)) return true;
  return x.size() == y.size();
}

// A common word counts as a result even with no references listed; otherwise operators would skip
// the operand after it.
bool Qry_Is_Result_Nonempty(const TRlist& list) { return list.count > 0 || list.common; }

bool Qry_Run_Query(int pass, std::string_view query) {
  if (pass == 0 && Audit_On()) {
    ShortString entry("QUERY\",\"");
    entry += query;
    entry += '"';
    Audit_Log(entry.view());
  }
  QryParser& p = ParserState();
  Qry_Tokenize_String(query, p.count, p.tokens, true);
  if (Err_Flag()) return false;
  if (p.count == 0) {
    Err_Raise(kErrEmptyQuery);
    return false;
  }
  // Only the totals are compared here; the order of the brackets is left to the parser.
  int open = 0, close = 0;
  for (int16_t i = 1; i <= p.count; ++i) {
    open += p.tokens.Nth(i) == "(";
    close += p.tokens.Nth(i) == ")";
  }
  if (open > close) {
    Err_Raise(kErrNotEnoughClosing);
    return false;
  }
  if (open < close) {
    Err_Raise(kErrTooManyClosing);
    return false;
  }
  FindState& fs = Find_State();
  // From here to the reset below, errors leave the loop by break and not by return, so the flag
  // and the term state are put back.
  fs.evaluating = true;
  p.position = 1;
  TRlist& current = CurrentRlist();
  Rlist_Clear(current);
  Qry_Reset_Term_State();
  const bool evaluate = pass == 1;
  Parser parser(p);
  const int16_t links = Qry_Link_Count();
  if (evaluate && links > 0) {
    // The whole token list is parsed again for each link, and only finished lists are joined, so
    // operators combine references within one link.
    for (int16_t link = 1; link <= links && !Err_Flag(); ++link) {
      Qry_Select_Link(link);
      if (Err_Flag()) break;
      // A shared link may grow while the find runs: its documents as known now.
      Qry_Term_State().link_limit = Qry_Index_Shared() ? Qry_Link_Records(link) : 0;
      p.position = 1;
      p.evaluate = evaluate;
      ScopedRlist part;
      parser.Expression(*part);
      // Tokens left over mean that the parser stopped early; testing before the merge keeps this
      // link's list out of the result.
      if (!Err_Flag() && p.position <= p.count) Err_Raise(kErrIncomplete);
      if (Err_Flag()) break;
      Rlist_Merge_Or(current, *part);
    }
    Qry_Term_State().link_limit = 0;
    if (Qry_Current_Link() != 1) Qry_Select_Link(1);
  } else {
    p.evaluate = evaluate;
    parser.Expression(current);
  }
  if (!Err_Flag() && p.position <= p.count) Err_Raise(kErrIncomplete);
  fs.evaluating = false;
  Qry_Reset_Term_State();
  if (Err_Flag()) return false;
  if (evaluate) {
    if (Rlist_Maximum_Found_Documents() > 0) Qry_Cap_Documents(current);
    if (Qry_Auth_Required()) Qry_Auth_Filter(current);
    // Computed last, from the list as the document cap and the authority filter leave it.
    Res_Compute_Spacing_Range(current);
  }
  return !Err_Flag();
}

}  // namespace kelm
