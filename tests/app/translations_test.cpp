// The program's language under sessions in Russian and in other languages:
// a table of a few texts of each kind (the engine's boxes, the words the
// engine composes, the window, the help, the close question, and Qt's own
// buttons) as the installed translations give them, and the pictures the
// compiled-in resources then give, file for file the committed drawings of
// that language. Which environment variables choose the session's language
// is Qt's reading; command_line_check runs the program under them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <functional>

#include "app/close_question.h"
#include "app/command_line.h"
#include "app/session_language.h"
#include "app/translated_text.h"
#include "update/run_messages.h"

namespace {

// Reads each text through a function at the moment a test asks for it, and compares it with the
// Russian or the English column of one table. The functions matter because the table is built
// during static initialisation, before any translator is in place. Each parameterised test makes
// an app::SessionLanguage for its case's locale and keeps it alive while it reads, since texts and
// resource pictures depend on it. The last test lets that object go and reads two texts again.
struct Translation {
    const char* what;
    std::function<QString()> shown;
    const char* russian;
    const char* english;
};

// The box is made anew on each call and never shown, so its button takes its text from the
// translators installed just then.
QString buttonText(QMessageBox::StandardButton button) {
    QMessageBox box(QMessageBox::Warning, QString(), QString(), button);
    return box.button(button)->text();
}

QString detailsButtonText() {
    QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok);
    // A detailed text makes Qt add the button that opens it. That button has no StandardButton
    // value to ask for, so the loop finds it by role: Ok has AcceptRole, this one ActionRole.
    box.setDetailedText(QStringLiteral("detail"));
    for (QAbstractButton* button : box.buttons()) {
        if (box.buttonRole(button) == QMessageBox::ActionRole) {
            return button->text();
        }
    }
    return {};
}

const Translation translations[] = {
    {"a box of the engine", [] { return app::translated(update::connectCableMessage); },
     "Подключите кабель!!", "Please connect the cable!!"},
    {"a box the engine composes",
     [] {
         // The file name and 46 must come back unchanged inside the Russian sentence too, so this
         // row also covers values placed into a translated text.
         return app::translated(update::lostDeviceMessage(
             update::placeInRun(update::RunStep::Write, false, "ZORVELANT_K7_DB_0412.dfu", 46),
             true));
     },
     "Устройство пропало во время записи ZORVELANT_K7_DB_0412.dfu на 46 % и теперь обновлено "
     "лишь частично. Когда оно вернётся, нажмите «Обновить», чтобы дописать то, чего ещё нет на "
     "месте.",
     "The device was lost during the write of ZORVELANT_K7_DB_0412.dfu at 46 %, and now holds a "
     "partial update. Once it is back, press Update to finish what is not yet in place."},
    {"a model label of two models",
     [] {
         return app::translated(update::listText({"K7", "K9"}));
     },
     "K7 и K9", "K7 and K9"},
    {"the Update button", [] { return QCoreApplication::translate("CQuillfenDlg", "Update"); },
     "Обновить", "Update"},
    {"the close question",
     [] {
         // Only the part before the first line break is compared; a change in later lines does not
         // fail this row.
         return QCoreApplication::translate("CloseQuestion", app::stopUpdateQuestion)
             .section(QLatin1Char('\n'), 0, 0);
     },
     "Обновление ещё идёт. Остановить его и закрыть программу?",
     "The update is still running. Stop it and close the program?"},
    {"the help's first line",
     [] {
         return QString::fromStdString(app::helpText("tavik-smart-update"))
             .section(QLatin1Char('\n'), 0, 0);
     },
     "Использование: tavik-smart-update [ПАРАМЕТР] [ПАПКА | ФАЙЛ]...",
     "Usage: tavik-smart-update [OPTION] [FOLDER | FILE]..."},
    {"Qt's Yes button", [] { return buttonText(QMessageBox::Yes); }, "&Да", "&Yes"},
    {"Qt's Cancel button", [] { return buttonText(QMessageBox::Cancel); }, "Отмена", "Cancel"},
    {"Qt's details button", detailsButtonText, "Показать подробности...", "Show Details..."},
};

struct SessionCase {
    const char* name;
    QLocale session;
    // Two letters, compared with the start of a locale's name: "ru" for "ru_RU".
    const char* language;       // the language chosen
    bool russian;               // the texts of the table are the Russian ones
    // Either empty or ending in a slash, as it is pasted straight between the folder and the file
    // name.
    const char* pictureFolder;  // of the word pictures, under pictures/
};

// GoogleTest finds this through the type's namespace and prints the name of a failing case instead
// of the object's bytes.
void PrintTo(const SessionCase& session, std::ostream* out) {
    *out << session.name;
}

class SessionLanguageTest : public testing::TestWithParam<SessionCase> {};

const char* const wordPictures[] = {"135_row_titles.bmp",      "136_update.bmp",
                                    "137_update_disabled.bmp", "138_exit.bmp",
                                    "139_column_titles.bmp",   "140_model.bmp"};

QString twin(const QString& name) {
    return name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("@2x.bmp");
}

}  // namespace

// Ukrainian, like German, expects English and not Russian. The names the lambda returns become
// part of the test names, so each must be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionLanguageTest,
    testing::Values(
        SessionCase{"Russian", QLocale(QLocale::Russian, QLocale::Russia), "ru", true, ""},
        SessionCase{"English", QLocale(QLocale::English, QLocale::UnitedKingdom), "en", false,
                    "en/"},
        SessionCase{"German", QLocale(QLocale::German, QLocale::Germany), "en", false, "en/"},
        SessionCase{"Ukrainian", QLocale(QLocale::Ukrainian, QLocale::Ukraine), "en", false,
                    "en/"}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST_P(SessionLanguageTest, TextsAreInTheSessionsLanguageOrEnglish) {
    const SessionCase& c = GetParam();
    const app::SessionLanguage language(c.session);
    EXPECT_EQ(language.language().name().left(2), QLatin1String(c.language));
    // The default locale has to follow the choice, not the session: the German case expects "en"
    // here, not "de".
    EXPECT_EQ(QLocale().name().left(2), QLatin1String(c.language));
    for (const Translation& text : translations) {
        SCOPED_TRACE(text.what);
        EXPECT_EQ(text.shown().toStdString(), c.russian ? text.russian : text.english);
    }
}

TEST_P(SessionLanguageTest, PicturesAreThoseDrawnInTheLanguage) {
    const SessionCase& c = GetParam();
    // Not read below, but it must live until the end of the test, as it decides which pictures the
    // resource paths give.
    const app::SessionLanguage language(c.session);
    const QString drawn = QStringLiteral(RESOURCES_FOLDER "/pictures/");
    for (const char* picture : wordPictures) {
        const QString name = QString::fromLatin1(picture);
        for (const QString& file : {name, twin(name)}) {
            SCOPED_TRACE(file.toStdString());
            const QImage shown(QStringLiteral(":/pictures/") + file);
            // Two null images compare equal, so without this a picture missing on both sides would
            // pass.
            ASSERT_FALSE(shown.isNull());
            EXPECT_EQ(shown, QImage(drawn + QLatin1String(c.pictureFolder) + file));
        }
    }
    // This picture is expected from the top folder in every session, so a language's pictures must
    // not hide the shared ones.
    EXPECT_EQ(QImage(QStringLiteral(":/pictures/129_device.bmp")),
              QImage(drawn + QStringLiteral("129_device.bmp")));
}

// The translators go with the object: texts are English again.
TEST(SessionLanguageEnd, TextsAreEnglishOnceItEnds) {
    {
        const app::SessionLanguage russian(QLocale(QLocale::Russian));
        ASSERT_EQ(app::translated(update::connectCableMessage).toStdString(),
                  "Подключите кабель!!");
    }
    EXPECT_EQ(app::translated(update::connectCableMessage).toStdString(),
              "Please connect the cable!!");
    // Qt's own texts are checked apart from the program's, as both must be back in English.
    EXPECT_EQ(buttonText(QMessageBox::Yes).toStdString(), "&Yes");
}
