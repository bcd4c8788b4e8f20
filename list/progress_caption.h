// Turns a progress cell's caption format and its percent into the text shown.
// Only "%d" (the percent in decimal) and "%%" (a per-cent sign) are understood;
// anything else is shown as written, so a caption can never read beyond its
// one argument.
#pragma once

#include <QString>

namespace list {

QString formatProgressCaption(const QString& format, int percent);

}  // namespace list
