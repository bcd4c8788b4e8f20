// The main window: the skinned dialog with the device picture, the row and
// column titles, the progress list, the Update and Exit buttons and the model
// label. It hosts the update sequencer: it forwards the Update command and
// the timer ticks to it and shows what the sequencer asks it to show.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/dialog_units.h"
#include "app/picture_button.h"
#include "list/image_list.h"
#include "list/list_ctrl.h"
#include "skin/global.h"
#include "skin/skin_dialog.h"
#include "update/device_access.h"
#include "update/run_log.h"
#include "update/sequencer_clock.h"
#include "update/update_sequencer.h"
#include "update/update_window.h"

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

class CQuillfenDlg : public CSkinDialog, public update::UpdateWindow {
    Q_OBJECT

public:
    // The dialog takes its look, the list's icons, fonts and border colour
    // from the skin store, which must outlive it; its fonts are read when
    // OnInitDialog runs. It takes the device access the sequencer works
    // through, the log it and the sequencer tell what happens, and the folder
    // whose update files it shows and writes.
    CQuillfenDlg(const CGlobal& skinStore, std::unique_ptr<update::DeviceAccess> deviceAccess,
                 update::RunLog& log, std::filesystem::path updateFolder = ".",
                 QWidget* parent = nullptr);
    ~CQuillfenDlg() override;

    // Lays the controls out, sets the list up and starts the sequencer.
    void OnInitDialog();

    // Once the window has closed: waits at most limit for the sequencer's
    // threads to end; whether they have. One that has not is held up in the
    // file system and still uses this window: it must not be destroyed then
    // (the destructor would wait for the thread without bound).
    bool StopSequencerWithin(std::chrono::milliseconds limit);

    // A signal asks the program to end (signalName as the log names it):
    // during an update its operation is stopped as Yes to the close question
    // stops it, without asking; any box the window shows is closed; the
    // window closes as Exit closes it.
    void EndBySignal(const std::string& signalName);

    const app::DialogBaseUnits& BaseUnits() const { return baseUnits; }

    // UpdateWindow
    void ShowProgress(int row, uint8_t percent, uint32_t colorBgr,
                      const std::string& caption) override;
    void ShowMessage(const update::Message& message) override;
    std::optional<std::string> ChooseModel(const std::vector<std::string>& models) override;
    void EnableUpdate(bool enabled) override;
    void StartTimer(update::TimerId timer) override;
    void StopTimer(update::TimerId timer) override;
    void SetModelLabel(const std::string& model) override;
    void SetRowRevision(int row, const std::string& text) override;
    void SetRowImage(int row, int image) override;
    void RunOnWindowThread(std::function<void()> task) override;
    std::optional<std::filesystem::path> ChooseUpdateFolder(
        const std::filesystem::path& startFolder) override;

public slots:
    // Every way of closing ends here; during an update it asks first.
    void done(int result) override;

private:
    void CreateControls();
    void DescribeControls();
    void ChangeRow(int row, const std::function<void()>& change);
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
    void RunNextWindowTask();

    template <typename Control>
    Control* Place(int id, const QRect& dialogUnits);

    const CGlobal& skinStore;
    app::DialogBaseUnits baseUnits;
    std::unique_ptr<update::DeviceAccess> stuapi;
    update::RunLog& log;
    update::SteadySleepClock sleepClock;
    // Tasks the sequencer's workers hand to this thread, in order. Declared
    // before the sequencer, whose end joins the workers that add to them.
    std::mutex windowTasksMutex;
    std::deque<std::function<void()>> windowTasks;
    std::unique_ptr<update::UpdateSequencer> sequencer;
    std::array<QTimer, 3> timers;

    CXListCtrl* listCtrl = nullptr;
    std::unique_ptr<ImageList> imageList;
    CBitmapButton* devicePicture = nullptr;
    CBitmapButton* rowTitles = nullptr;
    CBitmapButton* columnTitles = nullptr;
    CBitmapButton* modelPicture = nullptr;
    CBitmapButton* updateButton = nullptr;
    CBitmapButton* exitButton = nullptr;
    QLabel* modelLabel = nullptr;
    // From EndBySignal on, no box is shown or question asked any more.
    bool endingBySignal = false;
};
