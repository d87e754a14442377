// Every message box of the program passes through here, so that tests can
// answer them without showing anything.
#pragma once

#include <QMessageBox>

#include <QString>
#include <QWidget>
#include "export/Cp1252.h"

#include <exception>
#include <functional>

namespace ui {

struct Caixa {
    enum Tipo {
        Atencao,   // "Atenção", information icon, OK
        Pergunta,  // "Atenção", information icon, Yes and No
        Erro,      // application title, error icon, OK
        Simples,   // application title, no icon, OK, centred on the screen
    };
    Tipo tipo;
    QString titulo;
    QString texto;
    QString detalhe = {};     // shown under the text
    bool configurar = false;  // a "Configurar…" button (QMessageBox::Apply) beside OK
    // The default and Escape button of a question, when not Yes.
    QMessageBox::StandardButton padrao = QMessageBox::Yes;
};

class Mensagens {
  public:
    // Tests install a function that answers instead of the person.
    using Resposta = std::function<QMessageBox::StandardButton(const Caixa&)>;
    static void SetResposta(Resposta resposta);

    static void Atencao(QWidget* dono, const QString& texto);
    // With a detail under the text that can be selected and copied.
    static void Atencao(QWidget* dono, const QString& texto, const QString& detalhe);
    // True on Yes; `padrao` is the button that Enter and Escape press.
    static bool Pergunta(QWidget* dono, const QString& texto,
                         QMessageBox::StandardButton padrao = QMessageBox::Yes);
    // An Atencao box with a detail and two more buttons, "Abrir pasta"
    // (QMessageBox::Open) and "Exportações anteriores" (QMessageBox::Help);
    // the button pressed.
    static QMessageBox::StandardButton Sucesso(QWidget* dono, const QString& texto,
                                               const QString& detalhe);
    // The error box: a "." is added when the text does not end in one already.
    static void Erro(QWidget* dono, const QString& texto);
    static void Simples(const QString& texto);
    // The start-up box of settings missing or failing, with "Configurar…",
    // titled with the program's name; true when that button was pressed.
    static bool SimplesConfigurar(const QString& texto);

    static QString TextoErro(const QString& texto);
};

// The text as rich text whose lines break only where it has line breaks.
QString TextoSemQuebras(const QString& texto);

// The executable's name without folder and without everything from its first
// "." on, the first character unchanged and the others in lower case.
QString TituloAplicacao();

// A control that takes the focus without the check of the box the focus
// leaves (Cancel): its own question is then the only box.
void DispensaVerificacoes(QWidget* controle);
// Whether a box that is losing the focus now checks what it holds: not when
// the focus goes to a control that dispenses with checks.
bool VerificaAoSair();
// Whether a check may show its box now: its window still shown and no other
// box up (a check queued after a focus change may run inside another box).
bool PodeMostrarVerificacao(const QWidget* campo);

// Ends a handler without any message: the guard swallows it.
struct Abort {};

// Runs an event handler: a silent abort ends it quietly, any other error is
// shown in the error box. Nothing escapes into the event loop.
template <typename F>
void Protegido(QWidget* dono, F&& handler) {
    try {
        handler();
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        Mensagens::Erro(dono, exportacao::cp1252::DeMensagem(e.what()));
    }
}

}  // namespace ui
