/*
 * Loads Qt's own texts from the translations folder of the Qt in use and fixes Brazilian
 * Portuguese as the default locale.
 */
#include "ui/Traducoes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

bool CarregaTraducoes(QTranslator& tradutor, const QLocale& local) {
    if (!tradutor.load(local, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    // The application does not take ownership: tradutor must outlive its use.
    return QCoreApplication::installTranslator(&tradutor);
}

bool CarregaTraducoesDoPrograma(QTranslator& tradutor) {
    return CarregaTraducoes(tradutor, QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void UsaLocalDoPrograma() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

}  // namespace ui
