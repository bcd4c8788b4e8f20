// The main window's layout, set-up and handlers, and its side of the
// sequencer's window interface.
#include "app/quillfen_dlg.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace {

// Where the maker's web site is; set when the program is built.
constexpr const char* webSiteUrl = TAVIK_WEB_SITE_URL;

QImage Picture(const char* name) {
    return QImage(QStringLiteral(":/pictures/") + QLatin1String(name));
}

}  // namespace

CQuillfenDlg::CQuillfenDlg(const CGlobal& skinStore,
                           std::unique_ptr<update::DeviceAccess> deviceAccess, QWidget* parent)
    : CSkinDialog(skin::dialogLookOf(skinStore), parent),
      skinStore(skinStore),
      stuapi(std::move(deviceAccess)) {
    setWindowTitle(QStringLiteral("Tavik Smart Update"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/128_app.ico")));
    setFont(app::dialogFont());
    baseUnits = app::measureDialogBaseUnits(font());
    sequencer = std::make_unique<update::UpdateSequencer>(*this, *stuapi, sleepClock, ".");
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
    if (sequencer) {
        sequencer->Stop();
    }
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
    modelLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    modelLabel->setFocusPolicy(Qt::NoFocus);

    connect(devicePicture, &QAbstractButton::clicked, this, &CQuillfenDlg::OnWebSiteCommand);
    connect(updateButton, &QAbstractButton::clicked, this, &CQuillfenDlg::OnUpdateCommand);
    connect(exitButton, &QAbstractButton::clicked, this, &CQuillfenDlg::OnExitCommand);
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
    const QImage device = Picture("129_device.bmp");
    const QImage rows = Picture("135_row_titles.bmp");
    const QImage update = Picture("136_update.bmp");
    const QImage exit = Picture("138_exit.bmp");
    const QImage columns = Picture("139_column_titles.bmp");
    const QImage model = Picture("140_model.bmp");
    devicePicture->LoadBitmaps(device, device, device);
    rowTitles->LoadBitmaps(rows, rows, rows);
    columnTitles->LoadBitmaps(columns, columns, columns);
    modelPicture->LoadBitmaps(model, model, model);
    updateButton->LoadBitmaps(update, update, Picture("137_update_disabled.bmp"));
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

// Both ways of closing end here: the Exit button accepts, the caption's exit
// box rejects. The window goes at once, and the sequencer's threads are asked
// to stop but not waited for: a file check held up in the file system may
// never return. Whoever ran the window waits for them a while
// (StopSequencerWithin), the destructor for good.
void CQuillfenDlg::done(int result) {
    hide();
    if (sequencer) {
        sequencer->RequestStop();
    }
    OnDestroy();
    CSkinDialog::done(result);
}

bool CQuillfenDlg::StopSequencerWithin(std::chrono::milliseconds limit) {
    return sequencer->StopWithin(limit);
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
    listCtrl->ShowProgress(row, percent, colorBgr, QString::fromStdString(caption));
}

// The box is a window of its own, modal to the whole application: as a child
// of the skinned dialog it would lose Enter and Escape to the dialog's filter.
void CQuillfenDlg::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QString::fromStdString(text), QMessageBox::Ok);
    // The text can be selected and copied, to quote it when asking for help.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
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
    listCtrl->SetCellText(row, 1, QString::fromStdString(text));
}

void CQuillfenDlg::SetRowImage(int row, int image) {
    listCtrl->SetCellImage(row, 0, image, true);
}

void CQuillfenDlg::RunOnWindowThread(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}
