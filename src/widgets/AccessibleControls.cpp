/*
 * Keeps a table from objects to maker functions and answers Qt's accessibility factory from it, so
 * a registered object gets its own interface instead of Qt's. nameAfterLabel registers combo boxes
 * through setAccessibleMaker. The interface is built later, when Qt asks for one.
 */
#include "widgets/AccessibleControls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QHash>

namespace velmora::widgets {

namespace {

QHash<const QObject*, AccessibleMaker>& makers()
{
    static QHash<const QObject*, AccessibleMaker> table;
    return table;
}

QAccessibleInterface* madeByItsMaker(const QString&, QObject* object)
{
    // The class name is ignored, since the object alone decides. One without an entry gives a null
    // maker, and returning null lets Qt fall back to its own interface.
    const AccessibleMaker make = makers().value(object);
    return make ? make(object) : nullptr;
}

// A drop-down list named by its label, its choice as its value, its list as its one child.
class LabelledComboBoxAccessible : public QAccessibleWidget {
public:
    explicit LabelledComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        // The name is left to the base class, which takes the accessible name set by
        // nameAfterLabel.
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()} +
               QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == QAccessibleActionInterface::showMenuAction() ||
            action == QAccessibleActionInterface::pressAction()) {
            // Later: the list runs while the screen reader's call has returned.
            QMetaObject::invokeMethod(box(), &QComboBox::showPopup, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

} // namespace

void setAccessibleMaker(QObject* object, AccessibleMaker make)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(madeByItsMaker);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Registering an object again replaces its maker without a second connection. The entry must
    // go with the object, or a new one at the same address would inherit its maker.
    if (!makers().contains(object))
        QObject::connect(object, &QObject::destroyed, [](QObject* gone) { makers().remove(gone); });
    makers().insert(object, make);
    // Qt's own interface, if it made one already, goes: the next one asked for is the maker's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void nameAfterLabel(QWidget* control, QLabel* label)
{
    // The text is copied once, so a label whose text changes later needs another call.
    control->setAccessibleName(label->text());
    label->setBuddy(control);
    if (auto* box = qobject_cast<QComboBox*>(control)) {
        setAccessibleMaker(box, [](QObject* o) -> QAccessibleInterface* {
            return new LabelledComboBoxAccessible(static_cast<QComboBox*>(o));
        });
        // The list is a widget of its own and is reported as the box's child, so it needs the name
        // too.
        box->view()->setAccessibleName(label->text());
    }
}

} // namespace velmora::widgets
