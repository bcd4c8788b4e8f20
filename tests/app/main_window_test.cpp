// The main window on the offscreen platform with a device that never comes:
// the dialog's layout from its dialog units, tab order, column widths, the
// Update button's start state, the picture buttons, the web-site link, the
// hand-over of tasks to the window's thread and the message boxes' detail.
// Then with a device whose file check is held up in the file system, closing;
// and with a device that holds a run in its erase or write: every way of
// closing asks first, No (the default) keeps the run going, Yes stops it,
// and so does a signal, without asking, whatever box is open.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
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
#include "app/quillfen_dlg.h"
#include "held_file_check_device.h"
#include "list/list_accessible.h"
#include "skin/global.h"

namespace {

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
    std::optional<update::OperationStatus> operationStatus() override { return std::nullopt; }
    std::optional<update::DeviceFailure> launchWrite() override { return absent; }
    void stopOperation() override {}

private:
    const update::DeviceFailure absent{update::FailureKind::DeviceGone, "no device"};
};

// The events the window and its sequencer log.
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

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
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
        dialog = std::make_unique<CQuillfenDlg>(skin, std::move(device), log);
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

TEST_F(MainWindowTest, EveryPictureButtonHasAnAccessibleNameAndDescription) {
    struct Named {
        int id;
        const char* name;
        const char* inDescription;
    };
    for (const auto& [id, name, inDescription] :
         {Named{IDC_DEVICE_PICTURE, "Maker's web site", "web site"},
          Named{IDC_ROW_TITLES, "Row titles", "База камер"},
          Named{IDC_COLUMN_TITLES, "Column titles", "Ход загрузки"},
          Named{IDC_UPDATE, "Update", "Обновить"}, Named{IDC_EXIT, "Exit", "Выход"},
          Named{IDC_MODEL_PICTURE, "Model", "Модель:"}}) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(control(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->role(), QAccessible::Button) << id;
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
    EXPECT_EQ(rowText(0), "Camera database: no file, 0%");
    EXPECT_EQ(rowText(1), "Voice prompts: no file, 0%");
    EXPECT_EQ(rowText(2), "Firmware: no file, 0%");
    EXPECT_EQ(list->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->indexOfChild(list->child(2)), 2);
    EXPECT_EQ(list->child(0)->parent(), list);
    dialog->show();
    EXPECT_TRUE(list->rect().contains(list->child(2)->rect())) << "the third row lies outside";

    dialog->SetRowImage(1, update::foundFileImage);
    dialog->SetRowRevision(1, " 0301");
    dialog->ShowProgress(1, 46, update::eraseBarColor, "");

    EXPECT_EQ(rowText(1), "Voice prompts: file found, revision 0301, 46%");
    EXPECT_EQ(rowText(0), "Camera database: no file, 0%");
}

// Runs check on the first top-level widget of type Window once it shows,
// from inside the modal loop that shows it.
template <typename Window>
void WhenShown(std::function<void(Window*)> check) {
    QTimer::singleShot(20, [check] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) {
                check(window);
                return;
            }
        }
        WhenShown<Window>(check);
    });
}

TEST_F(MainWindowTest, MessageBoxesAreAccessibleDialogs) {
    QString name, text, button;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(box);
        name = shown->text(QAccessible::Name);
        // The texts and buttons as a screen reader walks the box.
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
    });
    dialog->ShowMessage({update::selectFileMessage, {}, "No update file was found in /home/ann."});
    EXPECT_EQ(name, QCoreApplication::applicationName());
    EXPECT_TRUE(text.contains(QString::fromLatin1(update::selectFileMessage)))
        << text.toStdString();
    // OK, and the button that shows the cause.
    EXPECT_EQ(button, QStringLiteral("OKShow Details..."));
}

// The chooser opens on the folder it is given; what it returns is the folder
// chosen, or none for Cancel.
TEST_F(MainWindowTest, FolderChooserStartsInTheScanFolder) {
    QTemporaryDir scratch;
    const QString start = scratch.filePath(QStringLiteral("start"));
    const QString chosen = scratch.filePath(QStringLiteral("chosen"));
    QDir().mkpath(start);
    QDir().mkpath(chosen);
    for (bool accept : {true, false}) {
        QString openedIn;
        WhenShown<QFileDialog>([&](QFileDialog* chooser) {
            openedIn = chooser->directory().absolutePath();
            if (accept) {
                chooser->setDirectory(chosen);
                static_cast<QDialog*>(chooser)->accept();  // the file dialog's own accept
            } else {
                chooser->reject();
            }
        });
        const auto result = dialog->ChooseUpdateFolder(start.toStdString());
        EXPECT_EQ(openedIn, start);
        if (accept) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(QString::fromStdString(result->string()), chosen);
        } else {
            EXPECT_FALSE(result.has_value());
        }
    }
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

// What a box showed, and the answer it was given.
struct SeenBox {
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
            seen = SeenBox{box->text(), box->informativeText(), box->detailedText(),
                           standard(box->defaultButton()), standard(box->escapeButton())};
            QObject::connect(box, &QMessageBox::buttonClicked,
                             [this, standard](auto* button) { seen->answer = standard(button); });
            answer_(*box);
        });
        timer_.start();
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

TEST_F(MainWindowTest, AMessageBoxKeepsItsTextExplainsUnderItAndShowsTheCauseAsItsDetail) {
    BoxAnswerer answerer([](QMessageBox& box) { Press(box, Qt::Key_Return); });
    dialog->ShowMessage({"DFU File Loading Error!!",
                         "ZORVELANT_K7_DB_0412.dfu: at byte 20.\n\nNothing was erased.",
                         "ZORVELANT_K7_DB_0412.dfu: at byte 20: the target prefix is damaged"});
    ASSERT_TRUE(answerer.seen);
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
        dialog->SetModelLabel(name);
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
        dialog->ShowMessage({std::string("ZORVELANT_") + name + "_DB_1.dfu cannot be used",
                             std::string("ZORVELANT_") + name + "_DB_1.dfu: no data",
                             std::string("opening ") + name + ": at byte 0: damaged"});
        ASSERT_TRUE(answerer.seen);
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return control(IDC_UPDATE)->isEnabled(); }, 5000));
        control<QAbstractButton>(IDC_UPDATE)->click();
        if (phase == HeldPhase::Write) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return BarColor() == update::eraseBarColor; }, 5000));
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
    EXPECT_EQ(BarColor(), update::writeBarColor);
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
    EXPECT_TRUE(dialog->StopSequencerWithin(std::chrono::seconds(5)));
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
    EXPECT_TRUE(dialog->StopSequencerWithin(std::chrono::seconds(5)));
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

// Outside a run a signal closes the window as Exit does, and closes a box
// that is open; no box is shown after it.
TEST_F(MainWindowTest, ASignalOutsideARunClosesTheBoxAndTheWindow) {
    dialog->show();
    BoxAnswerer failureBox([&](QMessageBox&) { dialog->EndBySignal("SIGHUP"); });
    dialog->ShowMessage({update::fileLoadingErrorMessage, {}, "ZORVELANT_K7_DB_0412.dfu: damaged"});
    ASSERT_TRUE(failureBox.seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(log.Events().back(), "SIGHUP received: the program closes");

    BoxAnswerer later([](QMessageBox& box) { Press(box, Qt::Key_Return); });
    dialog->ShowMessage({update::connectCableMessage, {}, update::noDeviceDetail});
    QTest::qWait(50);
    EXPECT_FALSE(later.seen);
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
