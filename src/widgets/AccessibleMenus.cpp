#include "widgets/AccessibleMenus.h"

#include "widgets/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QWidget>

namespace velmora::widgets {

namespace {

class WindowWithMenusAccessible : public QAccessibleWidget {
public:
    explicit WindowWithMenusAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return QAccessibleWidget::childCount() + int(openMenus().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QMenu*> menus = openMenus();
        index -= own;
        return index < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int own = QAccessibleWidget::indexOfChild(child);
        if (own >= 0 || !child)
            return own;
        const int menu = int(openMenus().indexOf(qobject_cast<QMenu*>(child->object())));
        return menu < 0 ? -1 : QAccessibleWidget::childCount() + menu;
    }

private:
    QList<QMenu*> openMenus() const
    {
        QList<QMenu*> open;
        const QList<QMenu*> menus = widget()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
        for (QMenu* menu : menus) {
            if (menu->isVisible())
                open.append(menu);
        }
        return open;
    }
};

} // namespace

void listOpenMenusAmongChildren(QWidget* window)
{
    setAccessibleMaker(window, [](QWidget* w) -> QAccessibleInterface* { return new WindowWithMenusAccessible(w); });
    // A menu opening changes the window's children: a screen reader that keeps a copy of the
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
