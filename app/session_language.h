// The program's language: the first of the session's languages (LANGUAGE,
// then LC_ALL, LC_MESSAGES or LANG, as Qt reads them) that the program has
// a translation for, English when it has none. Adding a language is adding
// its translation file (app/translations/tavik-smart-update_LANG.ts) and its
// pictures: the code names no language.
#pragma once

#include <QLocale>
#include <QTranslator>

namespace app {

// While it lives, the application's texts and Qt's own (the buttons of its
// boxes, its folder chooser) are in the chosen language, and that language is
// the default locale, by which the compiled-in pictures drawn in its words
// are picked. Made after the application object, ended before it.
class SessionLanguage {
public:
    explicit SessionLanguage(const QLocale& session = QLocale::system());
    ~SessionLanguage();
    SessionLanguage(const SessionLanguage&) = delete;
    SessionLanguage& operator=(const SessionLanguage&) = delete;

    // The language chosen, as its translation names it ("ru", "en").
    QLocale language() const { return language_; }

private:
    QTranslator program_;
    QTranslator qt_;
    QLocale language_;
};

}  // namespace app
