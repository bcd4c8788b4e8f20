// Started by the skin store test through a symbolic link from another
// folder: prints the folder the skin store reads from and the width of the
// caption_left bitmap it finds there.
#include <QTextStream>

#include "skin/global.h"

int main() {
    CGlobal skin;
    skin.LoadBitmaps();
    QTextStream(stdout) << CGlobal::GetModuleFolder() << '\n'
                        << skin.Bitmap(SkinBitmapId::caption_left).width << '\n';
    return 0;
}
