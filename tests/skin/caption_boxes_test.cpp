// The caption boxes under synthetic mouse sequences (mouse-over, press,
// release inside, over another box and outside, leaving, the top rows the
// boxes do not take), with no mouse grab at any point, the actions they
// start, moving the window by its caption, the keys the dialog keeps from
// every kind of control, and the keys a box over the dialog keeps.
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "skin/skin_dialog.h"
#include "skin_fixtures.h"

using namespace fixture;
using enum SkinBitmapId;

namespace {

// Fixes the box positions used below. Boxes are 18 pixels wide and end 10 pixels short of the
// right edge, so the exit box covers x 272 to 289 and the next two start at 254 and 236. Another
// width would put the points below off their boxes.
constexpr QSize windowSize(300, 150);
// Points in window coordinates, for a 300 pixel wide window: the middle of
// each drawn box of a normal window, and a caption point outside the boxes.
constexpr QPoint exitBox(281, 9);
// One box width left of the exit box: 281 - 18 = 263. Row 9 lies both in the drawn rows 0 to 17
// and in the rows 4 to 21 that take the mouse, so the same point serves for looks and for clicks.
constexpr QPoint secondBox(263, 9);
constexpr QPoint thirdBox(245, 9);
// Left of the third box, which starts at x = 236, so a press here belongs to no box and drags the
// window instead.
constexpr QPoint caption(150, 12);
constexpr QPoint client(150, 80);

// Colour of one box in a freshly composed frame, with slot 0 the exit box and slots 1 and 2 the
// boxes to its left. A maximised window draws its boxes 4 pixels lower, and the last argument says
// so; a window minimised from the maximised state does not count as maximised here.
QRgb Shown(const CSkinDialog& dialog, int slot) {
    return ShownBox(dialog.ComposeFrame(), slot, dialog.isMaximized() && !dialog.isMinimized());
}

// Records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    // Neither handler calls the base class or ignores the event, so a recorded key stays accepted
    // and does not travel on to the parent widget.
    explicit KeyRecorder(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QList<int> pressed;
    QList<int> released;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed.append(event->key()); }
    void keyReleaseEvent(QKeyEvent* event) override { released.append(event->key()); }
};

}  // namespace

// Each test function, and each row of a data-driven one, gets a new visible dialog at the same
// place. Mouse input normally enters through the native window, so Qt picks the receiving widget
// just as it does for a real pointer; the looks are then read back by composing the frame.
class CaptionBoxesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests, and init and cleanup around each test function and
    // each data row. A slot ending in _data supplies the rows for the slot of the same name.
    void initTestCase();
    void init();
    void cleanup();
    void hitRectangles();
    void mouseOverFollowsThePointer();
    void topRowsAreNotTheBox_data();
    void topRowsAreNotTheBox();
    void exitClickClosesByPostedRequest();
    void releaseOutsideTheBoxesCancels();
    void releaseOverAnotherBoxDoesNothing();
    void leaveWhilePressedKeepsThePress();
    void secondBoxMaximisesAndRestores();
    void thirdBoxMinimisesAndRestores();
    void captionMovesANormalWindowOnly();
    void captionDoubleClickMaximisesAndRestores();
    void cursorStaysWhileABoxIsPressed();
    void keysNeverReachTheControls_data();
    void keysNeverReachTheControls();
    void otherKeysStillArrive();
    void aBoxOverTheDialogKeepsItsKeys_data();
    void aBoxOverTheDialogKeepsItsKeys();

private:
    // Goes through the window rather than straight to the dialog, so Qt creates the enter and
    // leave events and keeps sending moves to the dialog while a button is down.
    void MoveTo(QPoint point) { QTest::mouseMove(dialog->windowHandle(), point); }
    void Press(QPoint point) {
        QTest::mousePress(dialog->windowHandle(), Qt::LeftButton, {}, point);
    }
    void Release(QPoint point) {
        QTest::mouseRelease(dialog->windowHandle(), Qt::LeftButton, {}, point);
    }
    // Delivers a mouse event to the dialog itself, past the window system. A move carries no
    // button of its own, and buttons is the state after the event: a release of the only button
    // therefore passes Qt::NoButton.
    void Send(QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, dialog->mapToGlobal(point), button, buttons, {});
        QApplication::sendEvent(dialog, &event);
    }
    // Tells the dialog that the pointer left without moving the pointer, so a look that changes
    // afterwards changed because of this event alone.
    void Leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(dialog, &leave);
    }

    // Loaded once and used to build every test's dialog.
    skin::DialogLook look;
    CSkinDialog* dialog = nullptr;
};

void CaptionBoxesTest::initTestCase() {
    look = FrameSkinLook();
}

// The fixed geometry matters: the points above assume this width, and the double-click test
// expects the window to return to exactly this rectangle. Waiting for activation comes last
// because the focus and key tests need an active window.
void CaptionBoxesTest::init() {
    dialog = new CSkinDialog(look);
    dialog->setWindowTitle(QStringLiteral("Tavik Smart Update"));
    dialog->setGeometry(QRect(QPoint(100, 80), windowSize));
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
}

void CaptionBoxesTest::cleanup() {
    // Controls and boxes that a test parented to the dialog are deleted with it, so the tests need
    // not free them.
    delete dialog;
    dialog = nullptr;
}

void CaptionBoxesTest::hitRectangles() {
    // The window is given in screen coordinates. Its right edge is 100 + 300 = 400, less 10 gives
    // 390, so the exit box spans x 372 to 389; its rows start at 80 + 4 = 84. Both corners of
    // these QRects are inclusive.
    const skin::CaptionBoxRects rects = skin::captionBoxHitRects(QRect(100, 80, 300, 150), 18, 18);
    QCOMPARE(rects.exit, QRect(QPoint(372, 84), QPoint(389, 101)));
    QCOMPARE(rects.maximize, QRect(QPoint(354, 84), QPoint(371, 101)));
    QCOMPARE(rects.minimize, QRect(QPoint(336, 84), QPoint(353, 101)));
    // With no box bitmap the size is zero, and each rectangle must be empty. The two points lie on
    // either side of x = 390, where a rectangle one pixel too large would show.
    const skin::CaptionBoxRects none = skin::captionBoxHitRects(QRect(100, 80, 300, 150), 0, 0);
    for (const QRect& rect : {none.exit, none.maximize, none.minimize}) {
        QVERIFY(!rect.contains(QPoint(390 - 1, 84)));
        QVERIFY(!rect.contains(QPoint(390, 84)));
        QVERIFY(rect.isEmpty());
    }
}

void CaptionBoxesTest::mouseOverFollowsThePointer() {
    MoveTo(exitBox);
    // Each move is checked twice over: the box entered lights up, and the box just left goes back
    // to its normal look.
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit_over));
    MoveTo(secondBox);
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit));
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize_over));
    MoveTo(thirdBox);
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize));
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_minimize_over));
    MoveTo(caption);
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_minimize));
    // The window shows it too, not only a fresh composition.
    MoveTo(exitBox);
    // Reads the widget's painted pixels, which catches a change of state that did not lead to a
    // repaint.
    QCOMPARE(dialog->grab().toImage().pixel(exitBox), BoxColor(box_exit_over));

    // Leaving the frame into the client area, into a control, or out of the
    // window resets the boxes.
    MoveTo(client);
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit));
    // The control sits at the top right of the client area. The next move goes to row 9 + 12 = 21,
    // the last row of the exit box, so the pointer then passes from the box to the control without
    // a stop on the frame.
    auto* control = new QWidget(dialog);
    control->setGeometry(dialog->ClientRect().right() - 40, dialog->ClientRect().top(), 40, 40);
    control->show();
    MoveTo(QPoint(exitBox.x(), exitBox.y() + 12));
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit_over));
    MoveTo(control->geometry().center());
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit));
    MoveTo(secondBox);
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize_over));
    // The pointer still rests on the second box, so the reset comes from the leave event and not
    // from a move.
    Leave();
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize));
}

void CaptionBoxesTest::topRowsAreNotTheBox_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("inBox");
    // The exit box is drawn on rows 0 to 17 but takes rows 4 to 21.
    QTest::newRow("row 0, drawn box") << 0 << false;
    QTest::newRow("row 3, drawn box") << 3 << false;
    QTest::newRow("row 4") << 4 << true;
    QTest::newRow("row 17") << 17 << true;
    QTest::newRow("row 18, below the drawn box") << 18 << true;
    QTest::newRow("row 21, below the drawn box") << 21 << true;
    QTest::newRow("row 22") << 22 << false;
}

void CaptionBoxesTest::topRowsAreNotTheBox() {
    QFETCH(int, y);
    QFETCH(bool, inBox);
    // The column stays in the middle of the exit box, so the row alone decides the outcome.
    const QPoint point(exitBox.x(), y);
    MoveTo(point);
    QCOMPARE(Shown(*dialog, 0), BoxColor(inBox ? box_exit_over : box_exit));
    Press(point);
    QCOMPARE(dialog->PressedBox(), inBox ? CSkinDialog::BoxExit : CSkinDialog::BoxNone);
    QCOMPARE(Shown(*dialog, 0), BoxColor(inBox ? box_exit_on : box_exit));
    // Ends the press so that no button is still down in the next row. On the rows that belong to
    // the box this is a full click on exit, and cleanup deletes the dialog whether or not it has
    // closed by then.
    Release(point);
}

void CaptionBoxesTest::exitClickClosesByPostedRequest() {
    // Connected before the click, so an early or doubled finish would be counted too.
    QSignalSpy finished(dialog, &QDialog::finished);
    MoveTo(exitBox);
    Press(exitBox);
    QCOMPARE(dialog->PressedBox(), CSkinDialog::BoxExit);
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit_on));
    // The press alone keeps the mouse with the window: Wayland refuses an
    // explicit grab to a window that is no popup.
    QVERIFY(QWidget::mouseGrabber() == nullptr);
    Release(exitBox);
    QVERIFY(QWidget::mouseGrabber() == nullptr);
    QCOMPARE(dialog->PressedBox(), CSkinDialog::BoxNone);
    // Closing arrives through the event loop after the release has been handled, so the test polls
    // instead of checking at once.
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
}

void CaptionBoxesTest::releaseOutsideTheBoxesCancels() {
    // No move comes first: a press brings its own position and must work without an earlier
    // mouse-over.
    Press(exitBox);
    MoveTo(client);
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit_on));
    QVERIFY(QWidget::mouseGrabber() == nullptr);
    Release(client);
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit));
    QCOMPARE(dialog->PressedBox(), CSkinDialog::BoxNone);
    QVERIFY(QWidget::mouseGrabber() == nullptr);
    // Lets the event loop run, so that a close request posted by mistake would take effect before
    // the visibility check.
    QTest::qWait(20);
    QVERIFY(dialog->isVisible());
}

void CaptionBoxesTest::releaseOverAnotherBoxDoesNothing() {
    Press(exitBox);
    MoveTo(secondBox);
    Release(secondBox);
    QTest::qWait(20);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isMaximized());
    QCOMPARE(dialog->PressedBox(), CSkinDialog::BoxNone);
    // The press is over, yet the exit box keeps its pressed look, and the box under the pointer
    // does not light up until the pointer moves again.
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit_on));
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize));
    // The next move over the frame resets it.
    MoveTo(caption);
    QCOMPARE(Shown(*dialog, 0), BoxColor(box_exit));

    // The same in the other direction: pressing minimise and releasing on exit must neither
    // minimise nor close.
    Press(thirdBox);
    Release(exitBox);
    QTest::qWait(20);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isMinimized());
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_minimize_on));
    // So does leaving the frame.
    Leave();
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_minimize));
}

void CaptionBoxesTest::leaveWhilePressedKeepsThePress() {
    Press(secondBox);
    // Leaving resets a box that is merely lit, but a held button must survive it, or dragging out
    // of the window and back would lose the press.
    Leave();
    QCOMPARE(dialog->PressedBox(), CSkinDialog::BoxMaximize);
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize_on));
    MoveTo(thirdBox);
    // While one box is held, the others do not react to the pointer.
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_minimize));
    Release(caption);
    // A release on the bare caption resets the look at once, unlike a release over another box.
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize));
    QVERIFY(!dialog->isMaximized());
}

void CaptionBoxesTest::secondBoxMaximisesAndRestores() {
    MoveTo(secondBox);
    Press(secondBox);
    Release(secondBox);
    QTRY_VERIFY(dialog->isMaximized());
    // The width is that of the screen, so the point is worked out from the right edge: 10 + 36 - 9
    // = 37 pixels in, the same distance as 300 - 263. The row becomes 4 + 9 = 13.
    const int W = dialog->width();
    // Maximised, the boxes are drawn 4 pixels lower; they still take rows 4 on.
    const QPoint restoreBox(W - 10 - 2 * box + box / 2, 4 + box / 2);
    MoveTo(restoreBox);
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_restore_over));
    Press(restoreBox);
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_restore_on));
    Release(restoreBox);
    QTRY_VERIFY(!dialog->isMaximized());
    QCOMPARE(dialog->size(), windowSize);
    // Takes the pointer off the boxes, so that the normal look can be expected, now with the
    // maximise picture in place of the restore one.
    MoveTo(caption);
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize));
}

void CaptionBoxesTest::thirdBoxMinimisesAndRestores() {
    Press(thirdBox);
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_minimize_on));
    Release(thirdBox);
    QTRY_VERIFY(dialog->isMinimized());
    // A minimised window gets no pointer from the window system here, so
    // the events go to the dialog directly.
    Send(QEvent::MouseMove, thirdBox, Qt::NoButton);
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_restore_over));
    // When minimised, the third box turns into the restore box and the second keeps its maximise
    // picture.
    QCOMPARE(Shown(*dialog, 1), BoxColor(box_maximize));
    Send(QEvent::MouseButtonPress, thirdBox, Qt::LeftButton);
    QCOMPARE(Shown(*dialog, 2), BoxColor(box_restore_on));
    Send(QEvent::MouseButtonRelease, thirdBox, Qt::NoButton);
    QTRY_VERIFY(!dialog->isMinimized());
    QVERIFY(!dialog->isMaximized());
}

void CaptionBoxesTest::captionMovesANormalWindowOnly() {
    const QPoint start = dialog->pos();
    Press(caption);
    QCOMPARE(dialog->PressedBox(), CSkinDialog::BoxNone);
    QTest::mouseMove(dialog->windowHandle(), caption + QPoint(30, 20));
    // The window has followed the pointer, so in window coordinates the pointer is back at the
    // caption point, although it moved by 30, 20 on the screen.
    Release(caption);
    QTRY_COMPARE(dialog->pos(), start + QPoint(30, 20));

    dialog->showMaximized();
    // Maximising may take effect late; waiting for the full size keeps a half-finished geometry
    // from being recorded as the reference.
    QTRY_COMPARE(dialog->size(), dialog->screen()->availableSize());
    const QRect maximized = dialog->geometry();
    Press(caption);
    QTest::mouseMove(dialog->windowHandle(), caption + QPoint(30, 20));
    // A maximised window stays put, so here the release happens at the shifted point.
    Release(caption + QPoint(30, 20));
    QTest::qWait(20);
    QCOMPARE(dialog->geometry(), maximized);
    QVERIFY(dialog->isMaximized());
}

void CaptionBoxesTest::captionDoubleClickMaximisesAndRestores() {
    QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, {}, caption);
    QTRY_VERIFY(dialog->isMaximized());
    QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, {}, caption);
    QTRY_VERIFY(!dialog->isMaximized());
    // Position and size must both return, not just the normal state.
    QCOMPARE(dialog->geometry(), QRect(QPoint(100, 80), windowSize));
    // On a box a double click is no caption double click: the first click
    // minimises and nothing maximises.
    QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, {}, thirdBox);
    QTRY_VERIFY(dialog->isMinimized());
    QTest::qWait(20);
    QVERIFY(!dialog->isMaximized());
}

void CaptionBoxesTest::cursorStaysWhileABoxIsPressed() {
    auto* edit = new QLineEdit(dialog);
    edit->setGeometry(QRect(dialog->ClientRect().topLeft() + QPoint(10, 10), QSize(100, 24)));
    edit->show();
    const QPoint overEdit = edit->geometry().center();
    // A control takes over the cursor when the pointer enters it.
    MoveTo(caption);
    MoveTo(overEdit);
    // Shows first that entering the edit is noticed without a press; otherwise the check during
    // the press would prove nothing.
    QVERIFY(edit->underMouse());
    MoveTo(caption);
    QVERIFY(!edit->underMouse());

    Press(exitBox);
    MoveTo(overEdit);
    // Qt sends no enter event to another widget while the pressed one holds the mouse, so the edit
    // cannot put up its text cursor.
    QVERIFY(!edit->underMouse());
    QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
    Release(overEdit);
}

void CaptionBoxesTest::keysNeverReachTheControls_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Key and modifiers are kept as plain integers so that they fit the int columns. Four keys on
    // eight focus targets give 32 rows.
    const QList<QPair<const char*, QPair<int, int>>> keys = {
        {"Escape", {Qt::Key_Escape, Qt::NoModifier}},
        {"Return", {Qt::Key_Return, Qt::NoModifier}},
        {"keypad Enter", {Qt::Key_Enter, Qt::KeypadModifier}},
        {"Alt+F4", {Qt::Key_F4, Qt::AltModifier}},
    };
    // These names must match the keys of the controls table in the test; an unknown name would
    // look up a null widget.
    for (const char* focus :
         {"dialog", "button", "edit", "check", "list", "text", "nested", "default button"}) {
        for (const auto& [name, key] : keys) {
            QTest::addRow("%s on %s", name, focus)
                << QString::fromLatin1(focus) << key.first << key.second;
        }
    }
}

void CaptionBoxesTest::keysNeverReachTheControls() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto* button = new QPushButton(QStringLiteral("Update"), dialog);
    auto* defaultButton = new QPushButton(QStringLiteral("Exit"), dialog);
    // In an ordinary QDialog, Return and Enter would click this button from most controls, which
    // makes it the likeliest way for a key to slip through.
    defaultButton->setDefault(true);
    auto* edit = new QLineEdit(dialog);
    auto* check = new QCheckBox(QStringLiteral("check"), dialog);
    auto* list = new QListWidget(dialog);
    list->addItems({QStringLiteral("one"), QStringLiteral("two")});
    auto* text = new QPlainTextEdit(dialog);
    auto* frame = new QFrame(dialog);
    auto* nested = new KeyRecorder(frame);
    const QHash<QString, QWidget*> controls = {
        {QStringLiteral("dialog"), dialog}, {QStringLiteral("button"), button},
        {QStringLiteral("edit"), edit},     {QStringLiteral("check"), check},
        {QStringLiteral("list"), list},     {QStringLiteral("text"), text},
        {QStringLiteral("nested"), nested}, {QStringLiteral("default button"), defaultButton},
    };
    for (QWidget* control : controls) {
        control->show();
    }
    // Each spy watches one effect the keys could have: a button click, Return in the edit, an
    // activated list item or the dialog finishing.
    QSignalSpy clicked(button, &QPushButton::clicked);
    QSignalSpy defaultClicked(defaultButton, &QPushButton::clicked);
    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    QSignalSpy activated(list, &QListWidget::itemActivated);
    QSignalSpy finished(dialog, &QDialog::finished);
    controls[focus]->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), controls[focus]);

    // Sent to the window, so Qt routes the key to the focus widget and the dialog has to stop it
    // on the way.
    QTest::keyClick(dialog->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::qWait(20);

    QVERIFY(dialog->isVisible());
    QCOMPARE(finished.size(), 0);
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(defaultClicked.size(), 0);
    QCOMPARE(returned.size(), 0);
    QCOMPARE(activated.size(), 0);
    QVERIFY(text->toPlainText().isEmpty());
    // Looks for the tested key instead of an empty list, because QTest also sends the Alt key
    // itself for Alt+F4.
    QVERIFY(!nested->pressed.contains(key));
    // Only the key-down of F4 is Alt+F4's; its release passes like any other.
    QCOMPARE(nested->released.contains(key),
             focus == QStringLiteral("nested") && key == Qt::Key_F4);
}

// The counterpart of the previous test: ordinary typing passes, and F4 without Alt reaches a
// nested control with both its press and its release.
void CaptionBoxesTest::otherKeysStillArrive() {
    auto* edit = new QLineEdit(dialog);
    auto* nested = new KeyRecorder(new QFrame(dialog));
    edit->show();
    // Showing the frame shows the recorder inside it as well.
    nested->parentWidget()->show();
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_A);
    QCOMPARE(edit->text(), QStringLiteral("a"));
    nested->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), nested);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_F4);
    QCOMPARE(nested->pressed, QList<int>({Qt::Key_F4}));
    QCOMPARE(nested->released, QList<int>({Qt::Key_F4}));
}

void CaptionBoxesTest::aBoxOverTheDialogKeepsItsKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The standard button whose value the box must report when it finishes.
    QTest::addColumn<int>("answer");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << int(QMessageBox::Yes);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                  << int(QMessageBox::Yes);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << int(QMessageBox::No);
}

// A box parented to the dialog, as the program's boxes are: Enter presses
// its default button and Escape its escape button, while the dialog beneath
// goes on swallowing both.
void CaptionBoxesTest::aBoxOverTheDialogKeepsItsKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, answer);
    // Within this function the name hides the box size used earlier.
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Tavik Smart Update"),
                        QStringLiteral("Stop?"), QMessageBox::Yes | QMessageBox::No, dialog);
    // Default and escape button differ, so the answer tells which of the two the key pressed.
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::ApplicationModal);
    QSignalSpy boxFinished(box, &QDialog::finished);
    QSignalSpy dialogFinished(dialog, &QDialog::finished);
    // Shown without exec, so no nested event loop runs and the test can send the key itself.
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->parentWidget(), dialog);

    QTest::keyClick(box->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QTRY_COMPARE(boxFinished.size(), 1);
    QCOMPARE(boxFinished.at(0).at(0).toInt(), answer);
    QVERIFY(dialog->isVisible());
    // The box's key must not close the dialog beneath it as well.
    QCOMPARE(dialogFinished.size(), 0);
    // And the dialog keeps swallowing them.
    QTest::keyClick(dialog->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The box has finished and no longer blocks the dialog, so this key does reach it and must
    // still be swallowed.
    QTest::qWait(20);
    QCOMPARE(dialogFinished.size(), 0);
}

// Supplies main with a QApplication. The include after it brings in the meta-object code, needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(CaptionBoxesTest)
#include "caption_boxes_test.moc"
