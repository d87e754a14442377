// Qt's own translations, so that standard buttons and dialogs speak the
// program's language.
#pragma once

#include <QLocale>

class QTranslator;

namespace ui {

// Installs qtbase's translation for the locale; false when there is none.
bool CarregaTraducoes(QTranslator& tradutor, const QLocale& local);

// Qt's Brazilian Portuguese, whatever the desktop's language: every text of
// the program is Portuguese, and so must "Sim", "Não", "Cancelar", "Abrir" be.
bool CarregaTraducoesDoPrograma(QTranslator& tradutor);

// Brazilian Portuguese as every widget's locale, whatever LANG says (C.UTF-8
// included): dates as dd/mm/aaaa, the calendar's month and day names. Before
// the first widget is made.
void UsaLocalDoPrograma();

}  // namespace ui
