// What the window does with the files opened from the file manager and with
// the folder a later start hands over.
#include "app/quillfen_dlg.h"
#include "update/opened_file_check.h"
#include "update/run_messages.h"

void CQuillfenDlg::TellOpenedFiles(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        if (const std::optional<update::Message> problem = update::openedFileProblem(file)) {
            log.Record("opened " + problem->detail.English());
            Tell(*problem);
        }
    }
}

// The folder changes only where the engine lets it: not from the Update
// command to the end of its run.
void CQuillfenDlg::ShowHandedOver(const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& files) {
    if (endingBySignal) {
        return;
    }
    log.Record("another start handed over the folder " + update::folderText(folder));
    if (engine->ScanFolder(folder)) {
        TellOpenedFiles(files);
    } else {
        log.Record("the folder stays as it is: an update is under way");
        Tell({update::folderKeptMessage, update::folderKeptExplanation(folder), {}});
    }
    // To the front, and the box open over it over both, also where no
    // window manager keeps a box above its window.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    for (QDialog* box : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (box->isVisible()) {
            box->raise();
            box->activateWindow();
        }
    }
}
