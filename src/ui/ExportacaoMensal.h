// "Exportação mensal" of the connection dialog: the scheduled exports of the
// previous month (branch, associate code, folder, day, hour), with Agendar
// and Remover. What the system's scheduler could not be told directly (no
// systemd, not root) is shown as commands ready to copy.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>

#include <vector>

#include "app/Agenda.h"

namespace ui {

class TExportacaoMensal : public QGroupBox {
    Q_OBJECT
  public:
    // pastas: where the entries are kept (by default the system's).
    explicit TExportacaoMensal(app::agenda::Pastas pastas, QWidget* parent = nullptr);

    QTableWidget* lstAgenda;
    QLineEdit* txtFilial;
    QLineEdit* txtCodigo;
    QLineEdit* txtPasta;
    QToolButton* sbPasta;
    QSpinBox* spnDia;
    QTimeEdit* dtHora;
    QCheckBox* chkMaquina;
    QPushButton* cmdAgendar;
    QPushButton* cmdRemover;
    QPlainTextEdit* memAgendador;

    const std::vector<app::agenda::Entrada>& Entradas() const { return entradas_; }
    void Agendar();
    void Remover();

  private:
    // The constructor's phases: the controls, their layout (the foldable
    // part returned) and the handlers.
    void criaControles();
    QWidget* dispoe();
    void ligaControles();
    // A row chosen fills the boxes, to change it or to remove it.
    void mostraEntrada(int linha);
    void carrega();

    app::agenda::Pastas pastas_;
    std::vector<app::agenda::Entrada> entradas_;
};

}  // namespace ui
