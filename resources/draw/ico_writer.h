// Writes Windows icon files (.ico) that hold several sizes of one picture.
// Qt's own ICO writer stores a single image per file, while the skin needs
// 16, 24 and 32 pixel images side by side so the loader can pick each size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Builds the bytes of an icon file with one 32-bit entry per image, in the
// given order. Every image must be square and at most 256 pixels wide.
// Returns an empty array when an image breaks those rules.
QByteArray encodeIco(const QList<QImage>& images);

// Writes encodeIco(images) to path; returns an error text, empty on success.
QString writeIcoFile(const QString& path, const QList<QImage>& images);
