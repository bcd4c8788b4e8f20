// The skinned dialog's frame: where each piece lands and how stretched pieces
// fill their rectangles, the caption icon, boxes and title in each window
// state, the window shape, the client area the frame leaves alone, the
// minimum size, the background, the buttons' brush (not a box's over the
// dialog), and the content that stays centred in a maximised window.
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "skin/skin_dialog.h"
#include "skin_fixtures.h"

using namespace fixture;
using enum SkinBitmapId;

namespace {

// Every pixel of rect has the colour; reports the first that does not.
bool Filled(const QImage& image, const QRect& rect, QRgb color, QString* where) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixel(x, y) != color) {
                *where = QStringLiteral("(%1, %2) is %3, expected %4")
                             .arg(x)
                             .arg(y)
                             .arg(image.pixel(x, y), 8, 16)
                             .arg(color, 8, 16);
                return false;
            }
        }
    }
    return true;
}

#define EXPECT_FILLED(image, rect, color)                                \
    do {                                                                 \
        QString where;                                                   \
        QVERIFY2(Filled(image, rect, color, &where), qPrintable(where)); \
    } while (false)

// The bounding box of the pixels of one colour inside area.
QRect PixelsOf(const QImage& image, const QRect& area, QRgb color) {
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == color) {
                found |= QRect(x, y, 1, 1);
            }
        }
    }
    return found;
}

constexpr QRgb black = 0xFF000000;
constexpr QRgb grey = 0xFFB2B2B2;
constexpr QRgb white = 0xFFFFFFFF;

// Counts its own paints, to tell which parts of the window were repainted.
class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

}  // namespace

class SkinDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void piecesLandWhereTheTableSays_data();
    void piecesLandWhereTheTableSays();
    void frameNeverPaintsOverTheClientArea();
    void drawFrameRepaintsOnlyTheFrame();
    void missingPiecesFallBackToStandardSizes();
    void maximisedFrame();
    void minimisedFrame_data();
    void minimisedFrame();
    void titleIsInTheDefaultFontAt50And10();
    void activationSwitchesIconAndTitleColour();
    void windowShape_data();
    void windowShape();
    void shapeFollowsEveryResize();
    void minimumSize();
    void clientAreaTakesTheBackgroundColour();
    void buttonsGetTheBackgroundBrush();
    void contentStaysCentredWhenMaximised();

private:
    skin::DialogLook look;
};

void SkinDialogTest::initTestCase() {
    look = FrameSkinLook();
    // Crisp glyphs, so that the title's colour shows in whole pixels.
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    QGuiApplication::setFont(font);
}

void SkinDialogTest::piecesLandWhereTheTableSays_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("300 x 150") << QSize(300, 150);
    QTest::newRow("417 x 233") << QSize(417, 233);
}

void SkinDialogTest::piecesLandWhereTheTableSays() {
    QFETCH(QSize, size);
    CSkinDialog dialog(look);
    dialog.resize(size);
    const QImage frame = dialog.ComposeFrame();
    const int W = size.width();
    const int H = size.height();
    QCOMPARE(frame.size(), size);

    // Corners at their own size, around the icon and the boxes.
    EXPECT_FILLED(frame, QRect(0, 0, 15, 28), captionLeft);
    EXPECT_FILLED(frame, QRect(15, 0, 15, 5), captionLeft);
    EXPECT_FILLED(frame, QRect(W - 10, 0, 10, 28), captionRight);
    EXPECT_FILLED(frame, QRect(W - 30, 18, 30, 10), captionRight);
    EXPECT_FILLED(frame, QRect(0, H - 6, 5, 6), frameLeftBottom);
    EXPECT_FILLED(frame, QRect(W - 5, H - 6, 5, 6), frameRightBottom);

    // The caption middle is stretched across only, without blending: its
    // left half fills the first half of its span, its right half the rest.
    const int middle = W - 30 - 30;
    const int split = 30 + middle / 2;
    // (An odd span leaves the pixel at the split to either half.)
    EXPECT_FILLED(frame, QRect(39, 0, split - 39, 28), captionCenterA);
    EXPECT_FILLED(frame, QRect(split + 1, 0, W - 10 - 3 * box - split - 1, 28), captionCenterB);
    EXPECT_FILLED(frame, QRect(split + 1, 18, W - 30 - split - 1, 10), captionCenterB);

    // Side borders stretched down from under the caption to above the bottom.
    const int side = H - 6 - 28;
    EXPECT_FILLED(frame, QRect(0, 28, 5, side / 2), frameLeftA);
    EXPECT_FILLED(frame, QRect(0, 29 + side / 2, 5, side - side / 2 - 1), frameLeftB);
    EXPECT_FILLED(frame, QRect(W - 5, 28, 5, side / 2), frameRightA);
    EXPECT_FILLED(frame, QRect(W - 5, 29 + side / 2, 5, side - side / 2 - 1), frameRightB);

    // The bottom border across between the bottom corners.
    const int bottom = W - 5 - 5;
    EXPECT_FILLED(frame, QRect(5, H - 6, bottom / 2, 6), frameBottomA);
    EXPECT_FILLED(frame, QRect(6 + bottom / 2, H - 6, bottom - bottom / 2 - 1, 6), frameBottomB);

    // Icon at (15, 5), 24 x 24, and the boxes in a row ending 10 from the right.
    EXPECT_FILLED(frame, QRect(15, 5, 24, 24), activeIcon);
    EXPECT_FILLED(frame, QRect(W - 10 - box, 0, box, box), BoxColor(box_exit));
    EXPECT_FILLED(frame, QRect(W - 10 - 2 * box, 0, box, box), BoxColor(box_maximize));
    EXPECT_FILLED(frame, QRect(W - 10 - 3 * box, 0, box, box), BoxColor(box_minimize));

    // Nothing is drawn inside the client rectangle.
    QCOMPARE(dialog.ClientRect(), QRect(5, 28, W - 10, H - 34));
    EXPECT_FILLED(frame, QRect(5, 29, W - 10, H - 35), white);
}

// A caption corner taller than the caption reaches into the client area of
// the composed image; the window must still not show it there.
void SkinDialogTest::frameNeverPaintsOverTheClientArea() {
    QTemporaryDir folder;
    WriteFrameSkin(folder.path());
    WriteBitmap(folder.filePath(QStringLiteral("skin/caption_left.bmp")), QSize(30, 60),
                captionLeft);
    CSkinDialog dialog(LookOfFolder(folder.path()));
    dialog.resize(300, 150);

    QCOMPARE(dialog.ClientRect().top(), 28);
    QCOMPARE(dialog.ComposeFrame().pixel(20, 50), captionLeft);
    const QImage shown = dialog.grab().toImage();
    EXPECT_FILLED(shown, QRect(0, 28, 5, 32), captionLeft);
    EXPECT_FILLED(shown, dialog.ClientRect(), white);
}

// Missing left border and caption middle keep a standard 3-pixel border and
// 26-pixel caption; a missing exit box leaves no boxes at all.
void SkinDialogTest::missingPiecesFallBackToStandardSizes() {
    QTemporaryDir folder;
    WriteFrameSkin(folder.path());
    for (const char* missing : {"frame_left.bmp", "caption_center.bmp", "box_exit.bmp"}) {
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("skin/") + QLatin1String(missing))));
    }
    CSkinDialog dialog(LookOfFolder(folder.path()));
    dialog.resize(300, 150);
    QCOMPARE(dialog.ClientRect(), QRect(QPoint(3, 26), QPoint(294, 143)));
    QCOMPARE(dialog.contentsMargins(), QMargins(3, 26, 5, 6));
    const QImage frame = dialog.ComposeFrame();
    // Where the boxes would be, the caption shows what lies under them.
    EXPECT_FILLED(frame, QRect(236, 0, 34, 28), white);
    EXPECT_FILLED(frame, QRect(270, 0, 30, 28), captionRight);
}

void SkinDialogTest::drawFrameRepaintsOnlyTheFrame() {
    CSkinDialog dialog(look);
    dialog.resize(300, 150);
    auto* client = new PaintCounter(&dialog);
    client->setGeometry(dialog.ClientRect());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    client->paints = 0;
    dialog.DrawFrame();
    QCOMPARE(client->paints, 0);
}

void SkinDialogTest::maximisedFrame() {
    CSkinDialog dialog(look);
    dialog.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(dialog.isMaximized());
    const QImage frame = dialog.ComposeFrame();
    const int W = frame.width();
    EXPECT_FILLED(frame, QRect(W - 10 - box, 4, box, box), BoxColor(box_exit));
    EXPECT_FILLED(frame, QRect(W - 10 - 2 * box, 4, box, box), BoxColor(box_restore));
    EXPECT_FILLED(frame, QRect(W - 10 - 3 * box, 4, box, box), BoxColor(box_minimize));
    EXPECT_FILLED(frame, QRect(W - 10 - 3 * box, 0, 3 * box - 20, 4), captionCenterB);
    EXPECT_FILLED(frame, QRect(W - 30, 0, 30, 4), captionRight);
    EXPECT_FILLED(frame, QRect(15, 5, 24, 24), activeIcon);

    dialog.showNormal();
    QTRY_VERIFY(!dialog.isMaximized());
    const QImage restored = dialog.ComposeFrame();
    QCOMPARE(ShownBox(restored, 1, false), BoxColor(box_maximize));
    QCOMPARE(restored.pixel(restored.width() - 10 - box, 0), BoxColor(box_exit));
}

void SkinDialogTest::minimisedFrame_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("long title is cut")
        << QStringLiteral("Tavik Smart Update") << QStringLiteral("Tavi...");
    QTest::newRow("four characters stay whole") << QStringLiteral("Tavi") << QStringLiteral("Tavi");
}

void SkinDialogTest::minimisedFrame() {
    QFETCH(QString, title);
    QFETCH(QString, drawn);
    CSkinDialog dialog(look);
    dialog.setWindowTitle(title);
    dialog.resize(300, 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(dialog.isMinimized());
    const QImage frame = dialog.ComposeFrame();

    EXPECT_FILLED(frame, QRect(15, 5, 16, 16), activeIcon);
    QCOMPARE(frame.pixel(31, 12), captionCenterA);
    QCOMPARE(frame.pixel(20, 21), captionLeft);
    QCOMPARE(ShownBox(frame, 0, false), BoxColor(box_exit));
    QCOMPARE(ShownBox(frame, 1, false), BoxColor(box_maximize));
    QCOMPARE(ShownBox(frame, 2, false), BoxColor(box_restore));

    // The title at x = 30, vertically centred, cut to four characters.
    const QFontMetrics metrics(QGuiApplication::font());
    const int top = (150 - metrics.height()) / 2;
    const QRect text = PixelsOf(frame, QRect(16, 0, 200, 150), black);
    QVERIFY(!text.isEmpty());
    QVERIFY(text.left() >= 30 && text.left() <= 32);
    QVERIFY(text.top() >= top && text.bottom() < top + metrics.height());
    QVERIFY(text.right() < 30 + metrics.horizontalAdvance(drawn));
    QVERIFY(text.right() >= 30 + metrics.horizontalAdvance(drawn) - 4);
}

void SkinDialogTest::titleIsInTheDefaultFontAt50And10() {
    CSkinDialog dialog(look);
    dialog.setWindowTitle(QStringLiteral("HHHH"));
    QFont huge = dialog.font();
    huge.setPixelSize(40);
    dialog.setFont(huge);
    dialog.resize(300, 150);
    const QImage frame = dialog.ComposeFrame();
    const QFontMetrics metrics(QGuiApplication::font());
    const QRect text = PixelsOf(frame, QRect(40, 0, 190, 28), black);
    QVERIFY(!text.isEmpty());
    QVERIFY(text.left() >= 50 && text.left() <= 52);
    QVERIFY(text.top() >= 10 && text.top() <= 10 + metrics.ascent());
    QVERIFY(text.bottom() < 10 + metrics.height());
    QVERIFY(text.right() < 50 + metrics.horizontalAdvance(QStringLiteral("HHHH")));
}

void SkinDialogTest::activationSwitchesIconAndTitleColour() {
    CSkinDialog dialog(look);
    dialog.setWindowTitle(QStringLiteral("HHHH"));
    dialog.resize(300, 150);
    const QRect titleArea(50, 10, 100, 16);
    // Before any activation the window shows the active look.
    QVERIFY(!PixelsOf(dialog.ComposeFrame(), titleArea, black).isEmpty());

    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!dialog.isActiveWindow());
    QImage frame = dialog.ComposeFrame();
    QVERIFY(!PixelsOf(frame, titleArea, grey).isEmpty());
    QVERIFY(PixelsOf(frame, titleArea, black).isEmpty());
    EXPECT_FILLED(frame, QRect(15, 5, 24, 24), inactiveIcon);
    // The window itself shows it, not just a fresh composition.
    QCOMPARE(dialog.grab().toImage().pixel(20, 10), inactiveIcon);

    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    frame = dialog.ComposeFrame();
    QVERIFY(!PixelsOf(frame, titleArea, black).isEmpty());
    QVERIFY(PixelsOf(frame, titleArea, grey).isEmpty());
    EXPECT_FILLED(frame, QRect(15, 5, 24, 24), activeIcon);
}

void SkinDialogTest::windowShape_data() {
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    // Normal, 300 x 150: the shape runs to (301, 151) exclusive; corners cut
    // along a 14 x 14 ellipse.
    QTest::newRow("top-left corner pixel") << false << QPoint(0, 0) << false;
    QTest::newRow("top-left along the top") << false << QPoint(2, 0) << false;
    QTest::newRow("top-left down the side") << false << QPoint(0, 2) << false;
    QTest::newRow("top-left on the curve") << false << QPoint(3, 3) << true;
    QTest::newRow("top-left square's last row") << false << QPoint(0, 7) << true;
    QTest::newRow("top-left square's last column") << false << QPoint(7, 0) << true;
    QTest::newRow("top-right corner pixel") << false << QPoint(300, 0) << false;
    QTest::newRow("top-right last window column") << false << QPoint(299, 0) << false;
    QTest::newRow("top-right on the curve") << false << QPoint(297, 3) << true;
    QTest::newRow("top-right below the cut") << false << QPoint(300, 7) << true;
    QTest::newRow("bottom-left stays square") << false << QPoint(0, 149) << true;
    QTest::newRow("bottom-right stays square") << false << QPoint(299, 149) << true;
    QTest::newRow("one beyond the window") << false << QPoint(300, 150) << true;
    QTest::newRow("two beyond the window") << false << QPoint(301, 150) << false;
    // Maximised to the whole test screen, W x H: the shape is (4, 4) to
    // (W - 3, H - 3); the corner cuts keep their fixed far edges 7 and 14.
    // Negative coordinates count from the right or bottom edge (W + x).
    QTest::newRow("max: left margin") << true << QPoint(3, 100) << false;
    QTest::newRow("max: top margin") << true << QPoint(100, 3) << false;
    QTest::newRow("max: corner pixel") << true << QPoint(4, 4) << false;
    QTest::newRow("max: square's last row") << true << QPoint(4, 7) << true;
    QTest::newRow("max: on the curve") << true << QPoint(6, 6) << true;
    QTest::newRow("max: right margin") << true << QPoint(-3, 100) << false;
    QTest::newRow("max: last column") << true << QPoint(-4, 100) << true;
    QTest::newRow("max: top-right corner pixel") << true << QPoint(-4, 4) << false;
    QTest::newRow("max: top-right below the cut") << true << QPoint(-4, 7) << true;
    QTest::newRow("max: bottom margin") << true << QPoint(100, -3) << false;
    QTest::newRow("max: bottom-right square") << true << QPoint(-4, -4) << true;
    QTest::newRow("max: bottom-left square") << true << QPoint(4, -4) << true;
}

void SkinDialogTest::windowShape() {
    QFETCH(bool, maximized);
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    CSkinDialog dialog(look);
    if (maximized) {
        dialog.showMaximized();
        QTRY_COMPARE(dialog.size(), dialog.screen()->availableSize());
    } else {
        dialog.resize(300, 150);
        dialog.show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint absolute(point.x() < 0 ? dialog.width() + point.x() : point.x(),
                          point.y() < 0 ? dialog.height() + point.y() : point.y());
    QCOMPARE(dialog.WindowRegion().contains(absolute), inside);
    QCOMPARE(dialog.mask(), dialog.WindowRegion());
}

void SkinDialogTest::shapeFollowsEveryResize() {
    CSkinDialog dialog(look);
    dialog.resize(300, 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.WindowRegion().contains(QPoint(299, 0)));
    dialog.resize(400, 200);
    QVERIFY(!dialog.WindowRegion().contains(QPoint(399, 0)));
    QVERIFY(dialog.WindowRegion().contains(QPoint(299, 0)));
    QVERIFY(dialog.WindowRegion().contains(QPoint(400, 200)));
    QCOMPARE(dialog.mask(), dialog.WindowRegion());
}

void SkinDialogTest::minimumSize() {
    CSkinDialog dialog(look);
    QCOMPARE(dialog.minimumSize(), QSize(240, 100));
    dialog.resize(100, 50);
    QCOMPARE(dialog.size(), QSize(240, 100));
}

void SkinDialogTest::clientAreaTakesTheBackgroundColour() {
    skin::DialogLook cyanBackground = look;
    cyanBackground.backgroundColor = 0x00FFFF;
    CSkinDialog dialog(cyanBackground);
    dialog.resize(300, 150);
    QCOMPARE(toColorRef(dialog.BackgroundBrush().color()), ColorRef{0x00FFFF});
    EXPECT_FILLED(dialog.grab().toImage(), dialog.ClientRect(), qRgb(0xFF, 0xFF, 0x00));
}

void SkinDialogTest::buttonsGetTheBackgroundBrush() {
    CSkinDialog dialog(look);
    auto* push = new QPushButton(QStringLiteral("Update"), &dialog);
    auto* box = new QFrame(&dialog);
    auto* check = new QCheckBox(QStringLiteral("check"), box);
    auto* edit = new QLineEdit(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(push), static_cast<QAbstractButton*>(check)}) {
        QCOMPARE(button->palette().brush(QPalette::Button), dialog.BackgroundBrush());
        QCOMPARE(button->palette().brush(QPalette::Window), dialog.BackgroundBrush());
    }
    QCOMPARE(edit->palette(), QApplication::palette(edit));
    QCOMPARE(box->palette(), QApplication::palette(box));
    // A box over the dialog is a window of its own, with its own look.
    auto* message =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Tavik Smart Update"),
                        QStringLiteral("Please connect the cable!!"), QMessageBox::Ok, &dialog);
    message->show();
    QVERIFY(QTest::qWaitForWindowExposed(message));
    QAbstractButton* ok = message->button(QMessageBox::Ok);
    QCOMPARE(ok->palette(), QApplication::palette(ok));
}

// The content keeps its size; maximised, it sits in the middle of the larger
// client area, its controls moved with it and a box over the dialog left
// where it is; restored, everything is back in place.
void SkinDialogTest::contentStaysCentredWhenMaximised() {
    CSkinDialog dialog(look);
    dialog.resize(300, 150);
    const QSize content = dialog.ClientRect().size();
    dialog.SetContentSize(content);
    QCOMPARE(dialog.ContentRect(), dialog.ClientRect());
    const QPoint normalCorner = dialog.ContentRect().topLeft();
    auto* control = new QPushButton(QStringLiteral("Update"), &dialog);
    const QRect placed(dialog.ContentRect().topLeft() + QPoint(20, 30), QSize(60, 20));
    control->setGeometry(placed);
    auto* nested = new QLineEdit(new QFrame(&dialog));
    nested->parentWidget()->setGeometry(dialog.ContentRect());
    nested->setGeometry(5, 6, 50, 20);
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Tavik Smart Update"),
                        QStringLiteral("Please connect the cable!!"), QMessageBox::Ok, &dialog);
    dialog.show();
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const QPoint boxPlace = box->pos();

    dialog.showMaximized();
    QTRY_VERIFY(dialog.isMaximized());
    QTRY_COMPARE(dialog.size(), dialog.screen()->availableSize());
    const QRect client = dialog.ClientRect();
    const QRect centred = dialog.ContentRect();
    QCOMPARE(centred.size(), content);
    QVERIFY(client.contains(centred));
    // Margins left and right, above and below, equal to a pixel.
    QVERIFY(qAbs((centred.left() - client.left()) - (client.right() - centred.right())) <= 1);
    QVERIFY(qAbs((centred.top() - client.top()) - (client.bottom() - centred.bottom())) <= 1);
    QVERIFY(centred.left() > client.left() && centred.top() > client.top());
    QCOMPARE(control->geometry(), placed.translated(centred.topLeft() - normalCorner));
    QCOMPARE(nested->parentWidget()->geometry(), centred);
    QCOMPARE(nested->geometry(), QRect(5, 6, 50, 20));
    QCOMPARE(box->pos(), boxPlace);

    dialog.showNormal();
    QTRY_VERIFY(!dialog.isMaximized());
    QTRY_COMPARE(dialog.size(), QSize(300, 150));
    QCOMPARE(dialog.ContentRect(), dialog.ClientRect());
    QCOMPARE(control->geometry(), placed);
}

QTEST_MAIN(SkinDialogTest)
#include "skin_dialog_test.moc"
