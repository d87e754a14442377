#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include "app/UDM.h"
#include "db/Database.h"
#include "ui/Traducoes.h"
#include "ui/UQuadrel.h"

namespace {
void cursorDeEspera(bool ocupado) {
    if (ocupado) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    // Standard button texts in the system's language.
    QTranslator qtbase;
    CarregaTraducoes(qtbase, QLocale::system());

    db::BusyGuard::setHook(cursorDeEspera);
    TDM dm;
    DM = &dm;
    int status = 0;
    {
        TQuadrel janela;
        janela.show();
        status = QApplication::exec();
    }
    DM = nullptr;
    return status;
}
