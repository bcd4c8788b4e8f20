// A run's progress on the program's taskbar or dock entry, where the desktop
// shows one: the com.canonical.Unity.LauncherEntry signal that Plasma's task
// manager and the Ubuntu dock read, for the desktop entry
// tavik-smart-update.desktop. A signal needs no answer: on a desktop that
// does not read it nothing happens.
#pragma once

namespace app {

class LauncherProgress {
public:
    // percent: 0 to 100. Only a change goes out.
    void Show(int percent);
    // Takes the progress off the entry, if it shows.
    void Hide();

private:
    void send(double progress, bool visible);

    int shownPercent = -1;  // -1 while none shows
};

}  // namespace app
