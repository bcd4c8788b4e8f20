// The word picture and its accessible interface.
#include "app/word_picture.h"

#include <QAccessibleWidget>

// Makes the button unreachable by keyboard or click focus, and supplies the factory through which
// Qt's accessibility layer gets its Graphic role.
CWordPicture::CWordPicture(QWidget* parent) : CBitmapButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

namespace app {

QAccessibleInterface* wordPictureAccessible(const QString& className, QObject* object) {
    // Null for other classes lets Qt go on to its other factories.
    if (className != QLatin1String(CWordPicture::staticMetaObject.className())) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<CWordPicture*>(object), QAccessible::Graphic);
}

}  // namespace app
