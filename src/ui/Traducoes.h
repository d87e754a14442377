// Qt's own translations, so that standard buttons speak the operator's language.
#pragma once

#include <QLocale>

class QTranslator;

// Installs qtbase's translation for the locale; false when there is none.
bool CarregaTraducoes(QTranslator& tradutor, const QLocale& local);
