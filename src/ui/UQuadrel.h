// TQuadrel (the unit keeps its old name, UQuadrel), the program's only window:
// login, associate code, folder, branch, period, the gauge and status line of a
// run, Export and Cancel.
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
#include <optional>

#include "ui/DatePickerEdit.h"
#include "ui/Gauge.h"
#include "ui/SegundoPlano.h"

namespace exportacao {
struct Execucao;
struct Pedido;
}  // namespace exportacao

namespace exportacao::registro {
struct Registro;
}

class TDM;

namespace ui {

class TQuadrel : public QWidget {
    Q_OBJECT
  public:
    // The settings files are taken from the first of pastasConfig (each with
    // its trailing separator) that has them; by default the folders of the lookup.
    // The data module is created before the window and outlives it.
    explicit TQuadrel(TDM& dm, QStringList pastasConfig = {}, QWidget* parent = nullptr);

    // What the window is doing. The handlers re-enter each other (the work's
    // wait and a run's turns give the message loop a turn), so each of them
    // asks the state, and only Proximo, what it may do.
    enum class Estado {
        Ocioso,              // nothing under way
        Consultando,         // a login or the history's check is reading the database
        Preparando,          // a run checks and builds the sales summary
        Escrevendo,          // a run builds its lines: Cancel stops it
        Parando,             // stop requested: the run ends at its next check, writing nothing
        Gravando,            // the run saves the pair: it ends as it ends
        ErroAoEscrever,      // a run that was writing ended in an error: Cancel tidies the window
        Fechando,            // closed during a run: it goes on to its end, then the window closes
        ParandoParaFechar,   // Parando and Fechando: the run stops, then the window closes
        GravandoParaFechar,  // saving, and the window closes once saved
    };
    Q_ENUM(Estado)
    // What happens to the window.
    enum class Evento {
        Cancelar,     // Cancel answered Yes
        Fechar,       // the close box (or the program quitting)
        Consulta,     // a login or a check of the history starts
        Exportar,     // a run starts
        Escreve,      // the run found rows and builds lines
        Grava,        // the run begins saving the pair
        SemServidor,  // the closing window's watch stopped a run on a silent server
        Termina,      // the run ended (saved, no data or stopped)
        Falha,        // the run ended in an error
    };
    Q_ENUM(Evento)
    // The one table of transitions; nothing (nullopt) when the event is
    // refused in that state. A login, a check, and a run refused by its checks
    // or failing before its first line, give the window back in the state they
    // found it in (their handlers keep it).
    static std::optional<Estado> Proximo(Estado agora, Evento evento);

    Estado EstadoAtual() const { return estado_; }
    bool EmExecucao() const;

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
    // The parts of criaControles: the login strip, the folder, the branch and
    // period, the run's progress, the buttons, the folder dialog, then the
    // tab order and the handlers.
    void criaLogin();
    void criaCaminho();
    void criaFilialEPeriodo();
    void criaAndamento();
    void criaBotoes();
    void criaEscolhaPasta();
    void ligaControles();
    // After the folder dialog, however it closed: this window active, the
    // keyboard in the folder box.
    void voltaDoDialogo();
    void preencheFiliais();
    // The connection dialog from the start-up message; true when it saved.
    bool configuraConexao();
    void verificaLogin();
    void exporta();
    // The run's checks of the folder, the period and the branch: Abort when one refuses.
    void confereEntradas();
    // The success box of a saved pair, and what the operator chose in it.
    void mostraSucesso(const exportacao::Pedido& pedido, const exportacao::Execucao& r,
                       const QString& semRegistro);
    void estadoLogin(bool logado);
    // Applies the table; false (and nothing changes) when the event is refused.
    bool muda(Evento evento);
    // Cancel's Yes during a run or after its error: the stop branch.
    void paraExecucao();
    // Ends a run that a stop request caught: nothing is written.
    void interrompe();
    void guardaLembrados();
    // Conferir of the history: the record's pair against the database now.
    QString confere(const exportacao::registro::Registro& r);

    class Acompanhamento;
    friend class Acompanhamento;
    class Consulta;

    // Every statement runs through here: see SegundoPlano for why the one
    // connection is never used by two threads at once.
    SegundoPlano banco_;
    // The data module: its connection is the window's; every operation opens
    // its own query object on it.
    TDM& DM;
    QStringList pastasConfig_;
    Estado estado_ = Estado::Ocioso;
    bool mostrada_ = false;
    // The branch list has been read once (at start, or at the first login
    // that reached the server when the start-up connect failed).
    bool filiaisLidas_ = false;
    // The user number of the last login, for the record of a run.
    qint64 operador_ = -1;
    // Why the run under way ends if it is stopped, for its record.
    QString motivoDaParada_;
};

}  // namespace ui
