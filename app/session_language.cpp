// Loading the translations: the program's from its resources, Qt's from the
// system's Qt translations (Debian's qt6-translations-l10n).
#include "app/session_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace app {
namespace {

// The program's compiled-in translations, one per language.
constexpr const char* translationFolder = ":/translations";
constexpr const char* translationName = "tavik-smart-update";

}  // namespace

// The program's texts are English: a session in a language it has no
// translation for gets English throughout, Qt's texts too, rather than a
// mixture.
SessionLanguage::SessionLanguage(const QLocale& session) : language_(QLocale::English) {
    if (program_.load(session, QLatin1String(translationName), QStringLiteral("_"),
                      QLatin1String(translationFolder))) {
        language_ = QLocale(program_.language());
        QCoreApplication::installTranslator(&program_);
        if (qt_.load(language_, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(&qt_);
        }
    }
    QLocale::setDefault(language_);
}

SessionLanguage::~SessionLanguage() {
    QCoreApplication::removeTranslator(&qt_);
    QCoreApplication::removeTranslator(&program_);
}

}  // namespace app
