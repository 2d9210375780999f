// The store menu of the drop bar: the stores in table order, each at its
// level but at most one level below the store before it, so that a store one
// deeper than its predecessor becomes that store's child.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace kelm::forms {

struct TStoreMenuItem {
  std::string caption;  // the store's name (engine text)
  int tag = 0;          // the store number, 1-based
  std::vector<TStoreMenuItem> children;
};

// The tree of (name, level) pairs given in table order; store n has tag n.
std::vector<TStoreMenuItem> BuildStoreMenuTree(const std::vector<std::pair<std::string, int>>& stores);

// Replaces menu's items by the tree: an item with children becomes a submenu
// (which cannot itself be chosen), every other item runs on_click with its tag.
void FillStoreMenu(QMenu* menu, const std::vector<TStoreMenuItem>& tree,
                   const std::function<void(int tag)>& on_click);

}  // namespace kelm::forms
