// The typefaces the pictures are drawn in. They are loaded from the files of
// Debian's fonts-liberation2 package by path, not matched by name, so the
// drawn words come out the same on every machine with that package.
#pragma once

#include <QFont>
#include <QString>

struct PictureFonts {
    QString regularFamily;
    QString boldFamily;

    QFont regular(int pixelSize) const;
    QFont bold(int pixelSize) const;
};

// Loads the font files; returns an error text, empty on success.
QString loadPictureFonts(PictureFonts& fonts);
