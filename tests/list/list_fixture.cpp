// The progress list test fixture; see list_fixture.h.
#include "list_fixture.h"

#include <QPainter>
#include <QTest>

namespace list_test {

// Builds a visible three-row list for each test and gives the tests ways to read it back as pixels
// or as paint regions. The images use flat colours and the cell font has no smoothing, so an exact
// colour match tells which part of a cell was drawn. SetUp sizes the list before it derives the
// column widths, and shows it last.
ImageList MakeImages() {
    ImageList images;
    QImage empty(16, 16, QImage::Format_ARGB32);
    empty.fill(toQColor(imageColor));
    empty.setPixelColor(0, 0, toQColor(imageCornerColor));
    for (int y = 0; y < 16; ++y) {
        empty.setPixelColor(transparentImageColumn, y, Qt::transparent);
    }
    images.Add(empty);
    QImage found(16, 16, QImage::Format_ARGB32);
    found.fill(toQColor(foundImageColor));
    images.Add(found);
    return images;
}

QFont CrispFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

ColorRef PixelAt(const QImage& image, int x, int y) {
    return toColorRef(image.pixelColor(x, y));
}

int CountColor(const QImage& image, const QRect& rect, ColorRef color) {
    int count = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence <= in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            count += PixelAt(image, x, y) == color ? 1 : 0;
        }
    }
    return count;
}

PaintRecorder::PaintRecorder(QWidget* widget) {
    widget->installEventFilter(this);
}

bool PaintRecorder::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        // The region is copied out because the event lives only while it is being delivered.
        regions.push_back(static_cast<QPaintEvent*>(event)->region());
    }
    // False passes the event on, so the watched widget still paints.
    return false;
}

void ListTest::SetUp() {
    list.resize(outerWidth, outerHeight);

    list.SetImageList(&images);
    list.InsertColumn(0, "File", 0);
    list.InsertColumn(1, "Revision", 0);
    list.InsertColumn(2, "Progress", 0);
    list.SetColumnTitle(0, "File");
    list.SetRowFont();
    list.cellFont = CrispFont();
    list.gridColor = gridColor;
    list.borderColor = borderColor;
    list.Header().SetHeight(10);
    list.Header().setFont(CrispFont());

    const QString texts[] = {"1", "2", "3"};
    for (int row = 0; row < 3; ++row) {
        list.AddFileRow(row, texts[row], list.WindowTextColor(), 0xFFFFFF);
        list.SetCellImage(row, 0, 0, true);
        list.SetCellText(row, 1, " ");
        list.MakeProgressCell(row);
        list.ShowProgress(row, 0, lightGreen, QString());
    }
    const int percents[] = {18, 27, 53};
    // Integer division drops the fraction: 255 * 27 / 100 is 68, not 68.85.
    for (int column = 0; column < 3; ++column) {
        list.SetColumnWidth(column, list.width() * percents[column] / 100);
    }

    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Handles the paints still queued from setting up, so that a recorder attached later does not
    // count them.
    QCoreApplication::processEvents();
}

void ListTest::GiveFocus() {
    // Keyboard focus goes to a widget in the active window, so the tests that click for focus need
    // this first.
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
}

}  // namespace list_test
