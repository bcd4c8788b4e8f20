// The main window's layout, set-up and handlers, and its side of the
// sequencer's window interface.
#include "app/quillfen_dlg.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/close_question.h"
#include "app/model_choice.h"
#include "list/list_accessible.h"
#include "skin/twin_path.h"

namespace {

// Where the maker's web site is; set when the program is built.
constexpr const char* webSiteUrl = TAVIK_WEB_SITE_URL;

// A compiled-in picture for a screen of the given pixel ratio: above 1, the
// picture drawn at twice the pixels (its "@2x" name), marked so that it
// shows at the same size.
QImage Picture(const char* name, qreal pixelRatio) {
    const QString path = QStringLiteral(":/pictures/") + QLatin1String(name);
    if (pixelRatio > 1) {
        QImage sharp(skin::twinPath(path));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2);
            return sharp;
        }
    }
    return QImage(path);
}

// The progress list is read row by row: the kind of update file, whether it
// was found, its revision and its progress.
QAccessibleInterface* progressListAccessible(const QString&, QObject* object) {
    auto* progressList = dynamic_cast<CXListCtrl*>(object);
    if (progressList == nullptr) {
        return nullptr;
    }
    return new list::ListAccessible(
        progressList, list::RowWords{{QStringLiteral("Camera database"),
                                      QStringLiteral("Voice prompts"), QStringLiteral("Firmware")},
                                     {QStringLiteral("no file"), QStringLiteral("file found")},
                                     QStringLiteral("revision")});
}

void describe(QWidget* control, const char* name, const char* description) {
    control->setAccessibleName(QString::fromUtf8(name));
    control->setAccessibleDescription(QString::fromUtf8(description));
}

}  // namespace

CQuillfenDlg::CQuillfenDlg(const CGlobal& skinStore,
                           std::unique_ptr<update::DeviceAccess> deviceAccess, update::RunLog& log,
                           std::filesystem::path updateFolder, QWidget* parent)
    : CSkinDialog(skin::dialogLookOf(skinStore), parent),
      skinStore(skinStore),
      stuapi(std::move(deviceAccess)),
      log(log) {
    static const bool listReadable = (QAccessible::installFactory(progressListAccessible), true);
    Q_UNUSED(listReadable);
    setWindowTitle(QStringLiteral("Tavik Smart Update"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/128_app.ico")));
    setFont(app::dialogFont());
    baseUnits = app::measureDialogBaseUnits(font());
    sequencer = std::make_unique<update::UpdateSequencer>(*this, *stuapi, sleepClock, log,
                                                          std::move(updateFolder));
    for (std::size_t id = 0; id < timers.size(); ++id) {
        timers[id].setInterval(100);
        connect(&timers[id], &QTimer::timeout, this,
                [this, id] { sequencer->OnTimer(static_cast<int>(id)); });
    }
    CreateControls();
}

// Waits for the sequencer's threads however long it takes: none may reach
// into a window that is going away.
CQuillfenDlg::~CQuillfenDlg() {
    sequencer->Stop();
    OnDestroy();
}

// Template order, which is also the tab order. The client area starts inside
// the skinned frame, so the dialog's unit origin is there.
template <typename Control>
Control* CQuillfenDlg::Place(int id, const QRect& dialogUnits) {
    auto* control = new Control(this);
    control->setObjectName(QString::number(id));
    const QRect pixels =
        baseUnits.rect(dialogUnits.x(), dialogUnits.y(), dialogUnits.width(), dialogUnits.height());
    control->setGeometry(pixels.translated(ClientRect().topLeft()));
    return control;
}

void CQuillfenDlg::CreateControls() {
    const QRect client(0, 0, baseUnits.x(307), baseUnits.y(101));
    const QMargins frame = contentsMargins();
    resize(client.width() + frame.left() + frame.right(),
           client.height() + frame.top() + frame.bottom());

    devicePicture = Place<CBitmapButton>(IDC_DEVICE_PICTURE, {7, 7, 98, 87});
    listCtrl = Place<CXListCtrl>(IDC_PROGRESS_LIST, {156, 8, 145, 54});
    rowTitles = Place<CBitmapButton>(IDC_ROW_TITLES, {110, 21, 47, 41});
    columnTitles = Place<CBitmapButton>(IDC_COLUMN_TITLES, {110, 7, 191, 18});
    updateButton = Place<CBitmapButton>(IDC_UPDATE, {192, 65, 50, 16});
    exitButton = Place<CBitmapButton>(IDC_EXIT, {246, 65, 50, 16});
    modelLabel = Place<QLabel>(IDC_MODEL_LABEL, {143, 80, 69, 9});
    modelPicture = Place<CBitmapButton>(IDC_MODEL_PICTURE, {110, 79, 30, 14});

    // The column titles overlap the top of the list, whose rows start at its
    // top: the list begins under the titles instead, on the titles' last
    // pixel row, and keeps its bottom edge and width.
    QRect list = listCtrl->geometry();
    list.setTop(columnTitles->geometry().bottom());
    listCtrl->setGeometry(list);
    columnTitles->raise();

    updateButton->setText(QStringLiteral("Обновить"));
    exitButton->setText(QStringLiteral("Выход"));
    DescribeControls();
    // The model comes from a file's name: shown as it is, never as markup.
    modelLabel->setTextFormat(Qt::PlainText);
    modelLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    modelLabel->setFocusPolicy(Qt::NoFocus);

    connect(devicePicture, &QAbstractButton::clicked, this, &CQuillfenDlg::OnWebSiteCommand);
    connect(updateButton, &QAbstractButton::clicked, this, &CQuillfenDlg::OnUpdateCommand);
    connect(exitButton, &QAbstractButton::clicked, this, &CQuillfenDlg::OnExitCommand);
}

// The pictures' words are Russian; a screen reader gets English names, with
// the words of the picture in the description.
void CQuillfenDlg::DescribeControls() {
    describe(devicePicture, "Maker's web site",
             "Picture of the device; opens the maker's web site in the browser");
    describe(rowTitles, "Row titles",
             "Camera database (База камер), voice prompts (Голос), firmware (ПО): "
             "the kinds of update file, one per row of the list");
    describe(columnTitles, "Column titles",
             "Type (Тип), file (Файл), revision (Версия), progress (Ход загрузки)");
    describe(listCtrl, "Update files",
             "One row per kind of update file: whether it was found, its revision and "
             "the progress of its erase and write");
    describe(updateButton, "Update", "Erase and write the update files into the device (Обновить)");
    describe(exitButton, "Exit", "Close the program (Выход)");
    describe(modelPicture, "Model", "The word Модель: (model), before the device model");
    modelLabel->setAccessibleDescription(
        QStringLiteral("The device model the update files are for"));
}

void CQuillfenDlg::OnInitDialog() {
    BuildImageList();
    listCtrl->SetImageList(imageList.get());
    SetUpList();
    AddRows();
    SetColumnWidths();
    LoadPictures();
    OnCtlColor();
    updateButton->setEnabled(false);
    sequencer->Start();
    devicePicture->setFocus();
}

void CQuillfenDlg::BuildImageList() {
    imageList = std::make_unique<ImageList>();
    for (SkinIconId icon :
         {SkinIconId::v, SkinIconId::a, SkinIconId::internet, SkinIconId::setting}) {
        imageList->Add(skinStore.Icon(icon, SkinIconSize::px16));
    }
}

void CQuillfenDlg::SetUpList() {
    listCtrl->InsertColumn(0, QStringLiteral("File"), CXListCtrl::minimumColumnWidth);
    listCtrl->InsertColumn(1, QStringLiteral("Revision"), CXListCtrl::minimumColumnWidth);
    listCtrl->InsertColumn(2, QStringLiteral("Progress"), CXListCtrl::minimumColumnWidth);
    listCtrl->SetColumnTitle(0, QStringLiteral("File"));
    listCtrl->SetRowFont();
    // The three rows share the list's height inside its border, which the
    // dialog's font sets; the row font, whatever the system makes of it,
    // could make them taller than the list and cut the last one off.
    listCtrl->SetRowHeight((listCtrl->height() - 2) / update::slotCount);
    if (const QFont* cellFont = skinStore.Font(SkinFontSlot::listFont)) {
        listCtrl->cellFont = *cellFont;
    }
    listCtrl->update();
    listCtrl->gridColor = 0xF0F0F0;
    listCtrl->borderColor = skinStore.listBorderColor;
    listCtrl->Header().SetHeight(10);
    if (const QFont* header = skinStore.Font(SkinFontSlot::headerFont)) {
        listCtrl->Header().setFont(*header);
    }
}

void CQuillfenDlg::AddRows() {
    for (int row = 0; row < update::slotCount; ++row) {
        listCtrl->AddFileRow(row, QString::number(row + 1), listCtrl->WindowTextColor(), 0xFFFFFF);
        listCtrl->SetCellImage(row, 0, update::missingFileImage, true);
        listCtrl->SetCellText(row, 1, QStringLiteral(" "));
        listCtrl->MakeProgressCell(row);
        listCtrl->ShowProgress(row, 0, update::writeBarColor, QString());
    }
}

// 18, 27 and 53 per cent of the list's outer width, edge included.
void CQuillfenDlg::SetColumnWidths() {
    const int outerWidth = listCtrl->frameGeometry().width();
    constexpr std::array<int, 3> percents{18, 27, 53};
    for (int column = 0; column < 3; ++column) {
        listCtrl->SetColumnWidth(column, outerWidth * percents[column] / 100);
    }
    listCtrl->repaint();
}

void CQuillfenDlg::LoadPictures() {
    const qreal ratio = devicePixelRatioF();
    const QImage device = Picture("129_device.bmp", ratio);
    const QImage rows = Picture("135_row_titles.bmp", ratio);
    const QImage update = Picture("136_update.bmp", ratio);
    const QImage exit = Picture("138_exit.bmp", ratio);
    const QImage columns = Picture("139_column_titles.bmp", ratio);
    const QImage model = Picture("140_model.bmp", ratio);
    devicePicture->LoadBitmaps(device, device, device);
    rowTitles->LoadBitmaps(rows, rows, rows);
    columnTitles->LoadBitmaps(columns, columns, columns);
    modelPicture->LoadBitmaps(model, model, model);
    updateButton->LoadBitmaps(update, update, Picture("137_update_disabled.bmp", ratio));
    exitButton->LoadBitmaps(exit, exit, exit);
}

// The model label: the standard text colour in the dialog's font, on white.
void CQuillfenDlg::OnCtlColor() {
    QPalette palette = modelLabel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    modelLabel->setPalette(palette);
    modelLabel->setAutoFillBackground(true);
}

void CQuillfenDlg::OnWebSiteCommand() {
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(webSiteUrl)));
}

void CQuillfenDlg::OnUpdateCommand() {
    sequencer->OnUpdateCommand();
}

void CQuillfenDlg::OnExitCommand() {
    accept();
}

// Every way of closing ends here: the Exit button accepts, the caption's exit
// box and the window manager's close request reject. During an update the
// user is asked first; No keeps the window and the update going. Then the
// window goes at once, and the sequencer's threads are asked to stop but not
// waited for: a file check held up in the file system may never return.
// Whoever ran the window waits for them a while (StopSequencerWithin, which
// also stops a running operation), the destructor for good.
void CQuillfenDlg::done(int result) {
    if (!endingBySignal && sequencer->UpdateInProgress()) {
        const bool stop = app::askToStopUpdate();
        if (endingBySignal) {
            return;  // a signal closed the question and the window meanwhile
        }
        log.Record(stop ? "closing during the update: the user chose to stop it"
                        : "closing during the update: the user chose to let it go on");
        if (!stop) {
            return;
        }
    }
    hide();
    sequencer->RequestStop();
    OnDestroy();
    CSkinDialog::done(result);
}

bool CQuillfenDlg::StopSequencerWithin(std::chrono::milliseconds limit) {
    return sequencer->StopWithin(limit);
}

// The boxes are closed from inside the innermost one's loop; each returns
// once this has returned, and finds the window ending.
void CQuillfenDlg::EndBySignal(const std::string& signalName) {
    endingBySignal = true;
    log.Record(sequencer->UpdateInProgress()
                   ? signalName + " received during " + sequencer->StepInProgress() +
                         ": the update is stopped and the program closes"
                   : signalName + " received: the program closes");
    sequencer->RequestStop();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QDialog*>(window); box && box != this && box->isVisible()) {
            box->reject();
        }
    }
    done(QDialog::Rejected);
}

void CQuillfenDlg::OnDestroy() {
    for (QTimer& timer : timers) {
        timer.stop();
    }
    if (listCtrl) {
        listCtrl->SetImageList(nullptr);
    }
    imageList.reset();
}

void CQuillfenDlg::ShowProgress(int row, uint8_t percent, uint32_t colorBgr,
                                const std::string& caption) {
    ChangeRow(row, [&] {
        listCtrl->ShowProgress(row, percent, colorBgr, QString::fromStdString(caption));
    });
}

// Tells assistive technology when the line a row is read as has changed;
// the platform passes the news on only while some assistive tool listens.
void CQuillfenDlg::ChangeRow(int row, const std::function<void()>& change) {
    auto* list =
        dynamic_cast<list::ListAccessible*>(QAccessible::queryAccessibleInterface(listCtrl));
    const QString before = list != nullptr ? list->rowText(row) : QString();
    change();
    if (list != nullptr && list->rowText(row) != before) {
        QAccessibleEvent event(listCtrl, QAccessible::NameChanged);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }
}

// The box is a window of its own, modal to the whole application: as a child
// of the skinned dialog it would lose Enter and Escape to the dialog's filter.
// The detail sits behind the box's "Show Details..." button; Enter still
// closes the box. Texts name files, which anyone can name: they are shown as
// they are, never as markup (the detail always is; the explanation, which
// Qt would take for markup if it looked like it, is handed over as markup of
// the plain text). Once a signal ends the program, no box is shown.
void CQuillfenDlg::ShowMessage(const update::Message& message) {
    if (endingBySignal) {
        return;
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QString::fromStdString(message.text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // The text can be selected and copied, to quote it when asking for help.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!message.explanation.empty()) {
        box.setInformativeText(Qt::convertFromPlainText(QString::fromStdString(message.explanation),
                                                        Qt::WhiteSpaceNormal));
    }
    box.setDetailedText(QString::fromStdString(message.detail));
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

std::optional<std::string> CQuillfenDlg::ChooseModel(const std::vector<std::string>& models) {
    QStringList names;
    for (const std::string& model : models) {
        names.append(QString::fromStdString(model));
    }
    const std::optional<QString> chosen = app::askForModel(names);
    return chosen ? std::optional(chosen->toStdString()) : std::nullopt;
}

void CQuillfenDlg::EnableUpdate(bool enabled) {
    updateButton->setEnabled(enabled);
}

void CQuillfenDlg::StartTimer(update::TimerId timer) {
    timers[static_cast<std::size_t>(timer)].start();
}

void CQuillfenDlg::StopTimer(update::TimerId timer) {
    timers[static_cast<std::size_t>(timer)].stop();
}

void CQuillfenDlg::SetModelLabel(const std::string& model) {
    modelLabel->setText(QString::fromStdString(model));
}

void CQuillfenDlg::SetRowRevision(int row, const std::string& text) {
    ChangeRow(row, [&] { listCtrl->SetCellText(row, 1, QString::fromStdString(text)); });
}

void CQuillfenDlg::SetRowImage(int row, int image) {
    ChangeRow(row, [&] { listCtrl->SetCellImage(row, 0, image, true); });
}

// The task itself passes through our own lock rather than inside Qt's event:
// what the worker captured is then handed over in a way that ThreadSanitizer
// sees too, so a real race in a task is still reported. The queued call only
// wakes this thread, once per task, so tasks keep their order among events.
void CQuillfenDlg::RunOnWindowThread(std::function<void()> task) {
    {
        std::lock_guard lock(windowTasksMutex);
        windowTasks.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(this, &CQuillfenDlg::RunNextWindowTask, Qt::QueuedConnection);
}

void CQuillfenDlg::RunNextWindowTask() {
    std::function<void()> task;
    {
        std::lock_guard lock(windowTasksMutex);
        if (windowTasks.empty()) {
            return;
        }
        task = std::move(windowTasks.front());
        windowTasks.pop_front();
    }
    task();
}

// A window of its own for the same reason as the message box: the skinned
// dialog's filter would take Enter and Escape from a child.
std::optional<std::filesystem::path> CQuillfenDlg::ChooseUpdateFolder(
    const std::filesystem::path& startFolder) {
    if (endingBySignal) {
        return std::nullopt;
    }
    const std::filesystem::path start = std::filesystem::absolute(startFolder).lexically_normal();
    QFileDialog chooser(nullptr, QStringLiteral("Select the folder of the update files"),
                        QString::fromStdString(start.string()));
    chooser.setWindowModality(Qt::ApplicationModal);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chooser.selectedFiles().constFirst().toStdString());
}
