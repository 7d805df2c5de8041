#include "widgets/AccessibleMenus.h"

#include "widgets/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace velmora::widgets {

namespace {

// The application, whose children are its windows, with its open menus after them: Qt names the
// application as a popup menu's parent yet leaves popups out of its children.
class ApplicationWithMenusAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu*> menus = openMenus();
        index -= windows;
        return index >= 0 && index < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child)
            return window;
        const int menu = int(openMenus().indexOf(qobject_cast<QMenu*>(child->object())));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }

private:
    static QList<QMenu*> openMenus()
    {
        QList<QMenu*> open;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible())
                open.append(menu);
        }
        return open;
    }
};

} // namespace

void listOpenMenusInTheTree(QWidget* window)
{
    setAccessibleMaker(qApp, [](QObject*) -> QAccessibleInterface* { return new ApplicationWithMenusAccessible; });
    // A menu opening changes the application's children: a screen reader that keeps a copy of the
    // tree hears of it, as it hears of any other control that comes or goes.
    for (QMenu* menu : window->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
            // Once it is shown: only then is it among the children, at its place.
            QMetaObject::invokeMethod(
                menu,
                [menu] {
                    if (!menu->isVisible())
                        return;
                    QAccessibleEvent created(menu, QAccessible::ObjectCreated);
                    QAccessible::updateAccessibility(&created);
                },
                Qt::QueuedConnection);
        });
        QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
            QAccessibleEvent destroyed(menu, QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&destroyed);
        });
    }
}

} // namespace velmora::widgets
