#include "engine/input/bridges/wordnet_bridge.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "engine/core/files/paths.h"
#include "kelm_modules.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

constexpr size_t kWordMax = 64;
// A synset chain is walked along its pointers, next synsets and next forms;
// the depth bound keeps a cyclic or very long chain from running away.
constexpr int kChainDepthMax = 64;

// Process-wide: one module, one data set for every instance. The library is
// not reentrant, so every call into it holds the lock.
struct Module {
  std::mutex lock;
  plat::HMODULE handle = nullptr;
  bool ready = false;
  KelmWnInit init = nullptr;
  KelmWnFindTheInfoDs find = nullptr;
  KelmWnMorphStr morph = nullptr;
  KelmWnFreeSyns free_syns = nullptr;
};
Module& Wn() {
  static Module m;
  return m;
}

template <class F>
bool Bind(plat::HMODULE h, const char* name, F& out) {
  out = reinterpret_cast<F>(plat::GetProcAddress(h, name));
  return out != nullptr;
}

// Under the lock.
bool LoadLocked(Module& m) {
  if (m.ready) return true;
  if (!m.handle) {
    // The data beside the engine when it ships one; else the library's own
    // default (Debian's wordnet-base).
    const std::string home = std::string(Path_Engine_Folder().view()) + "wordnet";
    std::string native;
    bool exists = false;
    if (!Path_Engine_Folder().empty() &&
        plat::ResolvePath(home, plat::ResolveMode::kExisting, &native, &exists) == 0 && exists)
      setenv("WNHOME", native.c_str(), 1);
    m.handle = plat::LoadLibrary("KELMwnet.dll");
    if (!m.handle) return false;
    if (!Bind(m.handle, "wn_wninit", m.init) || !Bind(m.handle, "wn_findtheinfo_ds", m.find) ||
        !Bind(m.handle, "wn_morphstr", m.morph) || !Bind(m.handle, "wn_free_syns", m.free_syns)) {
      // A module without an entry point we need counts as not loaded.
      plat::FreeLibrary(m.handle);
      m.handle = nullptr;
      return false;
    }
  }
  m.ready = m.init() == 0;
  return m.ready;
}

std::string Clean(const char* w) {
  std::string s(w ? w : "");
  const size_t paren = s.find('(');
  if (paren != std::string::npos) s.resize(paren);
  std::replace(s.begin(), s.end(), '_', ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Collect(const KelmWnSynset* s, std::set<std::string>& out, int depth) {
  for (; s && depth < kChainDepthMax; s = s->nextss, ++depth) {
    for (int i = 0; i < s->wcount && s->words; ++i) {
      std::string w = Clean(s->words[i]);
      if (!w.empty()) out.insert(std::move(w));
    }
    Collect(s->ptrlist, out, depth + 1);
    Collect(s->nextform, out, depth + 1);
  }
}

}  // namespace

bool Wordnet_Available() {
  Module& m = Wn();
  std::lock_guard<std::mutex> g(m.lock);
  return LoadLocked(m);
}

bool Wordnet_Find_Synonyms(std::string_view word_in, std::vector<std::string>& list) {
  list.clear();
  std::string word(word_in.substr(0, kWordMax));
  for (char& c : word) {
    if (c == ' ') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::set<std::string> found;
  std::string itself = word;
  std::replace(itself.begin(), itself.end(), '_', ' ');
  found.insert(itself);
  Module& m = Wn();
  {
    std::lock_guard<std::mutex> g(m.lock);
    if (!word.empty() && LoadLocked(m)) {
      for (int pos = 1; pos <= KELM_WN_PARTS_OF_SPEECH; ++pos) {
        std::vector<std::string> forms{word};
        // Base forms: the first call names the word, later calls none.
        std::string buf = word;
        for (char* base = m.morph(buf.data(), pos); base && forms.size() < 16; base = m.morph(nullptr, pos))
          forms.emplace_back(base);
        for (std::string& f : forms) {
          KelmWnSynset* chain = m.find(f.data(), pos, KELM_WN_SEARCH_SYNONYMS, 0);
          if (!chain) continue;
          Collect(chain, found, 0);
          m.free_syns(chain);
        }
      }
    }
  }
  list.assign(found.begin(), found.end());
  return list.size() > 1;
}

}  // namespace kelm
