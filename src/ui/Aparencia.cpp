/*
 * Builds the application font from the faces that FacesDaJanela lists, in that order, and sets it
 * on QApplication for widgets to inherit.
 */
#include "ui/Aparencia.h"

#include <QApplication>
#include <QStringList>

#include "sistema/Fontes.h"

namespace ui {

QFont FonteDoPrograma() {
    QStringList faces;
    for (const std::string& face : sistema::FacesDaJanela()) {
        faces << QString::fromStdString(face);
    }
    QFont fonte(faces);
    fonte.setStyleHint(QFont::SansSerif);
    fonte.setPixelSize(11);
    return fonte;
}

void AplicaFonteDoPrograma() { QApplication::setFont(FonteDoPrograma()); }

}  // namespace ui
