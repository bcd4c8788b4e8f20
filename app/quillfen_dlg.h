// The main window: the skinned dialog with the device picture, the row and
// column titles, the progress list, the Update and Exit buttons and the model
// label. It hosts the update engine on the window's thread and is its face: it
// forwards the Update command to it, shows what it tells in the rows, and
// opens its boxes one at a time, after the engine's call has returned; the
// desktop hears of its runs too.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/desktop_run_signals.h"
#include "app/dialog_units.h"
#include "app/picture_button.h"
#include "app/window_engine_loop.h"
#include "app/word_picture.h"
#include "list/image_list.h"
#include "list/list_ctrl.h"
#include "skin/global.h"
#include "skin/skin_dialog.h"
#include "update/device_access.h"
#include "update/engine_face.h"
#include "update/run_log.h"
#include "update/engine_clock.h"
#include "update/update_engine.h"

// Control ids of the dialog template, also the widgets' object names.
enum DialogControlId : int {
    IDC_DEVICE_PICTURE = 1000,
    IDC_PROGRESS_LIST = 1002,
    IDC_UPDATE = 1005,
    IDC_EXIT = 1006,
    IDC_ROW_TITLES = 1008,
    IDC_COLUMN_TITLES = 1009,
    IDC_MODEL_PICTURE = 1010,
    IDC_MODEL_LABEL = 1020,
};

class CQuillfenDlg : public CSkinDialog, public update::EngineFace {
    Q_OBJECT

public:
    // The dialog takes its look, the list's icons, fonts and border colour
    // from the skin store, which must outlive it; its fonts are read when
    // OnInitDialog runs. It takes the device access the engine works
    // through, the log it and the engine tell what happens, and the folder
    // whose update files it shows and writes.
    CQuillfenDlg(const CGlobal& skinStore, std::unique_ptr<update::DeviceAccess> deviceAccess,
                 update::RunLog& log, std::filesystem::path updateFolder = ".",
                 QWidget* parent = nullptr);
    ~CQuillfenDlg() override;

    // Lays the controls out, sets the list up and starts the engine.
    void OnInitDialog();

    // Once the window has closed: waits at most limit for the engine's
    // threads to end; whether they have. One that has not is held up in the
    // file system and still uses this window: it must not be destroyed then
    // (the destructor would wait for the thread without bound).
    bool StopEngineWithin(std::chrono::milliseconds limit);

    // A signal asks the program to end (signalName as the log names it):
    // during an update its operation is stopped as Yes to the close question
    // stops it, without asking; any box the window shows is closed; the
    // window closes as Exit closes it.
    void EndBySignal(const std::string& signalName);

    const app::DialogBaseUnits& BaseUnits() const { return baseUnits; }

    // Files opened from the file manager: a box for each one that cannot be
    // used as an update file.
    void TellOpenedFiles(const std::vector<std::filesystem::path>& files);
    // A later start handed over its folder and the files opened in it: shown
    // as at start-up unless an update is under way, which a box then says;
    // either way the window comes to the front.
    void ShowHandedOver(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& files);

    // EngineFace
    void ShowFiles(const std::array<update::FileRow, update::slotCount>& rows,
                   const update::EngineText& model) override;
    void ShowProgress(int slot, update::Phase phase, uint8_t percent, std::uint64_t bytes) override;
    void ShowDeviceReady(bool ready) override;
    void RunStarted(const std::array<std::string, update::slotCount>& files) override;
    void RunEnded(const update::RunEnd& end) override;
    void Tell(const update::Message& message) override;
    void AskModel(const std::vector<std::string>& models) override;
    void AskFolder(const update::Message& why, const std::filesystem::path& startFolder) override;

public slots:
    // Every way of closing ends here; during an update it asks first.
    void done(int result) override;

private:
    void CreateControls();
    void DescribeControls();
    void ChangeRow(int row, const std::function<void()>& change);
    void ShowRowState(int row, const QString& state);
    void PlaceFirstFocus();
    void BuildImageList();
    void SetUpList();
    void AddRows();
    void SetColumnWidths();
    void LoadPictures();
    void OnCtlColor();
    void OnWebSiteCommand();
    void OnUpdateCommand();
    void OnExitCommand();
    void OnDestroy();

    // Opens the box that make builds once no other box of the engine's is
    // open, and hands its result to answered when it closes.
    void showInTurn(std::function<QDialog*()> make, std::function<void(QDialog&)> answered);
    void showNextBox();

    template <typename Control>
    Control* Place(int id, const QRect& dialogUnits);

    const CGlobal& skinStore;
    app::DialogBaseUnits baseUnits;
    std::unique_ptr<update::DeviceAccess> stuapi;
    update::RunLog& log;
    app::DesktopRunSignals desktopRun;
    update::SteadySleepClock sleepClock;
    // Declared before the engine, whose end joins the workers that post to it.
    app::WindowEngineLoop engineLoop;
    std::unique_ptr<update::UpdateEngine> engine;

    // The engine's boxes waiting for the one open to close, in order.
    struct PendingBox {
        std::function<QDialog*()> make;
        std::function<void(QDialog&)> answered;
    };
    std::deque<PendingBox> pendingBoxes;
    bool boxOpen = false;

    CXListCtrl* listCtrl = nullptr;
    std::unique_ptr<ImageList> imageList;
    CBitmapButton* devicePicture = nullptr;
    CWordPicture* rowTitles = nullptr;
    CWordPicture* columnTitles = nullptr;
    CWordPicture* modelPicture = nullptr;
    CBitmapButton* updateButton = nullptr;
    CBitmapButton* exitButton = nullptr;
    QLabel* modelLabel = nullptr;
    // Each row's phase, as the engine last showed it.
    std::array<update::Phase, update::slotCount> rowPhases{};
    // The first focus is Update once it is enabled, the device picture until
    // then, for as long as the user has not moved the focus elsewhere.
    QWidget* firstFocus = nullptr;
    bool placingFocus = false;
    bool focusMovedByUser = false;
    QMetaObject::Connection focusWatch;
    // From EndBySignal on, no box is shown or question asked any more.
    bool endingBySignal = false;
};
