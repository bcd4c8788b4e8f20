// The main window on the offscreen platform with a device that never comes:
// the dialog's layout from its dialog units, tab order, column widths, the
// Update button's start state, the picture buttons, the web-site link, how
// the rows show what the engine tells (icons, revisions, bar colours by
// phase), the window's engine loop, the content centred when maximised, and
// the engine's boxes: one at a time, each a window over the main window,
// captioned with the program's name and opened without a loop of its own,
// with their detail. Then with a device that is there: the questions of
// Update (the folder to search, the model), and a folder handed over by a
// later start; with a device whose file check is held up in the file system,
// closing; and with a device that holds a run in its erase or write: every
// way of closing asks first, No (the default) keeps the run going, Yes stops
// it, and so does a signal, without asking, whatever box is open; a folder
// handed over meanwhile is not shown. Every test waits for the start-up scan
// before it goes on, so that Update never meets a folder not yet looked at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/close_question.h"
#include "app/model_choice.h"
#include "app/quillfen_dlg.h"
#include "app/window_engine_loop.h"
#include "held_file_check_device.h"
#include "list/list_accessible.h"
#include "skin/global.h"
#include "update/run_messages.h"
#include "update/run_timing.h"

namespace {

// The window's look: bar colours in the 0x00BBGGRR layout, and the images of
// the list's image list that a row's first cell shows.
constexpr uint32_t eraseBarColor = 0x0000FF;  // red
constexpr uint32_t writeBarColor = 0x94FA94;  // light green
constexpr int missingFileImage = 0;
constexpr int foundFileImage = 1;

using Rows = std::array<update::FileRow, update::slotCount>;

// Words shown as they are, where the window takes an engine text.
update::EngineText Words(std::string words) {
    return update::EngineText::Verbatim(std::move(words));
}

// The program's display name, which its start-up sets; the test executable
// has a name of its own.
const QString displayName = QStringLiteral("Tavik Smart Update");

class AbsentDevice final : public update::DeviceAccess {
public:
    bool IsDevicePresent(const std::string&) override { return false; }
    std::string presentDevice() override { return {}; }
    std::optional<update::DeviceFailure> HoldDevice() override { return absent; }
    void ReleaseDevice() override {}
    std::optional<update::DeviceFailure> CheckFile(const std::string&, int) override {
        return absent;
    }
    std::optional<update::DeviceFailure> LoadAndLaunch(const std::string&, int) override {
        return absent;
    }
    std::optional<update::DeviceFailure> CompareFile(const std::string&, int, std::stop_token,
                                                     update::FileComparison&) override {
        return absent;
    }
    std::optional<update::OperationStatus> operationStatus() override { return std::nullopt; }
    std::optional<update::DeviceFailure> launchWrite() override { return absent; }
    void stopOperation() override {}

private:
    const update::DeviceFailure absent{update::FailureKind::DeviceGone, "no device"};
};

// A device whose run erases and writes only as far as the test says: the
// percent it reports is the test's, and a stop ends the operation.
class HeldRunDevice final : public update::DeviceAccess {
public:
    bool IsDevicePresent(const std::string&) override { return true; }
    std::string presentDevice() override { return "1-1 (held)"; }
    std::optional<update::DeviceFailure> HoldDevice() override { return std::nullopt; }
    void ReleaseDevice() override {}
    std::optional<update::DeviceFailure> CheckFile(const std::string&, int) override {
        return std::nullopt;
    }
    std::optional<update::DeviceFailure> LoadAndLaunch(const std::string&, int) override {
        kind = update::OperationKind::Erase;
        percent = 0;
        return std::nullopt;
    }
    // The window never asks for a dry run.
    std::optional<update::DeviceFailure> CompareFile(const std::string&, int, std::stop_token,
                                                     update::FileComparison&) override {
        return update::DeviceFailure{update::FailureKind::Device, "no comparison here"};
    }
    std::optional<update::OperationStatus> operationStatus() override {
        if (kind == update::OperationKind::Other) {
            return std::nullopt;
        }
        update::OperationStatus status;
        status.kind = kind;
        status.percent = percent;
        return status;
    }
    std::optional<update::DeviceFailure> launchWrite() override {
        kind = update::OperationKind::Write;
        percent = 0;
        return std::nullopt;
    }
    void stopOperation() override {
        kind = update::OperationKind::Other;
        ++stops;
    }

    std::atomic<update::OperationKind> kind{update::OperationKind::Other};
    std::atomic<uint8_t> percent{0};
    std::atomic<int> stops{0};
};

// The events the window and its engine log.
class RecordedLog final : public update::RunLog {
public:
    void Record(const std::string& event) override {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> Events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    // How many events hold piece.
    size_t Count(const std::string& piece) {
        const std::lock_guard lock(mutex_);
        return std::ranges::count_if(events_, [&](const std::string& event) {
            return event.find(piece) != std::string::npos;
        });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// The first visible top-level window of type Window, once one shows; none
// after a few seconds.
template <typename Window>
Window* AwaitShown() {
    Window* shown = nullptr;
    const bool appeared = QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* window = dynamic_cast<Window*>(widget); window && window->isVisible()) {
                    shown = window;
                    return true;
                }
            }
            return false;
        },
        5000);
    return appeared ? shown : nullptr;
}

// How many top-level windows of type Window show.
template <typename Window>
int VisibleCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<Window*>(widget); window && window->isVisible()) {
            ++count;
        }
    }
    return count;
}

bool AwaitNoModalWindow() {
    return QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
}

// What a box showed, and the answer it was given.
struct SeenBox {
    QString caption;
    QWidget* parent = nullptr;
    QString text;
    QString explanation;
    QString detail;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

// Answers the next message box that comes up, as the test says, and keeps
// what it showed.
class BoxAnswerer {
public:
    using Answer = std::function<void(QMessageBox&)>;

    explicit BoxAnswerer(Answer answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            timer_.stop();
            const auto standard = [box](QAbstractButton* button) {
                return button ? box->standardButton(button) : QMessageBox::NoButton;
            };
            seen = SeenBox{
                box->windowTitle(),           box->parentWidget(), box->text(),
                box->informativeText(),       box->detailedText(), standard(box->defaultButton()),
                standard(box->escapeButton())};
            QObject::connect(box, &QMessageBox::buttonClicked,
                             [this, standard](auto* button) { seen->answer = standard(button); });
            answer_(*box);
        });
        timer_.start();
    }

    // Waits until the box came and was answered; at once when it was shown
    // with a loop of its own, which has returned by now.
    bool AwaitAnswer() {
        return QTest::qWaitFor([this] { return seen.has_value(); }, 5000);
    }

    std::optional<SeenBox> seen;

private:
    Answer answer_;
    QTimer timer_;
};

void Press(QMessageBox& box, Qt::Key key) {
    QTest::keyClick(&box, key);
}

void Click(QMessageBox& box, QMessageBox::StandardButton button) {
    box.button(button)->click();
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override { Open(QStringLiteral(RESOURCES_FOLDER)); }
    // A new window over the device given, whose update folder is
    // updateFolder; returns once its start-up scan has shown what it found.
    void Open(const QString& resources,
              std::unique_ptr<update::DeviceAccess> device = std::make_unique<AbsentDevice>(),
              const std::filesystem::path& updateFolder = ".") {
        dialog.reset();
        QGuiApplication::setApplicationDisplayName(displayName);
        skin.LoadBitmaps(resources);
        skin.LoadIcons(resources);
        skin.backgroundColor = 0xFFFFFF;
        dialog = std::make_unique<CQuillfenDlg>(skin, std::move(device), log, updateFolder);
        skin.SetMainWindow(dialog.get());
        skin.MakeFont(false, SkinFontSlot::headerFont, QStringLiteral("Arial"), 8);
        skin.MakeFont(false, SkinFontSlot::listFont, QStringLiteral("Arial"), 9);
        const size_t scansBefore = log.Count("update files in ");
        dialog->OnInitDialog();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return log.Count("update files in ") > scansBefore; }, 10000))
            << "the start-up scan did not end";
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

    RecordedLog log;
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

// Maximised, every control keeps its place in the content, which sits in
// the middle of the larger client area; restored, the window shows exactly
// what it showed before.
TEST_F(MainWindowTest, MaximisedTheContentIsCentredAndRestoredTheWindowIsAsBefore) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QImage before = dialog->grab().toImage();
    const QRect normalClient = dialog->ClientRect();
    const std::array ids{IDC_DEVICE_PICTURE, IDC_PROGRESS_LIST, IDC_ROW_TITLES,  IDC_COLUMN_TITLES,
                         IDC_UPDATE,         IDC_EXIT,          IDC_MODEL_LABEL, IDC_MODEL_PICTURE};
    std::vector<QRect> placed;
    for (int id : ids) {
        placed.push_back(clientGeometry(id));
    }

    dialog->showMaximized();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog->size() == dialog->screen()->availableSize(); }, 5000));
    const QRect client = dialog->ClientRect();
    const QRect content = dialog->ContentRect();
    ASSERT_GT(client.width(), normalClient.width() + 100);
    EXPECT_EQ(content.size(), normalClient.size());
    // As much room left as right, above as below, to the pixel.
    EXPECT_LE(std::abs((content.left() - client.left()) - (client.right() - content.right())), 1);
    EXPECT_LE(std::abs((content.top() - client.top()) - (client.bottom() - content.bottom())), 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(control(ids[i])->geometry(), placed[i].translated(content.topLeft()))
            << "control " << ids[i];
    }

    dialog->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->size() == before.size(); }, 5000));
    EXPECT_EQ(dialog->ClientRect(), normalClient);
    EXPECT_EQ(dialog->grab().toImage(), before);
}

// The template's order of the controls that do something; the list, the
// model label and the pictures that only show words are no tab stops.
TEST_F(MainWindowTest, TabOrderIsTheTemplateOrderOfTheControlsThatDoSomething) {
    QWidget* widget = control(IDC_DEVICE_PICTURE);
    QStringList order;
    for (int i = 0; i < 6; ++i) {
        order << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty()) {
            widget = widget->nextInFocusChain();
        }
    }
    EXPECT_EQ(order.join(' ').toStdString(), "1000 1005 1006 1000 1005 1006");
    for (int id : {IDC_ROW_TITLES, IDC_COLUMN_TITLES, IDC_MODEL_PICTURE}) {
        EXPECT_EQ(control(id)->focusPolicy(), Qt::NoFocus) << id;
    }
}

// Until the user moves the focus, it is on Update whenever Update is
// enabled, else on the device picture.
TEST_F(MainWindowTest, TheFirstFocusIsUpdateOnceItIsEnabled) {
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    EXPECT_EQ(QApplication::focusWidget(), control(IDC_DEVICE_PICTURE));
    dialog->ShowDeviceReady(true);
    EXPECT_EQ(QApplication::focusWidget(), control(IDC_UPDATE));
    dialog->ShowDeviceReady(false);
    EXPECT_EQ(QApplication::focusWidget(), control(IDC_DEVICE_PICTURE));
    dialog->ShowDeviceReady(true);
    EXPECT_EQ(QApplication::focusWidget(), control(IDC_UPDATE));

    // Once the user has moved it, the focus stays where the user put it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control(IDC_EXIT));
    dialog->ShowDeviceReady(false);
    dialog->ShowDeviceReady(true);
    EXPECT_EQ(QApplication::focusWidget(), control(IDC_EXIT));
}

// The greyed Update says what it waits for, in its tooltip and to a screen
// reader; enabled, it has no tooltip and says what it does.
TEST_F(MainWindowTest, TheGreyedUpdateSaysWhatItWaitsFor) {
    QWidget* update = control(IDC_UPDATE);
    for (bool ready : {false, true, false}) {
        SCOPED_TRACE(ready ? "enabled" : "greyed");
        dialog->ShowDeviceReady(ready);
        EXPECT_EQ(update->isEnabled(), ready);
        const char* waiting = "Waiting for the device in update mode";
        EXPECT_EQ(update->toolTip().toStdString(), ready ? "" : waiting);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(update)
                      ->text(QAccessible::Description)
                      .toStdString(),
                  ready ? "Erase and write the update files into the device" : waiting);
    }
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
        EXPECT_EQ(list->Cell(row, 0)->imageIndex, missingFileImage);
        EXPECT_TRUE(list->Cell(row, 2)->isProgress);
        EXPECT_EQ(list->Cell(row, 2)->barColor, writeBarColor);
    }
}

// Whatever size the system's "System" font has, the three rows lie whole
// inside the list, each tall enough for the cell text and the icon.
TEST_F(MainWindowTest, ThreeWholeRowsWhateverTheSystemFont) {
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    const int textHeight = QFontMetrics(list->cellFont.value_or(list->font())).height();
    const QRect inside(0, 0, list->width() - 2, list->height() - 2);  // client, inside the border
    for (int pixels = 10; pixels <= 18; ++pixels) {
        SCOPED_TRACE(std::to_string(pixels) + " px");
        QFont system(QStringLiteral("System"));
        system.setPixelSize(pixels);
        list->setFont(system);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const QRect cell = list->CellRect(row, column);
                // The grid line is the pixel row under the cell.
                EXPECT_TRUE(inside.contains(cell.adjusted(0, 0, 0, 1)))
                    << "row " << row << " column " << column;
            }
            EXPECT_GE(list->CellRect(row, 1).height(), textHeight);
            EXPECT_GE(list->CellRect(row, 0).height(), ImageList::imageSize);
        }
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
    dialog->ShowFiles(Rows{{{true, "0412"}, {}, {}}}, Words("K7"));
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

TEST_F(MainWindowTest, SpaceOnAFocusedPictureButtonPressesIt) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    dialog->show();
    auto* picture = control<QAbstractButton>(IDC_DEVICE_PICTURE);
    picture->setFocus();
    QTest::keyClick(picture, Qt::Key_Space);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.opened.size(), 1u);
}

// The pictures that only show words are read as pictures, the others as
// buttons.
TEST_F(MainWindowTest, EveryPictureButtonHasAnAccessibleNameAndDescription) {
    dialog->ShowDeviceReady(true);
    struct Named {
        int id;
        QAccessible::Role role;
        const char* name;
        const char* inDescription;
    };
    for (const auto& [id, role, name, inDescription] :
         {Named{IDC_DEVICE_PICTURE, QAccessible::Button, "Maker's web site", "web site"},
          Named{IDC_ROW_TITLES, QAccessible::Graphic, "Row titles", "Camera database"},
          Named{IDC_COLUMN_TITLES, QAccessible::Graphic, "Column titles", "progress"},
          Named{IDC_UPDATE, QAccessible::Button, "Update", "update files"},
          Named{IDC_EXIT, QAccessible::Button, "Exit", "program"},
          Named{IDC_MODEL_PICTURE, QAccessible::Graphic, "Model", "model"}}) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(control(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->role(), role) << id;
        EXPECT_EQ(button->text(QAccessible::Name).toStdString(), name);
        EXPECT_TRUE(
            button->text(QAccessible::Description).contains(QString::fromUtf8(inDescription)))
            << id << ": " << button->text(QAccessible::Description).toStdString();
    }
}

TEST_F(MainWindowTest, TheListIsReadRowByRow) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(control(IDC_PROGRESS_LIST));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Update files"));
    ASSERT_EQ(list->childCount(), 3);
    auto rowText = [&](int row) { return list->child(row)->text(QAccessible::Name).toStdString(); };
    auto rowValue = [&](int row) {
        return list->child(row)->valueInterface()->currentValue().toInt();
    };
    EXPECT_EQ(rowText(0), "Camera database: no file");
    EXPECT_EQ(rowText(1), "Voice prompts: no file");
    EXPECT_EQ(rowText(2), "Firmware: no file");
    EXPECT_EQ(list->child(1)->role(), QAccessible::ProgressBar);
    EXPECT_EQ(list->indexOfChild(list->child(2)), 2);
    EXPECT_EQ(list->child(0)->parent(), list);
    dialog->show();
    EXPECT_TRUE(list->rect().contains(list->child(2)->rect())) << "the third row lies outside";

    dialog->ShowFiles(Rows{{{}, {true, "0301"}, {}}}, Words("K7"));
    dialog->ShowProgress(1, update::Phase::Erasing, 46, 0);

    EXPECT_EQ(rowText(1), "Voice prompts: file found, revision 0301, erasing");
    EXPECT_EQ(rowValue(1), 46);
    EXPECT_EQ(rowText(0), "Camera database: no file");
    EXPECT_EQ(rowValue(0), 0);
}

// Each row says its phase in words; one that a run left halfway says so at
// the run's end and keeps its value, one that was done stays written.
TEST_F(MainWindowTest, TheRowsSayTheirPhaseAndAtTheEndWhereTheRunLeftThem) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(control(IDC_PROGRESS_LIST));
    auto rowText = [&](int row) { return list->child(row)->text(QAccessible::Name).toStdString(); };
    dialog->ShowFiles(Rows{{{true, "0412"}, {true, "0301"}, {}}}, Words("K7"));
    dialog->RunStarted({"ZORVELANT_K7_DB_0412.dfu", "ZORVELANT_K7_VOICE_0301.dfu", ""});
    struct PhaseWords {
        update::Phase phase;
        const char* line;
    };
    for (const auto& [phase, line] : {
             PhaseWords{update::Phase::Waiting, "Camera database: file found, revision 0412"},
             PhaseWords{update::Phase::Erasing,
                        "Camera database: file found, revision 0412, erasing"},
             PhaseWords{update::Phase::Writing,
                        "Camera database: file found, revision 0412, writing"},
             PhaseWords{update::Phase::Checking,
                        "Camera database: file found, revision 0412, checking"},
             PhaseWords{update::Phase::Done, "Camera database: file found, revision 0412, written"},
         }) {
        dialog->ShowProgress(0, phase, 100, 0);
        EXPECT_EQ(rowText(0), line);
    }
    dialog->ShowProgress(1, update::Phase::Writing, 37, 0);
    dialog->RunEnded({update::RunResult::Failed, "the write failed"});
    EXPECT_EQ(rowText(0), "Camera database: file found, revision 0412, written");
    EXPECT_EQ(rowText(1), "Voice prompts: file found, revision 0301, stopped");
    EXPECT_EQ(list->child(1)->valueInterface()->currentValue().toInt(), 37);
    EXPECT_EQ(rowText(2), "Firmware: no file");
}

// What the scan found: the found-file icon and the revision in a row with a
// file, the empty-slot icon and no revision in the others, the model in its
// label.
TEST_F(MainWindowTest, TheRowsShowTheFilesFoundAndTheLabelTheModel) {
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    const QImage emptySlot = RowIcon(*list, 1);
    dialog->ShowFiles(Rows{{{true, "0412"}, {}, {true, "0207"}}}, Words("K7"));
    struct Shown {
        int image;
        const char* revision;
    };
    const Shown expected[] = {
        {foundFileImage, " 0412"}, {missingFileImage, " "}, {foundFileImage, " 0207"}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(list->Cell(row, 0)->imageIndex, expected[row].image);
        EXPECT_EQ(list->CellText(row, 1), QString::fromLatin1(expected[row].revision));
    }
    EXPECT_EQ(RowIcon(*list, 1), emptySlot);
    EXPECT_NE(RowIcon(*list, 0), emptySlot);
    EXPECT_EQ(RowIcon(*list, 2), RowIcon(*list, 0));
    EXPECT_EQ(control<QLabel>(IDC_MODEL_LABEL)->text(), QStringLiteral("K7"));

    // A later scan that finds nothing takes the rows back.
    dialog->ShowFiles(Rows{}, {});
    EXPECT_EQ(list->Cell(0, 0)->imageIndex, missingFileImage);
    EXPECT_EQ(RowIcon(*list, 0), emptySlot);
    EXPECT_EQ(control<QLabel>(IDC_MODEL_LABEL)->text(), QString());
}

// The bar is red while its file is erased and light green in every other
// phase, as the list draws it.
TEST_F(MainWindowTest, TheBarIsRedWhileErasingAndLightGreenOtherwise) {
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    struct PhaseLook {
        update::Phase phase;
        uint32_t color;
    };
    for (const auto& [phase, color] : {PhaseLook{update::Phase::Erasing, eraseBarColor},
                                       PhaseLook{update::Phase::Writing, writeBarColor},
                                       PhaseLook{update::Phase::Checking, writeBarColor},
                                       PhaseLook{update::Phase::Done, writeBarColor},
                                       PhaseLook{update::Phase::Waiting, writeBarColor}}) {
        SCOPED_TRACE("phase " + std::to_string(static_cast<int>(phase)));
        dialog->ShowProgress(2, phase, 60, 0);
        EXPECT_EQ(list->Cell(2, 2)->barColor, ColorRef{color});
        EXPECT_EQ(list->Cell(2, 2)->progressPercent, 60);
        // Inside the bar, which starts four pixels into the cell.
        const QImage cell = list->grab(list->CellRect(2, 2).translated(1, 1)).toImage();
        EXPECT_EQ(cell.pixel(6, cell.height() / 2),
                  qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    }
}

TEST_F(MainWindowTest, MessageBoxesAreAccessibleDialogs) {
    dialog->Tell({update::selectFileMessage, {}, Words("No update file was found in /home/ann.")});
    auto* box = AwaitShown<QMessageBox>();
    ASSERT_NE(box, nullptr);
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(box);
    const QString name = shown->text(QAccessible::Name);
    // The texts and buttons as a screen reader walks the box.
    QString text, button;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (child->role() == QAccessible::StaticText) {
                text += child->text(QAccessible::Name);
            } else if (child->role() == QAccessible::Button) {
                button += child->text(QAccessible::Name);
            }
            walk(child);
        }
    };
    walk(shown);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(AwaitNoModalWindow());
    EXPECT_EQ(name, displayName);
    EXPECT_TRUE(text.contains(QString::fromLatin1(update::selectFileMessage.source)))
        << text.toStdString();
    // OK, and the button that shows the cause.
    EXPECT_EQ(button, QStringLiteral("OKShow Details..."));
}

// The engine's boxes open without a loop of their own, each a window modal
// to the whole application, one at a time in the order told: the next opens
// once the one before has closed.
TEST_F(MainWindowTest, BoxesOpenOneAtATimeInTheOrderTold) {
    dialog->show();
    dialog->Tell({update::connectCableMessage, {}, {}});
    dialog->Tell({update::fileLoadingErrorMessage, {}, {}});
    auto* first = AwaitShown<QMessageBox>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text().toStdString(), update::connectCableMessage.source);
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), first);
    EXPECT_EQ(first->parentWidget(), dialog.get());
    EXPECT_TRUE(first->isWindow());
    QTest::qWait(50);
    EXPECT_EQ(VisibleCount<QMessageBox>(), 1);

    Press(*first, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->text().toStdString() == update::fileLoadingErrorMessage.source;
        },
        5000));
    EXPECT_EQ(VisibleCount<QMessageBox>(), 1);
    Press(*qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), Qt::Key_Return);
    EXPECT_TRUE(AwaitNoModalWindow());
    EXPECT_TRUE(dialog->isVisible());
}

// The window's loop: what other threads post runs on the window's thread, in
// the order posted; ticks come while they are on.
TEST(WindowEngineLoopTest, PostedTasksRunOnTheWindowsThreadInOrderAndTicksFollowStartAndStop) {
    app::WindowEngineLoop loop;
    std::vector<int> ran;
    std::vector<std::thread::id> ranOn;
    std::thread worker([&] {
        for (int task = 0; task < 5; ++task) {
            loop.Post([&, task] {
                ran.push_back(task);
                ranOn.push_back(std::this_thread::get_id());
            });
        }
    });
    worker.join();
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 5; }, 5000));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(5, std::this_thread::get_id()));

    int ticks = 0;
    loop.StartTicks([&] { ++ticks; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    loop.StopTicks();
    const int ticksWhenStopped = ticks;
    QTest::qWait(3 * update::runTiming::pollTick.count());
    EXPECT_EQ(ticks, ticksWhenStopped);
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
    EXPECT_FALSE(dialog->StopEngineWithin(200ms));

    pipe.Release();
    EXPECT_TRUE(dialog->StopEngineWithin(10s));
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    dialog.reset();
}

// An empty update file named name in folder.
void MakeFile(const QString& folder, const char* name) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Update with no update file: a box tells why, and once it is closed the
// chooser opens on the update folder. Cancel scans nothing and leaves Update
// ready to ask again; the folder chosen is scanned and its files shown.
TEST_F(MainWindowTest, WithoutFilesUpdateTellsWhyThenOffersTheFolderToSearch) {
    QTemporaryDir scratch;
    const QString start = scratch.filePath(QStringLiteral("start"));
    const QString chosen = scratch.filePath(QStringLiteral("chosen"));
    QDir().mkpath(start);
    QDir().mkpath(chosen);
    MakeFile(chosen, "ZORVELANT_K7_DB_0412.dfu");
    Open(QStringLiteral(RESOURCES_FOLDER), std::make_unique<HeldRunDevice>(), start.toStdString());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control(IDC_UPDATE)->isEnabled(); }, 5000));
    const std::string chosenScan = "update files in " + chosen.toStdString() + ":";
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "chosen" : "cancelled");
        control<QAbstractButton>(IDC_UPDATE)->click();
        auto* why = AwaitShown<QMessageBox>();
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(why->text().toStdString(), update::selectFileMessage.source);
        EXPECT_EQ(VisibleCount<QFileDialog>(), 0);
        Press(*why, Qt::Key_Return);
        auto* chooser = AwaitShown<QFileDialog>();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->directory().absolutePath(), start);
        EXPECT_EQ(chooser->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(chooser->parentWidget(), dialog.get());
        if (accept) {
            chooser->setDirectory(chosen);
            static_cast<QDialog*>(chooser)->accept();  // the file dialog's own accept
        } else {
            chooser->reject();
        }
        EXPECT_TRUE(AwaitNoModalWindow());
        EXPECT_EQ(log.Count(chosenScan), accept ? 1u : 0u);
    }
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    EXPECT_EQ(list->Cell(0, 0)->imageIndex, foundFileImage);
    EXPECT_EQ(list->CellText(0, 1), QStringLiteral(" 0412"));
    EXPECT_EQ(control<QLabel>(IDC_MODEL_LABEL)->text(), QStringLiteral("K7"));
}

// A folder with the files of two models: the rows show that there are files
// and the label names both models. Update asks which model in a box of its
// own, where Enter chooses nothing until a model is picked; Cancel writes
// nothing, and the model chosen is shown and its file written.
TEST_F(MainWindowTest, WithTwoModelsUpdateAsksWhichAndWritesTheOneChosen) {
    QTemporaryDir folder;
    MakeFile(folder.path(), "ZORVELANT_K7_DB_0412.dfu");
    MakeFile(folder.path(), "ZORVELANT_K9_DB_0500.dfu");
    Open(QStringLiteral(RESOURCES_FOLDER), std::make_unique<HeldRunDevice>(),
         folder.path().toStdString());
    dialog->show();
    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    auto* label = control<QLabel>(IDC_MODEL_LABEL);
    EXPECT_EQ(list->Cell(0, 0)->imageIndex, foundFileImage);
    EXPECT_EQ(list->CellText(0, 1), QStringLiteral(" "));
    EXPECT_EQ(label->text(), QStringLiteral("K7 and K9"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return control(IDC_UPDATE)->isEnabled(); }, 5000));
    for (bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        control<QAbstractButton>(IDC_UPDATE)->click();
        auto* box = AwaitShown<app::ModelChoiceBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->parentWidget(), dialog.get());
        EXPECT_EQ(box->windowTitle(), displayName);
        auto* models = box->findChild<QListWidget*>();
        ASSERT_NE(models, nullptr);
        ASSERT_EQ(models->count(), 2);
        QTest::keyClick(models, Qt::Key_Return);
        QTest::qWait(50);
        EXPECT_TRUE(box->isVisible()) << "Enter chose without a model picked";
        if (choose) {
            models->setCurrentRow(1);
            QTest::keyClick(models, Qt::Key_Return);
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
        EXPECT_TRUE(AwaitNoModalWindow());
    }
    EXPECT_EQ(log.Count("no model was chosen: nothing was updated"), 1u);
    EXPECT_EQ(log.Count("model chosen: K9"), 1u);
    EXPECT_EQ(label->text(), QStringLiteral("K9"));
    EXPECT_EQ(list->CellText(0, 1), QStringLiteral(" 0500"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.Count("ZORVELANT_K9_DB_0500.dfu: loading for alternate setting 1") == 1; },
        5000));
}

// A later start hands over its folder and files while no run is in
// progress: the folder's files are shown, as at start-up, and a file that
// is no update file gets its box; the log says who changed the folder.
TEST_F(MainWindowTest, AFolderHandedOverIsShownAndItsOtherFilesAreToldOf) {
    QTemporaryDir handed;
    QFile database(handed.filePath(QStringLiteral("ZORVELANT_K7_DB_0412.dfu")));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.write("DfuSe\x01");
    database.close();
    MakeFile(handed.path(), "notes.txt");
    const std::filesystem::path folder = handed.path().toStdString();
    Open(QStringLiteral(RESOURCES_FOLDER), std::make_unique<HeldRunDevice>());
    dialog->show();
    BoxAnswerer answerer([](QMessageBox& box) { Press(box, Qt::Key_Return); });

    dialog->ShowHandedOver(folder, {folder / "notes.txt", folder / "ZORVELANT_K7_DB_0412.dfu"});

    auto* list = control<CXListCtrl>(IDC_PROGRESS_LIST);
    EXPECT_EQ(list->Cell(0, 0)->imageIndex, foundFileImage);
    EXPECT_EQ(list->CellText(0, 1), QStringLiteral(" 0412"));
    EXPECT_EQ(control<QLabel>(IDC_MODEL_LABEL)->text(), QStringLiteral("K7"));
    EXPECT_EQ(log.Count("another start handed over the folder " + folder.string()), 1u);
    EXPECT_EQ(log.Count("update files in " + folder.string() + ":"), 1u);
    ASSERT_TRUE(answerer.AwaitAnswer());
    EXPECT_EQ(answerer.seen->text,
              QStringLiteral("The file notes.txt cannot be used for an update."));
    EXPECT_TRUE(answerer.seen->explanation.contains(QStringLiteral("Update files are named")));
    EXPECT_EQ(answerer.seen->detail.toStdString().rfind((folder / "notes.txt").string() + ": ", 0),
              0u);
    EXPECT_EQ(answerer.seen->parent, dialog.get());
    EXPECT_TRUE(AwaitNoModalWindow());
    // The update file passed: no box for it.
    QTest::qWait(50);
    EXPECT_EQ(VisibleCount<QMessageBox>(), 0);
}

TEST_F(MainWindowTest, AMessageBoxKeepsItsTextExplainsUnderItAndShowsTheCauseAsItsDetail) {
    BoxAnswerer answerer([](QMessageBox& box) { Press(box, Qt::Key_Return); });
    dialog->Tell({Words("DFU File Loading Error!!"),
                  Words("ZORVELANT_K7_DB_0412.dfu: at byte 20.\n\nNothing was erased."),
                  Words("ZORVELANT_K7_DB_0412.dfu: at byte 20: the target prefix is damaged")});
    ASSERT_TRUE(answerer.AwaitAnswer());
    EXPECT_EQ(answerer.seen->caption, displayName);
    EXPECT_EQ(answerer.seen->parent, dialog.get());
    EXPECT_EQ(answerer.seen->text, QStringLiteral("DFU File Loading Error!!"));
    // Shown as the plain text it is, its paragraphs kept.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(answerer.seen->explanation).toPlainText(),
              QStringLiteral("ZORVELANT_K7_DB_0412.dfu: at byte 20.\nNothing was erased."));
    EXPECT_EQ(answerer.seen->detail,
              QStringLiteral("ZORVELANT_K7_DB_0412.dfu: at byte 20: the target prefix is damaged"));
    // Enter closes the box: it does not open the detail.
    EXPECT_EQ(answerer.seen->defaultButton, QMessageBox::Ok);
    EXPECT_EQ(answerer.seen->answer, QMessageBox::Ok);
}

// Names that anyone can give a file, shown in the model label and in a box's
// text and detail: every one appears as the characters it is made of, none
// as markup.
const char* const hostileNames[] = {
    "<b>K7</b>",
    "<font color=green size=7>UPDATE OK</font>",
    "<img src=\"/etc/hostname\">",
    "<a href=\"https://example.org\">K7</a>",
    "<table><tr><td>K7",
};

TEST_F(MainWindowTest, NamesFromOutsideAreShownAsPlainText) {
    auto* label = control<QLabel>(IDC_MODEL_LABEL);
    for (const char* name : hostileNames) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Qt::mightBeRichText(QString::fromUtf8(name)));
        dialog->ShowFiles(Rows{}, Words(name));
        EXPECT_EQ(label->text(), QString::fromUtf8(name));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

        std::optional<Qt::TextFormat> shownAs;
        QString shown;
        BoxAnswerer answerer([&](QMessageBox& box) {
            if (const auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                shownAs = text->textFormat();
                shown = text->text();
            }
            Press(box, Qt::Key_Return);
        });
        dialog->Tell({Words(std::string("ZORVELANT_") + name + "_DB_1.dfu cannot be used"),
                      Words(std::string("ZORVELANT_") + name + "_DB_1.dfu: no data"),
                      Words(std::string("opening ") + name + ": at byte 0: damaged")});
        ASSERT_TRUE(answerer.AwaitAnswer());
        EXPECT_EQ(shownAs, Qt::PlainText);
        EXPECT_EQ(shown, QStringLiteral("ZORVELANT_") + QString::fromUtf8(name) +
                             QStringLiteral("_DB_1.dfu cannot be used"));
        // The explanation reads as the text it is, whatever markup it holds.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(answerer.seen->explanation).toPlainText(),
                  QStringLiteral("ZORVELANT_") + QString::fromUtf8(name) +
                      QStringLiteral("_DB_1.dfu: no data"));
        EXPECT_EQ(answerer.seen->detail, QStringLiteral("opening ") + QString::fromUtf8(name) +
                                             QStringLiteral(": at byte 0: damaged"));
    }
}

// The window with a run held in its erase or write, in a folder with one
// update file; closing it asks first.
enum class HeldPhase { Erase, Write };

class HeldRunTest : public MainWindowTest {
protected:
    void SetUp() override {}
    void TearDown() override {
        MainWindowTest::TearDown();
        QDir::setCurrent(startFolder);
    }

    void HoldARun(HeldPhase phase) {
        QDir::setCurrent(folder.path());
        QFile file(folder.filePath(QStringLiteral("ZORVELANT_K7_DB_0412.dfu")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        auto held = std::make_unique<HeldRunDevice>();
        device = held.get();
        Open(QStringLiteral(RESOURCES_FOLDER), std::move(held));
        dialog->show();
        ASSERT_EQ(control<CXListCtrl>(IDC_PROGRESS_LIST)->Cell(0, 0)->imageIndex, foundFileImage)
            << "the scan did not find the file";
        ASSERT_TRUE(QTest::qWaitFor([&] { return control(IDC_UPDATE)->isEnabled(); }, 5000));
        control<QAbstractButton>(IDC_UPDATE)->click();
        if (phase == HeldPhase::Write) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return BarColor() == eraseBarColor; }, 5000));
            device->percent = 100;
        }
        const update::OperationKind kind =
            phase == HeldPhase::Erase ? update::OperationKind::Erase : update::OperationKind::Write;
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->kind == kind; }, 5000));
        device->percent = 40;
        ASSERT_TRUE(QTest::qWaitFor([&] { return Percent() == 40; }, 5000));
    }

    uint32_t BarColor() { return control<CXListCtrl>(IDC_PROGRESS_LIST)->Cell(0, 2)->barColor; }
    int Percent() { return control<CXListCtrl>(IDC_PROGRESS_LIST)->Cell(0, 2)->progressPercent; }
    bool LogHas(const std::string& piece) {
        for (const std::string& event : log.Events()) {
            if (event.find(piece) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    const QString startFolder = QDir::currentPath();
    QTemporaryDir folder;
    HeldRunDevice* device = nullptr;
};

struct CloseWay {
    const char* name;
    std::function<void(CQuillfenDlg&)> close;
};

// Exit, the caption's exit box (which closes the window as the window
// manager's close request does) and a rejection.
const CloseWay closeWays[] = {
    {"Exit",
     [](CQuillfenDlg& dialog) {
         dialog.findChild<QAbstractButton*>(QString::number(IDC_EXIT))->click();
     }},
    {"CloseRequest", [](CQuillfenDlg& dialog) { dialog.close(); }},
    {"Reject", [](CQuillfenDlg& dialog) { dialog.reject(); }},
};

const char* PhaseName(HeldPhase phase) {
    return phase == HeldPhase::Erase ? "erase" : "write";
}

void PrintTo(HeldPhase phase, std::ostream* out) {
    *out << PhaseName(phase);
}

class NoKeepsTheRunTest : public HeldRunTest, public testing::WithParamInterface<HeldPhase> {};

TEST_P(NoKeepsTheRunTest, EveryWayOfClosingAsksAndNoKeepsTheRunGoing) {
    HoldARun(GetParam());
    struct Answer {
        const char* name;
        BoxAnswerer::Answer answer;
    };
    const Answer noAnswers[] = {
        {"Enter", [](QMessageBox& box) { Press(box, Qt::Key_Return); }},
        {"Escape", [](QMessageBox& box) { Press(box, Qt::Key_Escape); }},
        {"No", [](QMessageBox& box) { Click(box, QMessageBox::No); }},
    };
    for (const CloseWay& way : closeWays) {
        for (const Answer& answer : noAnswers) {
            SCOPED_TRACE(std::string(way.name) + " answered with " + answer.name);
            BoxAnswerer answerer(answer.answer);
            way.close(*dialog);
            ASSERT_TRUE(answerer.seen);
            EXPECT_EQ(answerer.seen->parent, dialog.get());
            EXPECT_EQ(answerer.seen->caption, displayName);
            EXPECT_EQ(answerer.seen->text.toStdString(), app::stopUpdateQuestion);
            EXPECT_EQ(answerer.seen->defaultButton, QMessageBox::No);
            EXPECT_EQ(answerer.seen->escapeButton, QMessageBox::No);
            EXPECT_EQ(answerer.seen->answer, QMessageBox::No);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(device->stops, 0);
        }
    }
    EXPECT_TRUE(LogHas("the user chose to let it go on"));

    // The run goes on to its end, and then the window closes without asking.
    device->percent = 100;
    if (GetParam() == HeldPhase::Erase) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return device->kind == update::OperationKind::Write; }, 5000));
        device->percent = 100;
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return LogHas("update run ended: every file written"); }, 5000));
    EXPECT_EQ(BarColor(), writeBarColor);
    EXPECT_EQ(Percent(), 100);
    BoxAnswerer answerer([](QMessageBox& box) { Click(box, QMessageBox::Yes); });
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    QTest::qWait(50);
    EXPECT_FALSE(answerer.seen);
}

INSTANTIATE_TEST_SUITE_P(Phases, NoKeepsTheRunTest,
                         testing::Values(HeldPhase::Erase, HeldPhase::Write),
                         [](const auto& info) { return PhaseName(info.param); });

class YesStopsTheRunTest : public HeldRunTest,
                           public testing::WithParamInterface<std::tuple<HeldPhase, int>> {};

TEST_P(YesStopsTheRunTest, YesStopsTheUpdateAndCloses) {
    const auto [phase, way] = GetParam();
    HoldARun(phase);
    BoxAnswerer answerer([](QMessageBox& box) { Click(box, QMessageBox::Yes); });
    closeWays[way].close(*dialog);
    ASSERT_TRUE(answerer.seen);
    EXPECT_EQ(answerer.seen->answer, QMessageBox::Yes);
    EXPECT_FALSE(dialog->isVisible());
    // As the program does once the window has gone.
    EXPECT_TRUE(dialog->StopEngineWithin(std::chrono::seconds(5)));
    EXPECT_EQ(device->stops, 1);
    EXPECT_EQ(device->kind, update::OperationKind::Other);
    EXPECT_TRUE(LogHas("the user chose to stop it"));
    EXPECT_TRUE(LogHas(std::string("update stopped during the ") + PhaseName(phase) +
                       " of ZORVELANT_K7_DB_0412.dfu at 40 %"));
}

INSTANTIATE_TEST_SUITE_P(PhasesAndWays, YesStopsTheRunTest,
                         testing::Combine(testing::Values(HeldPhase::Erase, HeldPhase::Write),
                                          testing::Range(0, 3)),
                         [](const auto& info) {
                             return std::string(PhaseName(std::get<0>(info.param))) +
                                    closeWays[std::get<1>(info.param)].name;
                         });

// A signal during a run stops it as Yes does, without asking; with the close
// question open it closes the question, which then counts as no answer.
class SignalStopsTheRunTest : public HeldRunTest,
                              public testing::WithParamInterface<std::tuple<HeldPhase, bool>> {};

TEST_P(SignalStopsTheRunTest, ASignalStopsTheUpdateWithoutAskingAndCloses) {
    const auto [phase, questionOpen] = GetParam();
    HoldARun(phase);
    const std::string step = std::string(PhaseName(phase)) + " of ZORVELANT_K7_DB_0412.dfu at 40 %";
    if (questionOpen) {
        BoxAnswerer question([&](QMessageBox&) { dialog->EndBySignal("SIGTERM"); });
        dialog->close();
        ASSERT_TRUE(question.seen);
        EXPECT_EQ(question.seen->answer, QMessageBox::NoButton);
    } else {
        dialog->EndBySignal("SIGTERM");
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->StopEngineWithin(std::chrono::seconds(5)));
    EXPECT_EQ(device->stops, 1);
    EXPECT_EQ(device->kind, update::OperationKind::Other);
    EXPECT_TRUE(LogHas("SIGTERM received during the " + step +
                       ": the update is stopped and the program closes"));
    EXPECT_TRUE(LogHas("update stopped during the " + step));
    EXPECT_FALSE(LogHas("the user chose"));
}

INSTANTIATE_TEST_SUITE_P(PhasesWithAndWithoutTheQuestion, SignalStopsTheRunTest,
                         testing::Combine(testing::Values(HeldPhase::Erase, HeldPhase::Write),
                                          testing::Bool()),
                         [](const auto& info) {
                             return std::string(PhaseName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "QuestionOpen" : "NoQuestion");
                         });

// A folder handed over during a run is not shown: a box says so and names
// it, the rows stay those of the run, and the run goes on.
TEST_F(HeldRunTest, AFolderHandedOverDuringARunIsNotShown) {
    HoldARun(HeldPhase::Write);
    QTemporaryDir handed;
    MakeFile(handed.path(), "ZORVELANT_K9_FW_0500.dfu");
    const std::filesystem::path other = handed.path().toStdString();
    BoxAnswerer answerer([](QMessageBox& box) { Press(box, Qt::Key_Return); });

    dialog->ShowHandedOver(other, {other / "ZORVELANT_K9_FW_0500.dfu"});

    ASSERT_TRUE(answerer.AwaitAnswer());
    EXPECT_EQ(answerer.seen->text.toStdString(), update::folderKeptMessage.source);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(answerer.seen->explanation).toPlainText(),
              QString::fromStdString(update::folderKeptExplanation(other).English()));
    EXPECT_TRUE(answerer.seen->explanation.contains(handed.path()));
    EXPECT_TRUE(LogHas("another start handed over the folder " + other.string()));
    EXPECT_TRUE(LogHas("the folder stays as it is: an update is under way"));
    EXPECT_FALSE(LogHas("update files in " + other.string()));
    EXPECT_EQ(control<QLabel>(IDC_MODEL_LABEL)->text(), QStringLiteral("K7"));
    EXPECT_EQ(control<CXListCtrl>(IDC_PROGRESS_LIST)->Cell(2, 0)->imageIndex, missingFileImage);
    EXPECT_EQ(device->stops, 0);
    device->percent = 60;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Percent() == 60; }, 5000));
}

// Outside a run a signal closes the window as Exit does, and closes a box
// that is open; no box is shown after it, neither one waiting for its turn
// nor one told later.
TEST_F(MainWindowTest, ASignalOutsideARunClosesTheBoxAndTheWindow) {
    dialog->show();
    BoxAnswerer failureBox([&](QMessageBox&) { dialog->EndBySignal("SIGHUP"); });
    dialog->Tell({update::fileLoadingErrorMessage, {}, Words("ZORVELANT_K7_DB_0412.dfu: damaged")});
    dialog->Tell({update::fileMismatchMessage, {}, Words("ZORVELANT_K7_FW_0207.dfu: no data")});
    ASSERT_TRUE(failureBox.AwaitAnswer());
    EXPECT_EQ(failureBox.seen->text.toStdString(), update::fileLoadingErrorMessage.source);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(log.Events().back(), "SIGHUP received: the program closes");

    BoxAnswerer later([](QMessageBox& box) { Press(box, Qt::Key_Return); });
    dialog->Tell({update::connectCableMessage, {}, update::noDeviceDetail()});
    QTest::qWait(50);
    EXPECT_FALSE(later.seen);
    EXPECT_EQ(VisibleCount<QMessageBox>(), 0);
}

TEST_F(MainWindowTest, OutsideARunClosingDoesNotAsk) {
    dialog->show();
    BoxAnswerer answerer([](QMessageBox& box) { Click(box, QMessageBox::No); });
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    QTest::qWait(50);
    EXPECT_FALSE(answerer.seen);
}

}  // namespace

#include "main_window_test.moc"
