#pragma once

class QWidget;

namespace velmora::widgets {

// Lists the open popup menus among the application's children in the accessibility tree, after
// its windows, and tells the tree when one of the window's menus opens or closes. Qt names the
// application as a popup's parent yet leaves popups out of its children, so a screen reader
// walking the tree found no menu at all while one was open.
void listOpenMenusInTheTree(QWidget* window);

} // namespace velmora::widgets
