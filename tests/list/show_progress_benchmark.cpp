// Benchmark: drives a shown progress list the way an update run does, one
// ShowProgress every 100 ms (each percent held for two polls, an erase in red
// then a write in light green), and prints for unchanged and for changed values
// the time per call and the area painted during the call.
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "list/image_list.h"
#include "list/list_ctrl.h"
#include "skin/color_ref.h"

namespace {

// One call to ShowProgress. Percent and colour together decide whether the call counts as a
// change.
struct Poll {
    int percent;
    ColorRef barColor;
};

// Totals for one group of calls; the means are worked out in Print.
struct Figures {
    int calls = 0;
    qint64 totalNanoseconds = 0;
    qint64 maxNanoseconds = 0;
    int paintEvents = 0;
    qint64 paintedPixels = 0;
};

class PaintMeter : public QObject {
public:
    int events = 0;
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++events;
            // Adds up the rectangles of the region, not its bounding box, so the gap between two
            // separate patches is not counted as painted.
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                pixels += qint64{rect.width()} * rect.height();
            }
        }
        // False lets the list receive the event and paint as usual; the meter only watches.
        return false;
    }
};

// Two colours, 21 percents from 0 to 100 and two polls for each give 84 polls. The first of each
// pair is a change and the second repeats it, so either group gets 42.
std::vector<Poll> RunOfPolls() {
    std::vector<Poll> polls;
    for (const ColorRef color : {ColorRef{0x0000FF}, ColorRef{0x94FA94}}) {
        for (int percent = 0; percent <= 100; percent += 5) {
            polls.push_back({percent, color});
            polls.push_back({percent, color});
        }
    }
    return polls;
}

void Print(const char* label, const Figures& f) {
    // A group without calls would divide by zero below.
    if (f.calls == 0) {
        std::printf("%-10s no calls\n", label);
        return;
    }
    std::printf(
        "%-10s %4d calls  %8.1f us mean  %8.1f us max  %.2f paint events/call  %8.1f px "
        "painted/call\n",
        label, f.calls, f.totalNanoseconds / 1000.0 / f.calls, f.maxNanoseconds / 1000.0,
        double(f.paintEvents) / f.calls, double(f.paintedPixels) / f.calls);
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen while QApplication is constructed, so the variable has to be set
    // before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    ImageList images;
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    images.Add(icon);

    CXListCtrl list;
    list.resize(255, 80);
    // The list is given the address of images, which is declared first and so is destroyed after
    // the list.
    list.SetImageList(&images);
    list.InsertColumn(0, "File", 0);
    list.InsertColumn(1, "Revision", 0);
    list.InsertColumn(2, "Progress", 0);
    list.SetRowFont();
    list.gridColor = 0xF0F0F0;
    list.borderColor = 0xCCCCCC;
    for (int row = 0; row < 3; ++row) {
        list.AddFileRow(row, QString::number(row + 1), list.WindowTextColor(), 0xFFFFFF);
        list.SetCellImage(row, 0, 0, true);
        list.SetCellText(row, 1, " ");
        list.MakeProgressCell(row);
        list.ShowProgress(row, 0, 0x94FA94, QString());
    }
    const int percents[] = {18, 27, 53};
    for (int column = 0; column < 3; ++column) {
        // Integer division cuts the fraction: 255 * 18 / 100 gives 45, then 68 and 135, 248 pixels
        // in all.
        list.SetColumnWidth(column, list.width() * percents[column] / 100);
    }
    list.show();

    PaintMeter meter;
    list.installEventFilter(&meter);
    const std::vector<Poll> polls = RunOfPolls();
    std::size_t next = 0;
    // Has to match what the rows were given above. The first poll, 0 percent in red, then counts
    // as a change because of its colour alone.
    Poll shown{0, 0x94FA94};
    Figures unchanged, changed;
    constexpr int row = 1;

    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The timeout after the last poll ends the run, so the last call has been added to its
        // group by then.
        if (next == polls.size()) {
            poll.stop();
            app.quit();
            return;
        }
        const Poll p = polls[next++];
        const bool isChange = p.percent != shown.percent || p.barColor != shown.barColor;
        // Drops paints that arrived between polls, so that the counts cover just the call below.
        meter.events = 0;
        meter.pixels = 0;
        QElapsedTimer clock;
        clock.start();
        list.ShowProgress(row, p.percent, p.barColor, QString());
        const qint64 elapsed = clock.nsecsElapsed();
        Figures& f = isChange ? changed : unchanged;
        ++f.calls;
        f.totalNanoseconds += elapsed;
        f.maxNanoseconds = std::max(f.maxNanoseconds, elapsed);
        f.paintEvents += meter.events;
        f.paintedPixels += meter.pixels;
        // Set after isChange was worked out, for the next poll to compare with.
        shown = p;
    });
    // Let the first full paint finish before measuring.
    QTimer::singleShot(300, &poll, qOverload<>(&QTimer::start));
    app.exec();

    const QRect cell = list.CellRect(row, 2);
    std::printf(
        "ShowProgress every 100 ms on row %d, %zu polls; the cell is %dx%d = %d px, the "
        "list %dx%d = %d px\n",
        row, polls.size(), cell.width(), cell.height(), cell.width() * cell.height(), list.width(),
        list.height(), list.width() * list.height());
    Print("unchanged", unchanged);
    Print("changed", changed);
    return 0;
}
