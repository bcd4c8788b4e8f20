// The words of the main window's word pictures in each language the
// pictures are drawn in, read from picture_words.json (compiled into the
// drawing program): adding a language is adding an entry there.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct PictureWords {
    QString language;       // "ru"
    QString folder;         // under pictures/; empty for the program's own words
    QStringList rowTitles;  // three, top to bottom
    QString update;
    QString exit;
    QStringList columnTitles;  // four, left to right
    QString model;
};

// Every language's words, the program's own first; an error text instead
// when the table cannot be read.
QString loadPictureWords(QList<PictureWords>& words);
