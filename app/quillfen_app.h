// The application: fills the skin store, builds the main window and runs it
// modally; the program ends when the window closes.
#pragma once

#include <QApplication>

class CQuillfenApp : public QApplication {
public:
    CQuillfenApp(int& argc, char** argv);

    // The start-up sequence; returns the process's exit status.
    int InitInstance();
};
