#pragma once

class QLabel;
class QWidget;

namespace velmora::widgets {

// Names a control after the label that stands before it, for a screen reader: the label's text
// is the control's accessible name, and the label says it labels the control. A drop-down list
// keeps that name too; Qt would otherwise name it by its current choice on Linux.
void nameAfterLabel(QWidget* control, QLabel* label);

} // namespace velmora::widgets
