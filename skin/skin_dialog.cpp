// The skinned dialog's window: its set-up from its look, the shape and
// activation that follow the window's state, the content that stays centred
// in a larger window, and the painting that puts the composed frame around
// the client area and fills the client background.
#include "skin/skin_dialog.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

CSkinDialog::CSkinDialog(const skin::DialogLook& dialogLook, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      look(dialogLook),
      backgroundBrush(toQColor(look.backgroundColor)) {
    // Sees the dialog's own events; children get the same filter as they come.
    installEventFilter(this);
    titleColor = look.captionTextColor;
    boxWidth = look.bitmap(SkinBitmapId::box_exit).width;
    boxHeight = look.bitmap(SkinBitmapId::box_exit).height;
    ResetBoxImages();
    captionIcon = look.activeIcon;

    setContentsMargins(skin::clientMargins(skin::FrameInsets{
        look.bitmap(SkinBitmapId::frame_left).width,
        look.bitmap(SkinBitmapId::caption_center).height,
        look.bitmap(SkinBitmapId::frame_right).width,
        look.bitmap(SkinBitmapId::frame_bottom).height,
    }));
    setMinimumSize(240, 100);
    // Mouse moves over the frame arrive without a button held.
    setMouseTracking(true);
    UpdateWindowShape();
}

CSkinDialog::~CSkinDialog() = default;

QRect CSkinDialog::ClientRect() const {
    return contentsRect();
}

void CSkinDialog::SetContentSize(QSize size) {
    contentSize = size;
    contentOrigin = ContentRect().topLeft();
}

QRect CSkinDialog::ContentRect() const {
    const QRect client = ClientRect();
    if (contentSize.isEmpty()) {
        return client;
    }
    const QPoint margin(std::max(0, (client.width() - contentSize.width()) / 2),
                        std::max(0, (client.height() - contentSize.height()) / 2));
    return QRect(client.topLeft() + margin, contentSize);
}

// Only the dialog's own controls move: a box parented to it is a window of
// its own.
void CSkinDialog::FollowContentRect() {
    if (contentSize.isEmpty()) {
        return;
    }
    const QPoint origin = ContentRect().topLeft();
    const QPoint shift = origin - contentOrigin;
    contentOrigin = origin;
    if (shift.isNull()) {
        return;
    }
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isWindow()) {
            control->move(control->pos() + shift);
        }
    }
}

void CSkinDialog::DrawFrame() {
    const QRegion frame =
        isMinimized() ? QRegion(rect()) : QRegion(rect()).subtracted(ClientRect());
    repaint(frame);
}

bool CSkinDialog::eventFilter(QObject* watched, QEvent* event) {
    // A box parented to the dialog is a window of its own, whose keys and
    // mouse stay its own: Enter and Escape must answer it.
    if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    switch (event->type()) {
        case QEvent::ChildAdded:
            WatchChild(static_cast<QChildEvent*>(event)->child());
            break;
        case QEvent::ChildRemoved:
            ForgetChild(static_cast<QChildEvent*>(event)->child());
            break;
        case QEvent::ChildPolished:
            GiveButtonBrush(static_cast<QChildEvent*>(event)->child());
            break;
        default:
            break;
    }
    return PreTranslateMessage(watched, event);
}

// Installed on the whole subtree, so that controls inside containers are
// filtered too; a subtree built elsewhere and moved in is covered at once.
void CSkinDialog::WatchChild(QObject* child) {
    if (!child->isWidgetType() || static_cast<QWidget*>(child)->isWindow()) {
        return;
    }
    child->installEventFilter(this);
    GiveButtonBrush(child);
    for (QWidget* descendant : child->findChildren<QWidget*>()) {
        descendant->installEventFilter(this);
        GiveButtonBrush(descendant);
    }
}

void CSkinDialog::ForgetChild(QObject* child) {
    child->removeEventFilter(this);
    for (QWidget* descendant : child->findChildren<QWidget*>()) {
        descendant->removeEventFilter(this);
    }
}

// A child announces itself before it is fully built, so buttons are
// recognised when they are polished.
void CSkinDialog::GiveButtonBrush(QObject* child) const {
    auto* button = qobject_cast<QAbstractButton*>(child);
    if (button == nullptr) {
        return;
    }
    QPalette palette = button->palette();
    if (palette.brush(QPalette::Button) == backgroundBrush &&
        palette.brush(QPalette::Window) == backgroundBrush) {
        return;
    }
    palette.setBrush(QPalette::Button, backgroundBrush);
    palette.setBrush(QPalette::Window, backgroundBrush);
    button->setPalette(palette);
}

void CSkinDialog::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (isMinimized()) {
        painter.drawImage(0, 0, ComposeFrame());
        return;
    }
    const QRect client = ClientRect();
    const QRegion frame = QRegion(rect()).subtracted(client);
    if (event->region().intersects(frame)) {
        painter.setClipRegion(frame);
        painter.drawImage(0, 0, ComposeFrame());
        painter.setClipping(false);
    }
    painter.fillRect(client, backgroundBrush);
}

void CSkinDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    UpdateWindowShape();
    FollowContentRect();
}

void CSkinDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        UpdateActivation();
    } else if (event->type() == QEvent::WindowStateChange) {
        UpdateWindowShape();
        DrawFrame();
    }
}

bool CSkinDialog::ShowsMaximized() const {
    return isMaximized() && !isMinimized();
}

void CSkinDialog::UpdateWindowShape() {
    windowRegion = skin::windowShape(size(), ShowsMaximized());
    setMask(windowRegion);
}

void CSkinDialog::UpdateActivation() {
    isActive = isActiveWindow();
    captionIcon = isActive ? look.activeIcon : look.inactiveIcon;
    titleColor = isActive ? look.captionTextColor : look.inactiveCaptionTextColor;
    DrawFrame();
}
