// The hidden column header of the progress list; see header_ctrl.h.
#include "list/header_ctrl.h"

#include <QMouseEvent>

CXHeaderCtrl::CXHeaderCtrl(QWidget* list) : QWidget(list) {
    // Nothing is erased either: whatever lies under the header stays as it is.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void CXHeaderCtrl::SetHeight(int pixels) {
    headerHeight = pixels;
    updateGeometry();
}

void CXHeaderCtrl::paintEvent(QPaintEvent*) {}

void CXHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void CXHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void CXHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void CXHeaderCtrl::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}
