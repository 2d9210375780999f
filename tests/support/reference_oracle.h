// A brute-force model of reference lists and their merges, for tests.
//
// References are (document, paragraph, word) triples; lists are vectors in
// descending reference order, the order every engine list keeps. Each merge is
// written straight from what the operator means, with none of the engine's
// walking, so that random lists checked against it catch walking mistakes.
// A small corpus type turns text into the reference lists a word would have,
// so that finds can be checked against phrases and proximity over real text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kelm::oracle {

struct Ref {
  int32_t doc = 0;
  uint16_t para = 0;
  uint16_t word = 0;
  int64_t key() const { return int64_t{doc} * 4294967296LL + ((int64_t{para} << 16) | word); }
  friend bool operator==(const Ref& a, const Ref& b) { return a.key() == b.key(); }
  friend bool operator<(const Ref& a, const Ref& b) { return a.key() < b.key(); }
};

using Refs = std::vector<Ref>;

inline void PrintTo(const Ref& r, std::ostream* os) {
  *os << "(" << r.doc << "," << r.para << "," << r.word << ")";
}

inline Refs Desc(Refs v) {
  std::sort(v.begin(), v.end(), [](const Ref& a, const Ref& b) { return b < a; });
  return v;
}
inline Refs DescUnique(Refs v) {
  v = Desc(std::move(v));
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}
inline std::set<int32_t> Docs(const Refs& v) {
  std::set<int32_t> d;
  for (const Ref& r : v) d.insert(r.doc);
  return d;
}
inline Refs InDocs(const Refs& v, const std::set<int32_t>& docs, bool inside) {
  Refs out;
  for (const Ref& r : v)
    if (docs.count(r.doc) == (inside ? 1u : 0u)) out.push_back(r);
  return out;
}
// Union where a reference occurring m times in one list and n in the other
// occurs max(m, n) times.
inline Refs MaxUnion(const Refs& a, const Refs& b) {
  std::map<int64_t, std::pair<int, Ref>> ca, cb;
  for (const Ref& r : a) ca[r.key()] = {ca[r.key()].first + 1, r};
  for (const Ref& r : b) cb[r.key()] = {cb[r.key()].first + 1, r};
  Refs out;
  for (auto& [k, v] : ca) {
    const int n = std::max(v.first, cb.count(k) ? cb[k].first : 0);
    out.insert(out.end(), n, v.second);
  }
  for (auto& [k, v] : cb)
    if (!ca.count(k)) out.insert(out.end(), v.first, v.second);
  return Desc(out);
}

// OR: the union, a shared reference once.
inline Refs Or(const Refs& a, const Refs& b) { return MaxUnion(a, b); }
// AND: every reference of both lists in the documents present in both.
inline Refs And(const Refs& a, const Refs& b) {
  std::set<int32_t> both;
  const auto da = Docs(a), db = Docs(b);
  std::set_intersection(da.begin(), da.end(), db.begin(), db.end(), std::inserter(both, both.end()));
  return MaxUnion(InDocs(a, both, true), InDocs(b, both, true));
}
// NOT: A's references in documents without a reference of B.
inline Refs Not(const Refs& a, const Refs& b) { return InDocs(a, Docs(b), false); }
// XOR: the references of documents found in exactly one list.
inline Refs Xor(const Refs& a, const Refs& b) {
  return Desc([&] {
    Refs x = InDocs(a, Docs(b), false), y = InDocs(b, Docs(a), false);
    x.insert(x.end(), y.begin(), y.end());
    return x;
  }());
}
// EXCEPT: A's hit groups (runs of ga) whose document and paragraph hold no
// group of B (runs of gb), compared by the groups' first references.
inline Refs Except(const Refs& a, int ga, const Refs& b, int gb) {
  std::set<std::pair<int32_t, int>> bp;
  for (size_t j = 0; j < b.size(); j += gb) bp.insert({b[j].doc, b[j].para});
  Refs out;
  for (size_t i = 0; i < a.size(); i += ga)
    if (!bp.count({a[i].doc, a[i].para}))
      for (size_t k = i; k < i + ga && k < a.size(); ++k) out.push_back(a[k]);
  return out;
}
// Word proximity: the references of A and of B that have a partner in the same
// paragraph with B's word minus A's word in lo..hi.
inline Refs Near(const Refs& a, const Refs& b, int lo, int hi) {
  Refs out;
  for (const Ref& x : a)
    for (const Ref& y : b) {
      const int d = int{y.word} - int{x.word};
      if (x.doc == y.doc && x.para == y.para && d >= lo && d <= hi) {
        out.push_back(x);
        out.push_back(y);
      }
    }
  return DescUnique(out);
}
// Paragraph proximity: the same with B's paragraph minus A's paragraph.
inline Refs ParaNear(const Refs& a, const Refs& b, int lo, int hi) {
  Refs out;
  for (const Ref& x : a)
    for (const Ref& y : b) {
      const int d = int{y.para} - int{x.para};
      if (x.doc == y.doc && d >= lo && d <= hi) {
        out.push_back(x);
        out.push_back(y);
      }
    }
  return DescUnique(out);
}
// "..": a hit group of A (runs of g) and a reference y of B pair when y is the
// nearest B at or after the group's first reference and that group is the
// nearest one at or before y. Pairs come highest y first: y, then the group.
inline Refs Range(const Refs& a, int g, const Refs& b) {
  std::vector<std::pair<Ref, size_t>> pairs;  // (y, group start)
  for (size_t i = 0; i < a.size(); i += g) {
    const Ref& x = a[i];
    const Ref* next = nullptr;
    for (const Ref& y : b)
      if (y.doc == x.doc && !(y < x) && (!next || y < *next)) next = &y;
    if (!next) continue;
    bool nearest = true;
    for (size_t k = 0; k < a.size(); k += g)
      if (a[k].doc == x.doc && x < a[k] && !(*next < a[k])) nearest = false;
    if (nearest) pairs.push_back({*next, i});
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& p, const auto& q) { return q.first < p.first; });
  Refs out;
  for (auto& [y, i] : pairs) {
    out.push_back(y);
    if (!(a[i] == y)) out.push_back(a[i]);
    for (size_t k = i + 1; k < i + g && k < a.size(); ++k) out.push_back(a[k]);
  }
  return out;
}

// "...": the x (of A) and y (of B) of every document where some y follows
// some x. With span ends (chained), a document is kept only when some y lies
// after its span end, and only those y count. `ends_out` gets the new span
// ends: per document the earliest kept y.
inline Refs FollowedBy(const Refs& a, const Refs& b, const std::map<int32_t, Ref>* ends,
                       std::map<int32_t, Ref>* ends_out) {
  Refs out;
  for (int32_t d : Docs(a)) {
    Refs xa, yb;
    for (const Ref& r : a)
      if (r.doc == d) xa.push_back(r);
    for (const Ref& r : b)
      if (r.doc == d) yb.push_back(r);
    if (yb.empty()) continue;
    const Ref first_x = *std::min_element(xa.begin(), xa.end());
    const Ref last_y = *std::max_element(yb.begin(), yb.end());
    const Ref* end = nullptr;
    if (ends) {
      auto it = ends->find(d);
      if (it == ends->end() || !(it->second < last_y)) continue;
      end = &it->second;
    }
    const Ref* earliest = nullptr;
    for (const Ref& x : xa)
      if (!(last_y < x)) out.push_back(x);
    for (const Ref& y : yb)
      if (!(y < first_x) && (!end || *end < y)) {
        out.push_back(y);
        if (!earliest || y < *earliest) earliest = &y;
      }
    if (earliest && ends_out) (*ends_out)[d] = *earliest;
  }
  return DescUnique(out);
}

// "term IN field": walking each document backwards (equal references: term,
// then end, then start), an end opens a field, the terms met before the next
// start are collected and that start closes it; a second end replaces the
// field. Each field with terms gives its end, its terms and its start.
inline Refs LabelIn(const Refs& s, const Refs& t, const Refs& e) {
  const auto ds = Docs(s), dt = Docs(t), de = Docs(e);
  Refs out;
  std::vector<int32_t> docs;
  for (int32_t d : ds)
    if (dt.count(d) && de.count(d)) docs.push_back(d);
  std::sort(docs.rbegin(), docs.rend());
  for (int32_t d : docs) {
    // (key, rank, ref): rank orders term before end before start on ties.
    std::vector<std::tuple<int64_t, int, Ref>> ev;
    for (const Ref& r : t)
      if (r.doc == d) ev.push_back({r.key(), 2, r});
    for (const Ref& r : e)
      if (r.doc == d) ev.push_back({r.key(), 1, r});
    for (const Ref& r : s)
      if (r.doc == d) ev.push_back({r.key(), 0, r});
    std::sort(ev.begin(), ev.end(), [](const auto& x, const auto& y) {
      return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) > std::get<0>(y)
                                              : std::get<1>(x) > std::get<1>(y);
    });
    bool open = false;
    Refs field;
    for (auto& [k, rank, r] : ev) {
      if (rank == 1) {
        open = true;
        field = {r};
      } else if (rank == 2) {
        if (open) field.push_back(r);
      } else {
        if (open && field.size() > 1) {
          field.push_back(r);
          out.insert(out.end(), field.begin(), field.end());
        }
        open = false;
        field.clear();
      }
    }
  }
  return out;
}

// A corpus of documents made of paragraphs of words; paragraph and word
// numbers start at 1.
struct Corpus {
  std::map<int32_t, std::vector<std::vector<std::string>>> docs;

  // The reference list of a word, highest first.
  Refs Positions(const std::string& w) const {
    Refs out;
    for (auto& [d, paras] : docs)
      for (size_t p = 0; p < paras.size(); ++p)
        for (size_t k = 0; k < paras[p].size(); ++k)
          if (paras[p][k] == w)
            out.push_back({d, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(k + 1)});
    return Desc(out);
  }
  // The references of the words of every occurrence of a phrase; an empty
  // string stands for a common word, which matches any word and is not listed.
  Refs Phrase(const std::vector<std::string>& words) const {
    Refs out;
    for (auto& [d, paras] : docs)
      for (size_t p = 0; p < paras.size(); ++p)
        for (size_t k = 0; k + words.size() <= paras[p].size(); ++k) {
          bool match = true;
          for (size_t m = 0; m < words.size() && match; ++m)
            match = words[m].empty() || paras[p][k + m] == words[m];
          if (!match) continue;
          for (size_t m = 0; m < words.size(); ++m)
            if (!words[m].empty())
              out.push_back({d, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(k + m + 1)});
        }
    return DescUnique(out);
  }
  // The same as hit groups: one group per occurrence, highest occurrence
  // first, each group's references highest first. Overlapping occurrences
  // ("ha ha ha") each keep their own group.
  Refs PhraseGroups(const std::vector<std::string>& words) const {
    Refs out;
    for (auto d = docs.rbegin(); d != docs.rend(); ++d) {
      const auto& paras = d->second;
      for (size_t p = paras.size(); p-- > 0;)
        for (size_t k = paras[p].size() + 1; k-- > 0;) {
          if (k + words.size() > paras[p].size()) continue;
          bool match = true;
          for (size_t m = 0; m < words.size() && match; ++m)
            match = words[m].empty() || paras[p][k + m] == words[m];
          if (!match) continue;
          for (size_t m = words.size(); m-- > 0;)
            if (!words[m].empty())
              out.push_back({d->first, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(k + m + 1)});
        }
    }
    return out;
  }
};

// Random corpus: `docs` documents of up to `paras` paragraphs of up to `words`
// words drawn from a vocabulary of `vocab` words ("w0", "w1", ...).
inline Corpus RandomCorpus(std::mt19937& rng, int docs, int paras, int words, int vocab) {
  Corpus c;
  std::uniform_int_distribution<int> np(1, paras), nw(1, words), v(0, vocab - 1);
  for (int d = 1; d <= docs; ++d) {
    auto& doc = c.docs[d];
    const int pc = np(rng);
    for (int p = 0; p < pc; ++p) {
      std::vector<std::string> para;
      const int wc = nw(rng);
      for (int k = 0; k < wc; ++k) para.push_back("w" + std::to_string(v(rng)));
      doc.push_back(para);
    }
  }
  return c;
}

// A random list of distinct references, highest first.
inline Refs RandomRefs(std::mt19937& rng, int max_count, int docs, int paras, int words) {
  std::uniform_int_distribution<int> n(0, max_count), d(1, docs), p(1, paras), w(1, words);
  Refs out;
  const int c = n(rng);
  for (int k = 0; k < c; ++k)
    out.push_back({d(rng), static_cast<uint16_t>(p(rng)), static_cast<uint16_t>(w(rng))});
  return DescUnique(out);
}

}  // namespace kelm::oracle
