/*
 * Turns a Caixa into a modal message box and gives back the button pressed. The functions that
 * show a box choose its kind, title and buttons, then go through mostra, which hands the Caixa to
 * the installed answer function if there is one and opens a real box otherwise. That function is
 * shared by the whole program. The focus helpers near the end stand apart: a mark on the control
 * taking the focus, and the windows now up, decide whether a field's check may run.
 */
#include "ui/Mensagens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace ui {

namespace {

// Empty means real boxes; setting an empty function brings them back.
Mensagens::Resposta resposta;

const char* const kDispensa = "quadrelDispensaVerificacoes";

QMessageBox::StandardButton mostra(QWidget* dono, const Caixa& caixa,
                                   QMessageBox::StandardButtons botoes) {
    if (resposta) {
        return resposta(caixa);
    }
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    if (caixa.tipo == Caixa::Atencao || caixa.tipo == Caixa::Pergunta) {
        icone = QMessageBox::Information;
    } else if (caixa.tipo == Caixa::Erro) {
        icone = QMessageBox::Critical;
    }
    QMessageBox box(icone, caixa.titulo, caixa.texto, botoes, dono);
    if (caixa.tipo == Caixa::Simples) {
        // Line by line as written: a folder is never broken across two lines.
        box.setTextFormat(Qt::RichText);
        // Rich text would otherwise collapse spaces and wrap long paths.
        box.setText(TextoSemQuebras(caixa.texto));
    }
    if (!caixa.detalhe.isEmpty()) {
        box.setInformativeText(caixa.detalhe);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // With No as padrao, a stray Enter or Escape answers No. With Yes nothing is set here and Qt's
    // own choice stands.
    if (caixa.tipo == Caixa::Pergunta && caixa.padrao != QMessageBox::Yes) {
        box.setDefaultButton(caixa.padrao);
        box.setEscapeButton(caixa.padrao);
    }
    // Null unless the caller asked for Open, so other boxes skip this. OK takes Enter and Escape,
    // so neither opens the folder by accident.
    if (QAbstractButton* abrir = box.button(QMessageBox::Open)) {
        abrir->setText(QStringLiteral("Abrir pasta"));
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    if (QAbstractButton* configurar = box.button(QMessageBox::Apply)) {
        configurar->setText(QStringLiteral("Configurar…"));
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    if (QAbstractButton* historico = box.button(QMessageBox::Help)) {
        historico->setText(QStringLiteral("Exportações anteriores"));
    }
    if (caixa.tipo == Caixa::Simples) {
        // Sized first: the centring below subtracts half of the box's final size.
        box.adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            box.move(screen->availableGeometry().center() - box.rect().center());
        }
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void Mensagens::SetResposta(Resposta r) { resposta = std::move(r); }

void Mensagens::Atencao(QWidget* dono, const QString& texto) {
    mostra(dono, {Caixa::Atencao, QStringLiteral("Atenção"), texto}, QMessageBox::Ok);
}

void Mensagens::Atencao(QWidget* dono, const QString& texto, const QString& detalhe) {
    mostra(dono, {Caixa::Atencao, QStringLiteral("Atenção"), texto, detalhe}, QMessageBox::Ok);
}

bool Mensagens::Pergunta(QWidget* dono, const QString& texto, QMessageBox::StandardButton padrao) {
    Caixa caixa{Caixa::Pergunta, QStringLiteral("Atenção"), texto};
    caixa.padrao = padrao;
    return mostra(dono, caixa, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton Mensagens::Sucesso(QWidget* dono, const QString& texto,
                                               const QString& detalhe) {
    return mostra(dono, {Caixa::Atencao, QStringLiteral("Atenção"), texto, detalhe},
                  QMessageBox::Ok | QMessageBox::Open | QMessageBox::Help);
}

QString Mensagens::TextoErro(const QString& texto) {
    if (!texto.isEmpty() && texto.back() > QLatin1Char('.')) {
        return texto + QLatin1Char('.');
    }
    return texto;
}

void Mensagens::Erro(QWidget* dono, const QString& texto) {
    mostra(dono, {Caixa::Erro, TituloAplicacao(), TextoErro(texto)}, QMessageBox::Ok);
}

void Mensagens::Simples(const QString& texto) {
    mostra(nullptr, {Caixa::Simples, TituloAplicacao(), texto}, QMessageBox::Ok);
}

// Escaping comes before the line breaks are replaced; the other way round the <br> tags would be
// escaped too and shown as text.
QString TextoSemQuebras(const QString& texto) {
    return QStringLiteral("<div style=\"white-space:pre\">%1</div>")
        .arg(texto.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

bool Mensagens::SimplesConfigurar(const QString& texto) {
    // The program as the operator knows it: its window and its menu entry.
    Caixa caixa{Caixa::Simples, QStringLiteral("Quadrel Tavimor"), texto};
    // Tells an installed answer function about the button; the real box gets it from Apply below.
    caixa.configurar = true;
    return mostra(nullptr, caixa, QMessageBox::Ok | QMessageBox::Apply) == QMessageBox::Apply;
}

// "QUADREL.exe" gives "Quadrel", while "quadrel.exe" stays "quadrel" because the first character
// is kept.
QString TituloAplicacao() {
    QString nome = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const auto ponto = nome.indexOf(QLatin1Char('.'));
    if (ponto >= 0) {
        nome.truncate(ponto);
    }
    if (nome.size() > 1) {
        nome = nome.left(1) + nome.mid(1).toLower();
    }
    return nome;
}

void DispensaVerificacoes(QWidget* controle) { controle->setProperty(kDispensa, true); }

bool VerificaAoSair() {
    // Set before the old focus hears that it lost it.
    const QWidget* destino = QApplication::focusWidget();
    // An unmarked control has no such property, which reads as false, so the check runs; it also
    // runs when no widget has the focus.
    return destino == nullptr || !destino->property(kDispensa).toBool();
}

bool PodeMostrarVerificacao(const QWidget* campo) {
    return campo->window()->isVisible() && QApplication::activeModalWidget() == nullptr;
}

}  // namespace ui
