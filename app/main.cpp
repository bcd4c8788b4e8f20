// The program's entry: the application object runs the start-up sequence.
#include "app/quillfen_app.h"

int main(int argc, char** argv) {
    CQuillfenApp app(argc, argv);
    return app.InitInstance();
}
