// A dialog in a window that draws its own frame from the skin it is given:
// caption with icon, title and three caption boxes, four borders and a shape
// with rounded top corners. The window system's frame is switched off; the frame
// around the client area belongs to this class, which paints it, shapes the
// window, and makes the boxes minimise, maximise, restore and close.
#pragma once

#include <QBrush>
#include <QDialog>
#include <QImage>
#include <QRegion>
#include <optional>

#include "skin/frame_geometry.h"
#include "skin/global.h"
#include "skin/skin_dialog_look.h"

class QMouseEvent;

class CSkinDialog : public QDialog {
    Q_OBJECT

public:
    enum CaptionBox : int { BoxNone = 0, BoxMinimize = 1, BoxMaximize = 2, BoxExit = 4 };

    // The dialog keeps its own copy of the look.
    explicit CSkinDialog(const skin::DialogLook& dialogLook, QWidget* parent = nullptr);
    ~CSkinDialog() override;

    // Repaints the whole frame now, from a freshly composed image.
    void DrawFrame();
    // The frame as it is put on the window: one image of the window's size.
    QImage ComposeFrame() const;
    // The part of the window that the frame leaves to the dialog's controls;
    // it is also the dialog's contents rectangle, so layouts keep inside it.
    QRect ClientRect() const;
    // The content's size, as its controls are laid out for the window's
    // normal size: a larger client area (maximised) keeps it in its middle,
    // the controls moving with it. Controls are placed in ContentRect() once
    // it is set; until then the content is the client area.
    void SetContentSize(QSize size);
    // Where the content lies now: its size centred in the client area, never
    // beyond its top left corner.
    QRect ContentRect() const;
    // The shape last handed to the window.
    const QRegion& WindowRegion() const { return windowRegion; }
    const QBrush& BackgroundBrush() const { return backgroundBrush; }
    CaptionBox PressedBox() const { return pressedBox; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Sees every event of the dialog and of its children before they do;
    // true when it consumed the event.
    bool PreTranslateMessage(QObject* receiver, QEvent* event);
    bool OnMouseMove(QMouseEvent* event);
    bool OnFrameButtonDown(QMouseEvent* event);
    bool OnCaptionDoubleClick(QMouseEvent* event);
    void OnButtonUp(QMouseEvent* event);
    void OnFrameMouseLeave();
    bool IsInFrame(QPointF position) const;
    bool IsInCaption(QPointF position) const;
    skin::CaptionBoxRects HitRects() const;
    CaptionBox BoxAt(QPoint screenPoint) const;
    void ResetBoxImages();
    void SetBoxImage(CaptionBox box, bool pressed);

    void WatchChild(QObject* child);
    void ForgetChild(QObject* child);
    void GiveButtonBrush(QObject* child) const;
    void UpdateWindowShape();
    void FollowContentRect();
    void UpdateActivation();
    // Maximised as the frame shows it: a minimised window counts as minimised only.
    bool ShowsMaximized() const;

    const skin::DialogLook look;
    QRegion windowRegion;
    QBrush backgroundBrush;
    CaptionBox pressedBox = BoxNone;
    bool leaveTracking = false;
    bool isActive = true;
    ColorRef titleColor = 0;
    int boxWidth = 0;
    int boxHeight = 0;
    QImage minimizeImage;
    QImage maximizeImage;
    QImage restoreImage;
    QImage exitImage;
    QImage captionIcon;
    QSize contentSize;
    // The content's corner the controls were last placed for.
    QPoint contentOrigin;
    // Where a caption drag grabbed the window, while the window system
    // cannot move it itself.
    std::optional<QPoint> dragOffset;
};
