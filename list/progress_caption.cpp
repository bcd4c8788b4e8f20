// Caption formatting for progress cells; see progress_caption.h.
#include "list/progress_caption.h"

namespace list {

QString formatProgressCaption(const QString& format, int percent) {
    // An empty format shows the percent with its sign, so 46 gives "46%".
    const QString pattern = format.isEmpty() ? QStringLiteral("%d%%") : format;
    QString caption;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A "%" in last place starts no directive, which keeps pattern[i + 1] in range.
        const bool directive = pattern[i] == u'%' && i + 1 < pattern.size();
        if (directive && pattern[i + 1] == u'd') {
            caption += QString::number(percent);
            ++i;
        } else if (directive && pattern[i + 1] == u'%') {
            caption += u'%';
            // Skipping the second sign turns "%%d" into "%d".
            ++i;
        } else {
            caption += pattern[i];
        }
    }
    return caption;
}

}  // namespace list
