// "Configurar conexão": the server, the account and TLS, tested on a worker
// thread ("Testar") and saved in the operator's or the machine's folder
// ("Gravar" tests first and writes nothing when the test fails).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>

#include "app/GravaConfiguracao.h"

namespace app::configurar {
class Teste;
}

namespace ui {

class TExportacaoMensal;

class TDialogoConexao : public QDialog {
    Q_OBJECT
  public:
    // busca: the folders of the settings lookup, in order; usuario and
    // maquina the two folders it may save in (by default the system's).
    explicit TDialogoConexao(QStringList busca, QWidget* parent = nullptr, QString usuario = {},
                             QString maquina = {});
    ~TDialogoConexao() override;

    QLineEdit* txtServidor;
    QSpinBox* spnPorta;
    QLineEdit* txtBanco;
    QLineEdit* txtConta;
    QLineEdit* txtSenha;
    QLineEdit* txtCa;
    QToolButton* sbCa;
    QCheckBox* chkVerifica;
    QRadioButton* rbUsuario;
    QRadioButton* rbMaquina;
    QLabel* lblMaquina;
    // Whose settings the program uses now, and whether saving changes that.
    QLabel* lblEmUso;
    QPlainTextEdit* memRelatorio;
    QPushButton* cmdTestar;
    QPushButton* cmdGravar;
    QPushButton* cmdFechar;
    TExportacaoMensal* grpMensal;

    bool Testando() const { return teste_ != nullptr; }
    // The folder of the last save; empty before one.
    const QString& Gravada() const { return gravada_; }

  protected:
    void reject() override;

  private:
    // The constructor's phases: the controls, their layout, which settings
    // are shown and where Gravar writes, and the handlers.
    void criaControles();
    void dispoe();
    void escolheDestino();
    void ligaControles();
    void carrega(const QString& pasta);
    void dizEmUso();
    void testa(bool gravar);
    void confere();
    void termina();
    app::configurar::Valores valores() const;

    QStringList busca_;
    QString pastaUsuario_;
    QString pastaMaquina_;
    QString emUso_;  // the folder of the settings in use; empty when none has them
    std::string linhaDaSenha_;
    bool temSenha_ = false;
    bool gravar_ = false;
    QString gravada_;
    app::configurar::Valores testados_;
    std::string texto_;
    std::unique_ptr<app::configurar::Teste> teste_;
    QTimer relogio_;
};

}  // namespace ui
