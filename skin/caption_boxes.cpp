// The caption boxes and the keys the skinned dialog keeps to itself. Every
// event of the dialog and its children passes here first. Mouse events on the
// frame (outside the client area) stand for the window system's non-client
// messages; the pointer leaving the frame, into the client area, into a
// child or out of the window, is the frame's mouse-leave.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QtMath>

#include "skin/skin_dialog.h"

namespace {

// Alt+F4, Escape and Enter would close the dialog or press its default
// button; the dialog closes only through its own controls.
bool isSwallowedKey(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        case Qt::Key_F4:
            return key.type() != QEvent::KeyRelease && (key.modifiers() & Qt::AltModifier);
        default:
            return false;
    }
}

QPoint screenPoint(const QMouseEvent& event) {
    const QPointF position = event.globalPosition();
    return QPoint(qFloor(position.x()), qFloor(position.y()));
}

}  // namespace

bool CSkinDialog::PreTranslateMessage(QObject* receiver, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (isSwallowedKey(*static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::MouseMove:
            return receiver == this && OnMouseMove(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            return receiver == this && mouse->button() == Qt::LeftButton &&
                   IsInFrame(mouse->position()) && OnFrameButtonDown(mouse);
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            return receiver == this && mouse->button() == Qt::LeftButton &&
                   OnCaptionDoubleClick(mouse);
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                OnButtonUp(mouse);
            }
            return false;
        }
        case QEvent::Leave:
            if (receiver == this) {
                OnFrameMouseLeave();
            }
            return false;
        case QEvent::Enter:
            if (receiver != this) {
                OnFrameMouseLeave();
            }
            return false;
        default:
            return false;
    }
}

bool CSkinDialog::IsInFrame(QPointF position) const {
    const QPoint point(qFloor(position.x()), qFloor(position.y()));
    return rect().contains(point) && !ClientRect().contains(point);
}

bool CSkinDialog::IsInCaption(QPointF position) const {
    return IsInFrame(position) && position.y() < ClientRect().top();
}

skin::CaptionBoxRects CSkinDialog::HitRects() const {
    return skin::captionBoxHitRects(QRect(mapToGlobal(QPoint(0, 0)), size()), boxWidth, boxHeight);
}

CSkinDialog::CaptionBox CSkinDialog::BoxAt(QPoint screenPoint) const {
    const skin::CaptionBoxRects rects = HitRects();
    if (rects.exit.contains(screenPoint)) {
        return BoxExit;
    }
    if (rects.maximize.contains(screenPoint)) {
        return BoxMaximize;
    }
    if (rects.minimize.contains(screenPoint)) {
        return BoxMinimize;
    }
    return BoxNone;
}

bool CSkinDialog::OnMouseMove(QMouseEvent* event) {
    if (dragOffset) {
        move(screenPoint(*event) - *dragOffset);
        return true;
    }
    if (!IsInFrame(event->position())) {
        OnFrameMouseLeave();
        return false;
    }
    leaveTracking = true;
    if (pressedBox != BoxNone) {
        return false;
    }
    ResetBoxImages();
    const CaptionBox box = BoxAt(screenPoint(*event));
    if (box != BoxNone) {
        SetBoxImage(box, false);
    }
    DrawFrame();
    return false;
}

bool CSkinDialog::OnFrameButtonDown(QMouseEvent* event) {
    const CaptionBox box = BoxAt(screenPoint(*event));
    if (box != BoxNone) {
        // No explicit grab: the press already sends the moves and the release
        // to this window, and Wayland grabs only for popups.
        pressedBox = box;
        SetBoxImage(box, true);
        DrawFrame();
        return true;
    }
    pressedBox = BoxNone;
    // A maximised window cannot be dragged; a press on the caption of a
    // normal window moves it, as the window system does for its own captions.
    if (ShowsMaximized()) {
        return true;
    }
    if (IsInCaption(event->position()) &&
        (windowHandle() == nullptr || !windowHandle()->startSystemMove())) {
        dragOffset = screenPoint(*event) - pos();
    }
    return false;
}

// The second press of a double click has already arrived as a press; a
// double click on the caption outside the boxes maximises or restores, as
// the window system does for its own captions.
bool CSkinDialog::OnCaptionDoubleClick(QMouseEvent* event) {
    if (!IsInCaption(event->position()) || BoxAt(screenPoint(*event)) != BoxNone) {
        return false;
    }
    dragOffset.reset();
    setWindowState(windowState() ^ Qt::WindowMaximized);
    return true;
}

void CSkinDialog::OnButtonUp(QMouseEvent* event) {
    dragOffset.reset();
    const CaptionBox box = BoxAt(screenPoint(*event));
    if (box == BoxNone) {
        ResetBoxImages();
        DrawFrame();
    } else if (box == pressedBox) {
        switch (box) {
            case BoxExit:
                QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
                break;
            case BoxMaximize:
                setWindowState(windowState() ^ Qt::WindowMaximized);
                break;
            case BoxMinimize:
                setWindowState(windowState() ^ Qt::WindowMinimized);
                break;
            case BoxNone:
                break;
        }
    }
    pressedBox = BoxNone;
}

void CSkinDialog::OnFrameMouseLeave() {
    if (!leaveTracking) {
        return;
    }
    leaveTracking = false;
    if (pressedBox != BoxNone) {
        return;
    }
    ResetBoxImages();
    pressedBox = BoxNone;
    DrawFrame();
}

void CSkinDialog::ResetBoxImages() {
    minimizeImage = look.bitmap(SkinBitmapId::box_minimize).image;
    maximizeImage = look.bitmap(SkinBitmapId::box_maximize).image;
    restoreImage = look.bitmap(SkinBitmapId::box_restore).image;
    exitImage = look.bitmap(SkinBitmapId::box_exit).image;
}

void CSkinDialog::SetBoxImage(CaptionBox box, bool pressed) {
    const auto pick = [this, pressed](SkinBitmapId on, SkinBitmapId over) {
        return look.bitmap(pressed ? on : over).image;
    };
    switch (box) {
        case BoxExit:
            exitImage = pick(SkinBitmapId::box_exit_on, SkinBitmapId::box_exit_over);
            break;
        case BoxMaximize:
            if (ShowsMaximized()) {
                restoreImage = pick(SkinBitmapId::box_restore_on, SkinBitmapId::box_restore_over);
            } else {
                maximizeImage =
                    pick(SkinBitmapId::box_maximize_on, SkinBitmapId::box_maximize_over);
            }
            break;
        case BoxMinimize:
            if (isMinimized()) {
                restoreImage = pick(SkinBitmapId::box_restore_on, SkinBitmapId::box_restore_over);
            } else {
                minimizeImage =
                    pick(SkinBitmapId::box_minimize_on, SkinBitmapId::box_minimize_over);
            }
            break;
        case BoxNone:
            break;
    }
}
