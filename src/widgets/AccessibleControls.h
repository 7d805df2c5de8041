#pragma once

class QAccessibleInterface;
class QLabel;
class QObject;
class QWidget;

namespace velmora::widgets {

// Makes `make` the source of `object`'s accessibility interface from now on, for as long as the
// object lives, in place of the one Qt would make (or has made already, when accessibility was
// on from the start).
using AccessibleMaker = QAccessibleInterface* (*)(QObject* object);
void setAccessibleMaker(QObject* object, AccessibleMaker make);

// Names a control after the label that stands before it, for a screen reader: the label's text
// is the control's accessible name, and the label says it labels the control. A drop-down list
// keeps that name too; Qt would otherwise name it by its current choice on Linux.
void nameAfterLabel(QWidget* control, QLabel* label);

} // namespace velmora::widgets
