/*
 * Checks how flat lists of store levels become a tree, and how that tree becomes a menu. Shape
 * flattens a tree to text so that a table of cases can compare whole trees at once; the menu test
 * triggers actions and records the tags that arrive.
 */
#include "mailstore/forms/stores/store_menu_tree.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

namespace kelm::forms {
namespace {

// The tree as text: "tag(children)" joined by blanks.
std::string Shape(const std::vector<TStoreMenuItem>& tree) {
  std::string out;
  for (const TStoreMenuItem& item : tree) {
    if (!out.empty()) out += ' ';
    out += std::to_string(item.tag);
    if (!item.children.empty()) out += "(" + Shape(item.children) + ")";
  }
  return out;
}

// In the first case store 2 asks for level 3 but is held at 2, one below store 1; store 3 may then
// really stand at 3, which gives 1(2(3)).
TEST(StoreMenuTreeTest, EachStoreGoesAtMostOneLevelBelowTheOneBeforeIt) {
  const struct {
    std::vector<int> levels;
    const char* shape;
  } cases[] = {
      {{1, 3, 3}, "1(2(3))"},
      {{1, 2, 2, 1}, "1(2 3) 4"},
      {{3, 1}, "1 2"},  // the first store is always at the top
      {{1, 2, 3, 4, 2, 3, 1}, "1(2(3(4)) 5(6)) 7"},
      {{1, 4, 4, 4, 4}, "1(2(3(4 5)))"},
      {{1, 0, -3}, "1 2 3"},  // levels below 1 count as 1
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, int>> stores;
    for (int level : c.levels) stores.emplace_back("s" + std::to_string(stores.size() + 1), level);
    const auto tree = BuildStoreMenuTree(stores);
    EXPECT_EQ(Shape(tree), c.shape);
    // The case without stores has no first item to look at.
    if (!tree.empty()) {
      EXPECT_EQ(tree[0].caption, "s1");
    }
  }
}

TEST(StoreMenuTreeTest, OnlyItemsWithoutSubStoresCanBeChosen) {
  QMenu menu;
  std::vector<int> clicked;
  const auto tree = BuildStoreMenuTree({{"Work", 1}, {"Plans", 2}, {"Notes", 2}, {"Home", 1}});
  FillStoreMenu(&menu, tree, [&](int tag) { clicked.push_back(tag); });
  FillStoreMenu(&menu, tree, [&](int tag) { clicked.push_back(tag); });  // built again: nothing doubles
  const QList<QAction*> top = menu.actions();
  ASSERT_EQ(top.size(), 2);
  EXPECT_EQ(top[0]->text(), "Work");
  ASSERT_NE(top[0]->menu(), nullptr) << "a store with sub-stores is a submenu";
  EXPECT_EQ(top[0]->menu()->actions().size(), 2);
  EXPECT_EQ(menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 1);
  // Work is store 1 but has sub-stores, so triggering it must record nothing. The next two are
  // Notes, tag 3, and Home, tag 4.
  top[0]->trigger();
  top[0]->menu()->actions()[1]->trigger();
  top[1]->trigger();
  EXPECT_EQ(clicked, (std::vector<int>{3, 4}));
}

}  // namespace
}  // namespace kelm::forms
