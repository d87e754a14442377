/*
 * Starts Qt, its translations and the wait-cursor hook, then runs the main window over the
 * program's one data module.
 */
#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include "app/UDM.h"
#include "db/Database.h"
#include "ui/SegundoPlano.h"
#include "ui/Traducoes.h"
#include "ui/UQuadrel.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    // Standard button texts in the system's language.
    QTranslator qtbase;
    CarregaTraducoes(qtbase, QLocale::system());

    db::BusyGuard::setHook(CursorDeEspera);
    TDM dm;
    DM = &dm;
    int status = 0;
    {
        // The inner block destroys the window while DM still points to a live dm.
        TQuadrel janela;
        janela.show();
        status = QApplication::exec();
    }
    DM = nullptr;
    return status;
}
