#include "engine/index/store/address_mirror.h"

namespace kelm {

bool AddressMirror::Loaded(int32_t n) const {
  const int64_t p = PageOf(n);
  return n >= 0 && p < static_cast<int64_t>(pages_.size()) && pages_[p] != nullptr;
}

bool AddressMirror::Get(int32_t n, TBlockAddress& entry) const {
  if (!Loaded(n)) return false;
  const Page& page = *pages_[PageOf(n)];
  const int32_t i = n % kPageEntries;
  if (i >= page.held) return false;  // past the end of the file: the file says why
  entry = page.entry[i];
  return true;
}

void AddressMirror::Load(int32_t n, const uint8_t* raw, int32_t count) {
  if (n < 0) return;
  const int64_t p = PageOf(n);
  if (p >= static_cast<int64_t>(pages_.size())) pages_.resize(p + 1);
  auto page = std::make_unique<Page>();
  page->held = count;
  for (int32_t i = 0; i < count; ++i) page->entry[i] = TBlockAddress::Decode(raw + i * TBlockAddress::kSize);
  pages_[p] = std::move(page);
}

void AddressMirror::Written(int32_t n, const TBlockAddress& entry) {
  if (!Loaded(n)) return;
  Page& page = *pages_[PageOf(n)];
  const int32_t i = n % kPageEntries;
  // Entries a write past the end skips stay zeros, as the file reads them.
  page.entry[i] = entry;
  if (i >= page.held) page.held = i + 1;
}

void AddressMirror::Forget(int32_t n) {
  if (Loaded(n)) pages_[PageOf(n)].reset();
}

}  // namespace kelm
