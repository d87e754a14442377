#include "ui/Aparencia.h"

#include <QApplication>
#include <QStringList>

namespace ui {

QFont FonteDoPrograma() {
    QFont fonte(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                            QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    fonte.setStyleHint(QFont::SansSerif);
    fonte.setPixelSize(11);
    return fonte;
}

void AplicaFonteDoPrograma() { QApplication::setFont(FonteDoPrograma()); }

}  // namespace ui
