// The main window on the offscreen platform with a device that never comes:
// the dialog's layout from its dialog units, tab order, column widths, the
// Update button's start state, the picture buttons, the web-site link and
// the hand-over of tasks to the window's thread; then, with a device whose
// file check is held up in the file system, closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <thread>

#include "app/quillfen_dlg.h"
#include "held_file_check_device.h"
#include "skin/global.h"

namespace {

class AbsentDevice final : public update::DeviceAccess {
public:
    bool IsDevicePresent(const std::string&) override { return false; }
    std::string presentDevice() override { return {}; }
    std::optional<update::DeviceFailure> CheckFile(const std::string&) override { return absent; }
    std::optional<update::DeviceFailure> LoadAndLaunch(const std::string&, int) override {
        return absent;
    }
    std::optional<update::OperationStatus> operationStatus() override { return std::nullopt; }
    std::optional<update::DeviceFailure> launchWrite() override { return absent; }
    void stopOperation() override {}

private:
    const update::DeviceFailure absent{update::FailureKind::DeviceGone, "no device"};
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override { Open(QStringLiteral(RESOURCES_FOLDER)); }
    void Open(const QString& resources,
              std::unique_ptr<update::DeviceAccess> device = std::make_unique<AbsentDevice>()) {
        dialog.reset();
        skin.LoadBitmaps(resources);
        skin.LoadIcons(resources);
        skin.backgroundColor = 0xFFFFFF;
        dialog = std::make_unique<CQuillfenDlg>(skin, std::move(device));
        skin.SetMainWindow(dialog.get());
        skin.MakeFont(false, SkinFontSlot::headerFont, QStringLiteral("Arial"), 8);
        skin.MakeFont(false, SkinFontSlot::listFont, QStringLiteral("Arial"), 9);
        dialog->OnInitDialog();
    }
    void TearDown() override {
        dialog.reset();
        skin.SetMainWindow(nullptr);
    }

    template <typename Control = QWidget>
    Control* control(int id) const {
        return dialog->findChild<Control*>(QString::number(id));
    }
    // A control's rectangle relative to the client area's corner.
    QRect clientGeometry(int id) const {
        return control(id)->geometry().translated(-dialog->ClientRect().topLeft());
    }

    // The window's own skin store, which outlives the window.
    CGlobal skin;
    std::unique_ptr<CQuillfenDlg> dialog;
};

// Arial 9 pt resolves to Liberation Sans at 12 pixels on a 96 dpi screen.
TEST_F(MainWindowTest, DialogBaseUnitsOfArialNinePoints) {
    EXPECT_EQ(dialog->BaseUnits().averageWidth, 7);
    EXPECT_EQ(dialog->BaseUnits().height, 14);
}

// With base units of 7 x 14 pixels a horizontal dialog unit is 7/4 pixels
// and a vertical one 14/8, each rounded half up: the template's rectangles,
// worked out by hand, in pixels from the client area's corner.
TEST_F(MainWindowTest, ControlsSitWhereTheirDialogUnitsSay) {
    ASSERT_EQ(dialog->BaseUnits().averageWidth, 7);
    ASSERT_EQ(dialog->BaseUnits().height, 14);
    struct Placement {
        int id;
        QRect pixels;
    };
    for (const auto& [id, pixels] : {
             Placement{IDC_DEVICE_PICTURE, {12, 12, 172, 152}},  // 7, 7, 98, 87
             Placement{IDC_ROW_TITLES, {193, 37, 82, 72}},       // 110, 21, 47, 41
             Placement{IDC_COLUMN_TITLES, {193, 12, 334, 32}},   // 110, 7, 191, 18
             Placement{IDC_UPDATE, {336, 114, 88, 28}},          // 192, 65, 50, 16
             Placement{IDC_EXIT, {431, 114, 88, 28}},            // 246, 65, 50, 16
             Placement{IDC_MODEL_LABEL, {250, 140, 121, 16}},    // 143, 80, 69, 9
             Placement{IDC_MODEL_PICTURE, {193, 138, 53, 25}},   // 110, 79, 30, 14
         }) {
        EXPECT_EQ(clientGeometry(id), pixels) << "control " << id;
    }
    // The list's template rectangle 156, 8, 145, 54 is 273, 14, 254, 95 pixels;
    // it keeps its left, width and bottom (108) and starts on the column
    // titles' last row (43).
    EXPECT_EQ(clientGeometry(IDC_PROGRESS_LIST), QRect(QPoint(273, 43), QPoint(526, 108)));
    // 307 x 101 units.
    EXPECT_EQ(dialog->ClientRect().size(), QSize(537, 177));
}

// The template's order; the list and the model label are no tab stops.
TEST_F(MainWindowTest, TabOrderIsTheTemplateOrder) {
    QWidget* widget = control(IDC_DEVICE_PICTURE);
    QStringList order;
    for (int i = 0; i < 6; ++i) {
        order << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty()) {
            widget = widget->nextInFocusChain();
        }
    }
    EXPECT_EQ(order.join(' ').toStdString(), "1000 1008 1009 1005 1006 1010");
}

TEST_F(MainWindowTest, ColumnWidthsAreSharesOfTheListsOuterWidth) {
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    const int outer = list->frameGeometry().width();
    ASSERT_EQ(outer, 254);
    EXPECT_EQ(list->ColumnWidth(0), 45);
    EXPECT_EQ(list->ColumnWidth(1), 68);
    EXPECT_EQ(list->ColumnWidth(2), 134);
    EXPECT_EQ(list->RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->Cell(row, 0)->imageIndex, update::missingFileImage);
        EXPECT_TRUE(list->Cell(row, 2)->isProgress);
        EXPECT_EQ(list->Cell(row, 2)->barColor, update::writeBarColor);
    }
}

// The window hands the list the skin store's border colour.
TEST_F(MainWindowTest, ListTakesItsBorderColourFromTheSkinStore) {
    skin.listBorderColor = 0x3366FF;
    Open(QStringLiteral(RESOURCES_FOLDER));
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    EXPECT_EQ(list->borderColor, ColorRef{0x3366FF});
    EXPECT_EQ(list->grab().toImage().pixel(0, 0), qRgb(0xFF, 0x66, 0x33));
}

TEST_F(MainWindowTest, UpdateStaysDisabledWithoutADevice) {
    EXPECT_FALSE(control(IDC_UPDATE)->isEnabled());
    QTest::qWait(600);
    EXPECT_FALSE(control(IDC_UPDATE)->isEnabled());
    EXPECT_TRUE(control(IDC_EXIT)->isEnabled());
}

// Column 0 of each row, as the list draws it.
QImage RowIcon(CXListCtrl& list, int row) {
    const QRect cell = list.CellRect(row, 0).translated(1, 1);
    return list.grab(cell).toImage();
}

// Without V.ico the later icons move up: an empty slot shows A.ico.
TEST_F(MainWindowTest, MissingEmptySlotIconShiftsTheImageList) {
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    const QImage emptySlot = RowIcon(*list, 0);
    dialog->SetRowImage(0, update::foundFileImage);
    const QImage foundFile = RowIcon(*list, 0);
    ASSERT_NE(emptySlot, foundFile);

    QTemporaryDir resources;
    QDir(resources.path()).mkdir(QStringLiteral("skin"));
    const QDir skin(QStringLiteral(RESOURCES_FOLDER "/skin"));
    for (const QString& name : skin.entryList(QDir::Files)) {
        if (name != QStringLiteral("V.ico")) {
            QFile::copy(skin.filePath(name), resources.path() + QStringLiteral("/skin/") + name);
        }
    }
    Open(resources.path());
    EXPECT_EQ(RowIcon(*control<CXListCtrl>(IDC_PROGRESS_LIST), 0), foundFile);
}

TEST(PictureButtonTest, ShowsThePictureOfItsStateAtTheCornerCutToTheButton) {
    auto solid = [](QColor color) {
        QImage image(30, 30, QImage::Format_RGB32);
        image.fill(color);
        return image;
    };
    CBitmapButton button;
    button.resize(20, 10);
    button.LoadBitmaps(solid(Qt::red), solid(Qt::green), solid(Qt::blue));
    struct Case {
        bool enabled;
        bool down;
        QColor expected;
    };
    for (const auto& [enabled, down, expected] :
         {Case{true, false, Qt::red}, Case{true, true, Qt::green}, Case{false, false, Qt::blue}}) {
        button.setEnabled(enabled);
        button.setDown(down);
        const QImage shown = button.grab().toImage();
        ASSERT_EQ(shown.size(), QSize(20, 10));
        EXPECT_EQ(shown.pixelColor(0, 0), expected);
        EXPECT_EQ(shown.pixelColor(19, 9), expected);
    }
    // A picture smaller than the button is not stretched.
    QImage small(5, 5, QImage::Format_RGB32);
    small.fill(Qt::black);
    button.setEnabled(true);
    button.setDown(false);
    button.LoadBitmaps(small, small, small);
    const QImage shown = button.grab().toImage();
    EXPECT_EQ(shown.pixelColor(4, 4), QColor(Qt::black));
    EXPECT_NE(shown.pixelColor(10, 5), QColor(Qt::black));
}

class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened.push_back(url); }

public:
    std::vector<QUrl> opened;
};

TEST_F(MainWindowTest, DevicePictureOpensTheWebSite) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    control<QAbstractButton>(IDC_DEVICE_PICTURE)->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0].host(), QStringLiteral("example.com"));
}

TEST_F(MainWindowTest, TasksFromOtherThreadsRunOnTheWindowsThread) {
    std::thread::id ranOn;
    std::thread worker(
        [&] { dialog->RunOnWindowThread([&] { ranOn = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_EQ(ranOn, std::thread::id());
    QTest::qWait(50);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The window looks for update files in the current directory.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const QString& path) : before_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~CurrentDirectory() { QDir::setCurrent(before_); }

private:
    QString before_;
};

// A file check held up in the file system (as on a stalled network share;
// here a named pipe that nobody writes) cannot be cut short. Exit still takes
// the window away at once, and waiting for the held thread has a limit; once
// the check returns, the thread ends without a box.
TEST_F(MainWindowTest, ExitWhileTheFileCheckIsHeldInTheFileSystemClosesAtOnce) {
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    QFile firmware(folder.filePath(QStringLiteral("ZORVELANT_K7_FW_1.dfu")));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.close();
    BlockingFifo pipe(folder.filePath(QStringLiteral("stalled")).toStdString());
    {
        CurrentDirectory inFolder(folder.path());
        Open(QStringLiteral(RESOURCES_FOLDER), std::make_unique<HeldFileCheckDevice>(pipe));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return control(IDC_UPDATE)->isEnabled() &&
                       control<QLabel>(IDC_MODEL_LABEL)->text() == QStringLiteral("K7");
            },
            10000));
    }
    control<QAbstractButton>(IDC_UPDATE)->click();
    ASSERT_TRUE(pipe.AwaitHeld());

    QElapsedTimer closing;
    closing.start();
    control<QAbstractButton>(IDC_EXIT)->click();
    EXPECT_LT(closing.elapsed(), 500);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->StopSequencerWithin(200ms));

    pipe.Release();
    EXPECT_TRUE(dialog->StopSequencerWithin(10s));
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    dialog.reset();
}

}  // namespace

#include "main_window_test.moc"
