// A picture button that only shows words (the row titles, the column titles,
// the word "Модель:"): pressing it does nothing, so it takes no focus, and
// assistive technology reads it as a picture rather than a button.
#pragma once

#include <QAccessibleInterface>

#include "app/picture_button.h"

class CWordPicture : public CBitmapButton {
    Q_OBJECT

public:
    explicit CWordPicture(QWidget* parent = nullptr);
};

namespace app {

// The accessibility factory that reads word pictures as pictures.
QAccessibleInterface* wordPictureAccessible(const QString& className, QObject* object);

}  // namespace app
