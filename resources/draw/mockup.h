// Composes a picture of the whole skinned main window from the files in a
// resources folder, laid out from the dialog's own units, so a change to
// the pictures or the skin can be judged at a glance without the program.
#pragma once

#include <QString>

// Reads <resources>/pictures and <resources>/skin and writes a PNG showing
// the window twice: active with the pointer over the exit box during an
// update, and inactive before the device is seen. The word pictures are
// those of language ("en"), the program's own words when it is empty. At
// scale 2 it reads the @2x files and composes the same picture at twice the
// pixels. Returns an error text, empty on success.
QString writeMockup(const QString& resourcesFolder, const QString& pngPath, const QString& language,
                    int scale);
