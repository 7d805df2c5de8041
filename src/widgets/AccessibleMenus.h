#pragma once

class QWidget;

namespace velmora::widgets {

// Lists a window's open popup menus among its children in the accessibility tree. Qt names the
// window as the parent of a menu it owns, yet leaves popups out of the window's children (and
// out of the application's), so a screen reader walking the tree found no menu at all while
// one was open. The window keeps its role, name and other children.
void listOpenMenusAmongChildren(QWidget* window);

} // namespace velmora::widgets
