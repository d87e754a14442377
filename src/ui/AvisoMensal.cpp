#include "ui/AvisoMensal.h"

#include <QDir>
#include <QFileInfo>

#include "app/AvisoMensal.h"
#include "ui/Mensagens.h"
#include "ui/UQuadrel.h"

namespace ui {

bool AvisaExportacaoMensal(TQuadrel& janela, const app::agenda::Pastas& pastas,
                           const QDateTime& agora) {
    const auto entradas = app::agenda::LeTodas(pastas);
    if (entradas.empty()) {
        return false;
    }
    // A record that cannot be read would make every month look missing.
    QString ilegivel;
    const auto registros = app::avisomensal::LeRegistros(&ilegivel);
    if (!ilegivel.isEmpty()) {
        return false;
    }
    const auto avisos = app::avisomensal::Verifica(entradas, registros, agora);
    if (avisos.empty() || !Mensagens::Pergunta(&janela, app::avisomensal::Texto(avisos))) {
        return false;
    }
    const auto& a = avisos.front();
    // The branch when the list has it (it is filled at start when the server answered).
    const int indice = janela.cmbFilial->findData(QVariant::fromValue(a.entrada.filial));
    if (indice >= 0) {
        janela.cmbFilial->setCurrentIndex(indice);
    }
    janela.txtCodigo->setText(a.entrada.codigo);
    if (QFileInfo(a.entrada.pasta).isDir()) {
        janela.txtCaminho->setText(QDir::toNativeSeparators(a.entrada.pasta));
    }
    janela.dtInicio->SetDate(a.inicio);
    janela.dtFim->SetDate(a.fim);
    return true;
}

}  // namespace ui
