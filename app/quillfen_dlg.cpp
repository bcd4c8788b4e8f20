// The main window's layout, set-up and handlers, and its face of the update
// engine: rows, colours, icons and boxes.
#include "app/quillfen_dlg.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QUrl>

#include "app/close_question.h"
#include "app/model_choice.h"
#include "app/translated_text.h"
#include "app/word_picture.h"
#include "list/list_accessible.h"
#include "skin/twin_path.h"

namespace {

// Bar colours in the 0x00BBGGRR layout: red while erasing, light green for
// everything else.
constexpr uint32_t eraseBarColor = 0x0000FF;
constexpr uint32_t writeBarColor = 0x94FA94;

// Images of the list's image list shown in a row's first cell.
constexpr int missingFileImage = 0;
constexpr int foundFileImage = 1;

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
    list::RowWords words{{},
                         {QCoreApplication::translate("CQuillfenDlg", "no file"),
                          QCoreApplication::translate("CQuillfenDlg", "file found")},
                         QCoreApplication::translate("CQuillfenDlg", "revision")};
    for (const update::SlotFacts& slot : update::slotTable) {
        words.rowTitles.append(app::translated(slot.words));
    }
    return new list::ListAccessible(progressList, words);
}

// What Update does, as its description says it once the button is enabled.
QString updateDescription() {
    return QCoreApplication::translate("CQuillfenDlg",
                                       "Erase and write the update files into the device");
}

// A row's phase as a screen reader says it; a row not yet begun says none.
QString phaseWords(update::Phase phase) {
    switch (phase) {
        case update::Phase::Waiting:
            return {};
        case update::Phase::Erasing:
            return QCoreApplication::translate("CQuillfenDlg", "erasing");
        case update::Phase::Writing:
            return QCoreApplication::translate("CQuillfenDlg", "writing");
        case update::Phase::Checking:
            return QCoreApplication::translate("CQuillfenDlg", "checking");
        case update::Phase::Done:
            return QCoreApplication::translate("CQuillfenDlg", "written");
    }
    return {};
}

bool moving(update::Phase phase) {
    return phase == update::Phase::Erasing || phase == update::Phase::Writing ||
           phase == update::Phase::Checking;
}

void describe(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

}  // namespace

CQuillfenDlg::CQuillfenDlg(const CGlobal& skinStore,
                           std::unique_ptr<update::DeviceAccess> deviceAccess, update::RunLog& log,
                           std::filesystem::path updateFolder, QWidget* parent)
    : CSkinDialog(skin::dialogLookOf(skinStore), parent),
      skinStore(skinStore),
      stuapi(std::move(deviceAccess)),
      log(log),
      desktopRun(*this, log) {
    static const bool listReadable =
        (QAccessible::installFactory(progressListAccessible),
         QAccessible::installFactory(app::wordPictureAccessible), true);
    Q_UNUSED(listReadable);
    setWindowTitle(QStringLiteral("Tavik Smart Update"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/128_app.ico")));
    setFont(app::dialogFont());
    baseUnits = app::measureDialogBaseUnits(font());
    engine = std::make_unique<update::UpdateEngine>(*this, engineLoop, *stuapi, sleepClock, log,
                                                    std::move(updateFolder));
    CreateControls();
    focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!placingFocus && now != nullptr && now != firstFocus && isAncestorOf(now)) {
            focusMovedByUser = true;
        }
    });
}

// Waits for the engine's threads however long it takes: none may reach into
// a window that is going away.
CQuillfenDlg::~CQuillfenDlg() {
    // The controls' own ends move the focus: by then this window is one no
    // more, and must not hear of it.
    disconnect(focusWatch);
    engine->Stop();
    OnDestroy();
}

// Template order, which is also the tab order. The content starts inside the
// skinned frame, so the dialog's unit origin is there.
template <typename Control>
Control* CQuillfenDlg::Place(int id, const QRect& dialogUnits) {
    auto* control = new Control(this);
    control->setObjectName(QString::number(id));
    const QRect pixels =
        baseUnits.rect(dialogUnits.x(), dialogUnits.y(), dialogUnits.width(), dialogUnits.height());
    control->setGeometry(pixels.translated(ContentRect().topLeft()));
    return control;
}

void CQuillfenDlg::CreateControls() {
    const QRect client(0, 0, baseUnits.x(307), baseUnits.y(101));
    const QMargins frame = contentsMargins();
    resize(client.width() + frame.left() + frame.right(),
           client.height() + frame.top() + frame.bottom());
    SetContentSize(client.size());

    devicePicture = Place<CBitmapButton>(IDC_DEVICE_PICTURE, {7, 7, 98, 87});
    listCtrl = Place<CXListCtrl>(IDC_PROGRESS_LIST, {156, 8, 145, 54});
    rowTitles = Place<CWordPicture>(IDC_ROW_TITLES, {110, 21, 47, 41});
    columnTitles = Place<CWordPicture>(IDC_COLUMN_TITLES, {110, 7, 191, 18});
    updateButton = Place<CBitmapButton>(IDC_UPDATE, {192, 65, 50, 16});
    exitButton = Place<CBitmapButton>(IDC_EXIT, {246, 65, 50, 16});
    modelLabel = Place<QLabel>(IDC_MODEL_LABEL, {143, 80, 69, 9});
    modelPicture = Place<CWordPicture>(IDC_MODEL_PICTURE, {110, 79, 30, 14});

    // The column titles overlap the top of the list, whose rows start at its
    // top: the list begins under the titles instead, on the titles' last
    // pixel row, and keeps its bottom edge and width.
    QRect list = listCtrl->geometry();
    list.setTop(columnTitles->geometry().bottom());
    listCtrl->setGeometry(list);
    columnTitles->raise();

    updateButton->setText(tr("Update"));
    exitButton->setText(tr("Exit"));
    DescribeControls();
    // The model comes from a file's name: shown as it is, never as markup.
    modelLabel->setTextFormat(Qt::PlainText);
    modelLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    modelLabel->setFocusPolicy(Qt::NoFocus);

    connect(devicePicture, &QAbstractButton::clicked, this, &CQuillfenDlg::OnWebSiteCommand);
    connect(updateButton, &QAbstractButton::clicked, this, &CQuillfenDlg::OnUpdateCommand);
    connect(exitButton, &QAbstractButton::clicked, this, &CQuillfenDlg::OnExitCommand);
}

// In the program's language, as the pictures' words are.
void CQuillfenDlg::DescribeControls() {
    describe(devicePicture, tr("Maker's web site"),
             tr("Picture of the device; opens the maker's web site in the browser"));
    describe(rowTitles, tr("Row titles"),
             tr("Camera database, voice prompts, firmware: the kinds of update file, one per row "
                "of the list"));
    describe(columnTitles, tr("Column titles"), tr("Type, file, version, progress"));
    describe(listCtrl, tr("Update files"),
             tr("One row per kind of update file: whether it was found, its revision and the "
                "progress of its erase and write"));
    describe(updateButton, tr("Update"), updateDescription());
    describe(exitButton, tr("Exit"), tr("Close the program"));
    describe(modelPicture, tr("Model"), tr("The word before the device model"));
    modelLabel->setAccessibleDescription(tr("The device model the update files are for"));
}

void CQuillfenDlg::OnInitDialog() {
    BuildImageList();
    listCtrl->SetImageList(imageList.get());
    SetUpList();
    AddRows();
    SetColumnWidths();
    LoadPictures();
    OnCtlColor();
    ShowDeviceReady(false);
    engine->Start();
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
        listCtrl->SetCellImage(row, 0, missingFileImage, true);
        listCtrl->SetCellText(row, 1, QStringLiteral(" "));
        listCtrl->MakeProgressCell(row);
        listCtrl->ShowProgress(row, 0, writeBarColor, QString());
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
    engine->PressUpdate();
}

void CQuillfenDlg::OnExitCommand() {
    accept();
}

// Every way of closing ends here: the Exit button accepts, the caption's exit
// box and the window manager's close request reject. During an update the
// user is asked first; No keeps the window and the update going. Then the
// window goes at once, and the engine's threads are asked to stop but not
// waited for: a file check held up in the file system may never return.
// Whoever ran the window waits for them a while (StopEngineWithin, which also
// stops a running operation), the destructor for good.
void CQuillfenDlg::done(int result) {
    if (!endingBySignal && engine->UpdateInProgress()) {
        const bool stop = app::askToStopUpdate(this);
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
    engine->RequestStop();
    desktopRun.Closed();
    OnDestroy();
    CSkinDialog::done(result);
}

bool CQuillfenDlg::StopEngineWithin(std::chrono::milliseconds limit) {
    return engine->StopWithin(limit);
}

// The boxes are closed from inside the innermost one's loop; each returns
// once this has returned, and finds the window ending.
void CQuillfenDlg::EndBySignal(const std::string& signalName) {
    endingBySignal = true;
    log.Record(engine->UpdateInProgress()
                   ? signalName + " received during " + engine->StepInProgress().English() +
                         ": the update is stopped and the program closes"
                   : signalName + " received: the program closes");
    engine->RequestStop();
    pendingBoxes.clear();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QDialog*>(window); box && box != this && box->isVisible()) {
            box->reject();
        }
    }
    done(QDialog::Rejected);
}

void CQuillfenDlg::OnDestroy() {
    engineLoop.StopTicks();
    if (listCtrl) {
        listCtrl->SetImageList(nullptr);
    }
    imageList.reset();
}

void CQuillfenDlg::ShowFiles(const std::array<update::FileRow, update::slotCount>& rows,
                             const update::EngineText& model) {
    for (int row = 0; row < update::slotCount; ++row) {
        const update::FileRow& file = rows[row];
        ChangeRow(row, [&] {
            listCtrl->SetCellText(row, 1,
                                  QStringLiteral(" ") + QString::fromStdString(file.revision));
            listCtrl->SetCellImage(row, 0, file.found ? foundFileImage : missingFileImage, true);
        });
    }
    modelLabel->setText(app::translated(model));
}

void CQuillfenDlg::ShowProgress(int slot, update::Phase phase, uint8_t percent, std::uint64_t) {
    const uint32_t color = phase == update::Phase::Erasing ? eraseBarColor : writeBarColor;
    if (slot >= 0 && slot < update::slotCount) {
        rowPhases[slot] = phase;
    }
    ChangeRow(slot, [&] {
        listCtrl->ShowProgress(slot, percent, color, QString());
        ShowRowState(slot, phaseWords(phase));
    });
    desktopRun.Progress(slot, phase, percent);
}

void CQuillfenDlg::RunStarted(const std::array<std::string, update::slotCount>& files) {
    desktopRun.Started(files);
}

// A row left halfway says so: its bar stays where the run left it.
void CQuillfenDlg::RunEnded(const update::RunEnd& end) {
    for (int row = 0; row < update::slotCount; ++row) {
        if (moving(rowPhases[row])) {
            ChangeRow(row, [&] { ShowRowState(row, tr("stopped")); });
        }
    }
    desktopRun.Ended(end);
}

// A greyed Update says what it waits for.
void CQuillfenDlg::ShowDeviceReady(bool ready) {
    {
        // Qt moves the focus off a button it disables; that is no move of the
        // user's.
        const QScopedValueRollback placing(placingFocus, true);
        updateButton->setEnabled(ready);
    }
    const QString waiting = tr("Waiting for the device in update mode");
    updateButton->setToolTip(ready ? QString() : waiting);
    updateButton->setAccessibleDescription(ready ? updateDescription() : waiting);
    PlaceFirstFocus();
}

void CQuillfenDlg::PlaceFirstFocus() {
    if (focusMovedByUser) {
        return;
    }
    firstFocus = updateButton->isEnabled() ? static_cast<QWidget*>(updateButton) : devicePicture;
    const QScopedValueRollback placing(placingFocus, true);
    firstFocus->setFocus();
}

void CQuillfenDlg::ShowRowState(int row, const QString& state) {
    if (auto* rows =
            dynamic_cast<list::ListAccessible*>(QAccessible::queryAccessibleInterface(listCtrl))) {
        rows->setRowState(row, state);
    }
}

// Tells assistive technology what changed in the row; the platform passes
// the news on only while some assistive tool listens.
void CQuillfenDlg::ChangeRow(int row, const std::function<void()>& change) {
    change();
    if (auto* rows =
            dynamic_cast<list::ListAccessible*>(QAccessible::queryAccessibleInterface(listCtrl))) {
        rows->tellRowChange(row);
    }
}

// The engine's boxes are windows of their own over the main window, their
// parent, which the window system places them on; modal to the whole
// application. They open without a loop of their own, one at a time; once a
// signal ends the program, none opens any more.
void CQuillfenDlg::showInTurn(std::function<QDialog*()> make,
                              std::function<void(QDialog&)> answered) {
    if (endingBySignal) {
        return;
    }
    pendingBoxes.push_back({std::move(make), std::move(answered)});
    if (!boxOpen) {
        showNextBox();
    }
}

void CQuillfenDlg::showNextBox() {
    if (pendingBoxes.empty() || endingBySignal) {
        boxOpen = false;
        return;
    }
    PendingBox next = std::move(pendingBoxes.front());
    pendingBoxes.pop_front();
    QDialog* box = next.make();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QDialog::finished, this, [this, box, answered = std::move(next.answered)] {
        if (answered && !endingBySignal) {
            answered(*box);
        }
        showNextBox();
    });
    boxOpen = true;
    box->show();
}

// The detail sits behind the box's "Show Details..." button; Enter still
// closes the box. The words are the engine's in the program's language; the
// causes the device side reports stay as it words them. Texts name files, which anyone can name:
// they are shown as they are, never as markup (the detail always is; the explanation, which Qt
// would take for markup if it looked like it, is handed over as markup of the plain text).
void CQuillfenDlg::Tell(const update::Message& message) {
    desktopRun.Told(app::translated(message.text));
    showInTurn(
        [this, message] {
            auto* box =
                new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                                app::translated(message.text), QMessageBox::Ok, this);
            box->setTextFormat(Qt::PlainText);
            // The text can be selected and copied, to quote it when asking
            // for help.
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            if (!message.explanation.empty()) {
                box->setInformativeText(Qt::convertFromPlainText(
                    app::translated(message.explanation), Qt::WhiteSpaceNormal));
            }
            box->setDetailedText(app::translated(message.detail));
            box->setDefaultButton(QMessageBox::Ok);
            return box;
        },
        {});
}

void CQuillfenDlg::AskModel(const std::vector<std::string>& models) {
    QStringList names;
    for (const std::string& model : models) {
        names.append(QString::fromStdString(model));
    }
    showInTurn(
        [this, names] { return new app::ModelChoiceBox(names, this); },
        [this](QDialog& box) {
            const std::optional<QString> chosen = static_cast<app::ModelChoiceBox&>(box).chosen();
            engine->AnswerModel(chosen ? std::optional(chosen->toStdString()) : std::nullopt);
        });
}

// The chooser follows the box that says why no file was found.
void CQuillfenDlg::AskFolder(const update::Message& why, const std::filesystem::path& startFolder) {
    Tell(why);
    const std::filesystem::path start = std::filesystem::absolute(startFolder).lexically_normal();
    showInTurn(
        [this, start] {
            auto* chooser = new QFileDialog(this, tr("Select the folder of the update files"),
                                            QString::fromStdString(start.string()));
            chooser->setFileMode(QFileDialog::Directory);
            chooser->setOption(QFileDialog::ShowDirsOnly);
            return chooser;
        },
        [this](QDialog& box) {
            auto& chooser = static_cast<QFileDialog&>(box);
            if (chooser.result() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
                engine->AnswerFolder(std::nullopt);
                return;
            }
            engine->AnswerFolder(
                std::filesystem::path(chooser.selectedFiles().constFirst().toStdString()));
        });
}
