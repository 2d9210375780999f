#include "mailstore/forms/stores/store_menu_tree.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "mailstore/forms/controls/win1252_text.h"

namespace kelm::forms {

std::vector<TStoreMenuItem> BuildStoreMenuTree(const std::vector<std::pair<std::string, int>>& stores) {
  std::vector<TStoreMenuItem> top;
  // holder[d]: the item last placed at depth d (index 0 unused). A store goes
  // at most one deeper than the one before it, so a holder deeper than the
  // last placed store is never used before it is placed again.
  std::vector<TStoreMenuItem*> holder(1, nullptr);
  int last_depth = 0;
  for (size_t i = 0; i < stores.size(); ++i) {
    const int depth = i == 0 ? 1 : std::clamp(stores[i].second, 1, last_depth + 1);
    TStoreMenuItem item{stores[i].first, static_cast<int>(i) + 1, {}};
    std::vector<TStoreMenuItem>& siblings = depth == 1 ? top : holder[depth - 1]->children;
    siblings.push_back(std::move(item));
    if (holder.size() <= static_cast<size_t>(depth)) holder.resize(depth + 1, nullptr);
    holder[depth] = &siblings.back();
    last_depth = depth;
  }
  return top;
}

void FillStoreMenu(QMenu* menu, const std::vector<TStoreMenuItem>& tree,
                   const std::function<void(int tag)>& on_click) {
  // Submenus are the menu's children, which clearing its actions leaves.
  for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
  menu->clear();
  for (const TStoreMenuItem& item : tree) {
    const QString caption = FromWin1252(item.caption);
    if (!item.children.empty()) {
      QMenu* sub = menu->addMenu(caption);
      sub->menuAction()->setData(item.tag);
      FillStoreMenu(sub, item.children, on_click);
    } else {
      QAction* action = menu->addAction(caption);
      action->setData(item.tag);
      const int tag = item.tag;
      QObject::connect(action, &QAction::triggered, menu, [on_click, tag] { on_click(tag); });
    }
  }
}

}  // namespace kelm::forms
