#include "widgets/AccessibleControls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QSet>

namespace velmora::widgets {

namespace {

QSet<const QObject*>& labelledComboBoxes()
{
    static QSet<const QObject*> boxes;
    return boxes;
}

// A drop-down list named by its label, its choice as its value, its list as its one child.
class LabelledComboBoxAccessible : public QAccessibleWidget {
public:
    explicit LabelledComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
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

QAccessibleInterface* comboBoxAccessible(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && labelledComboBoxes().contains(object))
        return new LabelledComboBoxAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

void nameAfterLabel(QWidget* control, QLabel* label)
{
    control->setAccessibleName(label->text());
    label->setBuddy(control);
    if (auto* box = qobject_cast<QComboBox*>(control)) {
        static const bool factoryInstalled = [] {
            QAccessible::installFactory(comboBoxAccessible);
            return true;
        }();
        Q_UNUSED(factoryInstalled);
        labelledComboBoxes().insert(box);
        // With accessibility on from the start, Qt may have made its own interface for the box
        // already: drop it, so that the next one asked for is this one.
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(box);
        if (made && !dynamic_cast<LabelledComboBoxAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        QObject::connect(box, &QObject::destroyed, [](QObject* gone) { labelledComboBoxes().remove(gone); });
        box->view()->setAccessibleName(label->text());
    }
}

} // namespace velmora::widgets
