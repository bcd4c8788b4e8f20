// The application: fills the skin store, builds the main window and runs it
// modally; the program ends when the window closes.
#pragma once

#include <QApplication>
#include <filesystem>

class CQuillfenApp : public QApplication {
public:
    CQuillfenApp(int& argc, char** argv);

    // The start-up sequence, with the update files looked for in updateFolder
    // (the working folder when it is empty); returns the process's exit status.
    int InitInstance(const std::filesystem::path& updateFolder);
};
