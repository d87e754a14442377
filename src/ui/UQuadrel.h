// The program's only window: login, associate code, folder, branch, period,
// the gauge and status line of a run, Export and Cancel.
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <chrono>

#include "db/Database.h"
#include "ui/DatePickerEdit.h"
#include "ui/Gauge.h"
#include "ui/SegundoPlano.h"

namespace registro {
struct Registro;
}

class TQuadrel : public QWidget {
    Q_OBJECT
  public:
    // The settings files are taken from the first of pastasConfig (each with
    // its trailing separator) that has them; by default the folders of the lookup.
    explicit TQuadrel(QStringList pastasConfig = {}, QWidget* parent = nullptr);

    QFrame* Panel2;
    QLabel* Label2;
    QLineEdit* txtUsuario;
    QLabel* Label3;
    QLineEdit* txtSenha;
    QFrame* Bevel1;
    QLabel* Label6;
    QLineEdit* txtCodigo;
    QLabel* Label1;
    QLineEdit* txtCaminho;
    QToolButton* sbCaminho;
    QFrame* Panel1;
    QLabel* Label7;
    QComboBox* cmbFilial;
    QGroupBox* GroupBox1;
    QLabel* Label4;
    TDatePickerEdit* dtInicio;
    QLabel* Label5;
    TDatePickerEdit* dtFim;
    QLabel* lblDescricao;
    TGauge* Gauge1;
    QFrame* Bevel2;
    QPushButton* cmdExportar;
    QPushButton* cmdCancelar;
    QFileDialog* SaveDialog1;

    // "S": no run is writing (idle, or a stop was requested); "N": a run writes lines.
    QString Parar;

    bool EmExecucao() const { return emExecucao_; }

    // How often a run moves the gauge and gives the message loop a turn
    // (besides each phase change and its end).
    std::chrono::milliseconds IntervaloTurnos{15};

    void FormCreate();
    void FormShow();
    void sbCaminhoClick();
    void cmdCancelarClick();
    void cmdExportarClick();
    // Return true when the key was handled.
    bool txtUsuarioKeyPress(QChar key);
    void txtUsuarioExit();
    bool txtSenhaKeyPress(QChar key);
    // Enter, F4 or Alt+Down in the folder box opens the folder choice.
    bool txtCaminhoKeyDown(const QKeyEvent& key);

    // Folder, branch and code of the last successful run, kept per OS user
    // (QSettings "Tavimor"/"quadrel"); never the login or the password.
    void restauraLembrados();
    // Chooses the remembered branch when it is in the list and none is chosen yet.
    void selecionaFilialLembrada();

    // "Exportações anteriores": from the success box, the context menu and Ctrl+H.
    void mostraHistorico();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void criaControles();
    // After the folder dialog, however it closed: this window active, the
    // keyboard in the folder box.
    void voltaDoDialogo();
    void preencheFiliais();
    // The connection dialog from the start-up message; true when it saved.
    bool configuraConexao();
    void verificaLogin();
    void exporta();
    void estadoLogin(bool logado);
    // Ends a run that a stop request caught: nothing is written.
    void interrompe();
    void guardaLembrados();
    // Conferir of the history: the record's pair against the database now.
    QString confere(const registro::Registro& r);

    class Acompanhamento;
    friend class Acompanhamento;

    // Every statement runs through here: see SegundoPlano for why the one
    // connection is never used by two threads at once.
    SegundoPlano banco_;
    QStringList pastasConfig_;
    bool mostrada_ = false;
    bool emExecucao_ = false;
    bool fecharAoTerminar_ = false;
    bool emLogin_ = false;
    // A run's statement is under way: Cancel stops it on the server.
    bool emComando_ = false;
    bool pararPedido_ = false;
    // The run is saving the pair: it is no longer stopped, it ends as it ends.
    bool gravando_ = false;
    // The branch list has been read once (at start, or at the first login
    // that reached the server when the start-up connect failed).
    bool filiaisLidas_ = false;
    // The user number of the last login, for the record of a run.
    qint64 operador_ = -1;
};
