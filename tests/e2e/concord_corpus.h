// A generated corpus of small text and HTML documents with the positions its
// words must take in an index, worked out here from the documents' own
// structure (paragraphs and blanks), independently of the engine's readers.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/index_files.h"
#include "tests/support/test_env.h"

namespace kelm::test {

// A common word of the corpus (the index's KELM.CWD lists it): counted, never indexed.
constexpr char kCommonWord[] = "the";
constexpr char kCommonKey[] = "THE";

struct CorpusDoc {
  std::string file;    // native path
  bool html = false;
  std::vector<std::vector<std::string>> paragraphs;  // words as written (lower case)
};

class Corpus {
 public:
  explicit Corpus(uint32_t seed) : seed_(seed) {
    static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "vo", "pe", "dan",
                                             "gor", "shi", "bel", "tum", "wex", "qua", "zor", "fin"};
    for (const char* a : kSyllables)
      for (const char* b : kSyllables) vocabulary_.push_back(std::string(a) + b);
  }

  uint32_t Next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) & 0xFFFFFF;
  }
  // Roughly Zipf: small ranks much more often.
  const std::string& Word() {
    const uint32_t r = Next() % 1000;
    const size_t rank = static_cast<size_t>((r * r) / 1000) * vocabulary_.size() / 1000;
    return vocabulary_[rank % vocabulary_.size()];
  }

  // Writes a document: `paragraphs` paragraphs of up to `max_words` words.
  CorpusDoc Make(const std::string& folder, int n, bool html, int paragraphs, int max_words) {
    CorpusDoc d;
    d.html = html;
    // A few hundred files per folder, as mail folders hold them.
    d.file = folder + "/f" + std::to_string(n / 500) + "/doc" + std::to_string(n) + (html ? ".htm" : ".txt");
    for (int p = 0; p < paragraphs; ++p) {
      std::vector<std::string> words;
      const int count = 1 + static_cast<int>(Next() % static_cast<uint32_t>(max_words));
      for (int i = 0; i < count; ++i) words.push_back(i % 7 == 3 ? std::string(kCommonWord) : Word());
      d.paragraphs.push_back(words);
    }
    std::string text;
    if (html) text = "<html><body>\n";
    for (size_t p = 0; p < d.paragraphs.size(); ++p) {
      if (html) {
        text += "<p>";
      } else if (p > 0) {
        text += "\n";  // an empty line ends a paragraph
      }
      const auto& words = d.paragraphs[p];
      for (size_t i = 0; i < words.size(); ++i) {
        text += words[i];
        text += (i + 1) % 9 == 0 ? "\n" : " ";
      }
      text += html ? "</p>\n" : "\n";
    }
    if (html) text += "</body></html>\n";
    WriteFile(d.file, text);
    return d;
  }

  // Every key with its references (ascending), for documents numbered from
  // `first` in order: paragraphs from 1, words from 1 within a paragraph.
  static std::map<std::string, std::vector<IndexRef>> Expected(const std::vector<CorpusDoc>& docs,
                                                               int32_t first = 1) {
    std::map<std::string, std::vector<IndexRef>> out;
    for (size_t d = 0; d < docs.size(); ++d)
      for (size_t p = 0; p < docs[d].paragraphs.size(); ++p)
        for (size_t w = 0; w < docs[d].paragraphs[p].size(); ++w) {
          std::string key = docs[d].paragraphs[p][w];
          for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          if (key == kCommonKey) continue;
          out[key].push_back({first + static_cast<int32_t>(d), static_cast<uint16_t>(p + 1),
                              static_cast<uint16_t>(w + 1)});
        }
    return out;
  }

 private:
  uint32_t seed_;
  std::vector<std::string> vocabulary_;
};

}  // namespace kelm::test
