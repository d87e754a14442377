#include "ui/UQuadrel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <charconv>
#include <map>
#include <memory>
#include <vector>

#include "app/LocalizaConfiguracao.h"
#include "app/UDM.h"
#include "comum/Texto.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "export/Arquivos.h"
#include "export/Cadastro.h"
#include "export/Conferencia.h"
#include "export/Cp1252.h"
#include "export/Execucao.h"
#include "export/Registro.h"
#include "export/Textos.h"
#include "ui/Aparencia.h"
#include "ui/AvisoMensal.h"
#include "ui/DialogoConexao.h"
#include "ui/Historico.h"
#include "ui/Mensagens.h"

namespace ui {

namespace {

void turno() { QCoreApplication::processEvents(); }

// Why a stopped run wrote nothing, for the record: Cancel, unless the
// closing window's watch stopped it.
const QString kParadaDoOperador =
    QStringLiteral("Exportação interrompida pelo operador (Cancelar); nada foi gravado.");

const QString kGravandoPergunta = QStringLiteral(
    "Os arquivos já estão sendo gravados e a exportação não pode mais ser cancelada.\n"
    "Deseja fechar o programa quando a gravação terminar?");

// UTF-8 bytes of non-ASCII characters are all above 32: the byte rule holds.
QString trim(const QString& s) {
    return QString::fromStdString(comum::texto::Trim(s.toStdString()));
}

template <typename T>
T* cria(QWidget* parent, const char* nome, int x, int y, int w, int h) {
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(nome));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* rotulo(QWidget* parent, const char* nome, int x, int y, int w, int h, const QString& texto,
               bool negrito) {
    auto* label = cria<QLabel>(parent, nome, x, y, w, h);
    label->setText(texto);
    if (negrito) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

std::unique_ptr<QSettings> lembrancas() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Tavimor"), QStringLiteral("quadrel"));
}

// Confirms a folder as it is; a file (existing or not) in an existing folder
// stands for its folder, so that nothing has to be typed to choose a folder.
class TEscolhaPasta : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList escolhidos = selectedFiles();
        if (!escolhidos.isEmpty()) {
            const QFileInfo escolhido(escolhidos.constFirst());
            if (!escolhido.isDir() && QFileInfo(escolhido.absolutePath()).isDir()) {
                done(QDialog::Accepted);
                return;
            }
        }
        QFileDialog::accept();
    }
};

// The statements of a check through the window's worker thread; nothing else
// of the window moves.
class Conferindo : public exportacao::Observador {
  public:
    Conferindo(SegundoPlano& banco, db::Connection& conexao) : banco_(banco), conexao_(conexao) {}
    void Trabalha(const std::function<void()>& trabalho) override {
        banco_.Executa(conexao_, trabalho);
    }
    bool Parar() override { return banco_.Interrompido(); }

  private:
    SegundoPlano& banco_;
    db::Connection& conexao_;
};

QString comBarra(QString pasta) {
    pasta = QDir::fromNativeSeparators(pasta);
    return pasta.endsWith(QLatin1Char('/')) ? pasta : pasta + QLatin1Char('/');
}

}  // namespace

// A login, a check of the history or the start-up's reading: the window is
// Consultando meanwhile and given back as it was found, however it ends.
class TQuadrel::Consulta {
  public:
    explicit Consulta(TQuadrel& w) : w_(w), antes_(w.estado_) { w_.estado_ = Estado::Consultando; }
    ~Consulta() { w_.estado_ = antes_; }
    Consulta(const Consulta&) = delete;
    Consulta& operator=(const Consulta&) = delete;

  private:
    TQuadrel& w_;
    Estado antes_;
};

namespace {

using E = TQuadrel::Estado;

// Cancel answered Yes, by the state it finds.
std::optional<E> depoisDeCancelar(E agora) {
    switch (agora) {
        case E::Preparando:
        case E::Escrevendo:
        case E::Parando:
            return E::Parando;
        case E::Fechando:
        case E::ParandoParaFechar:
            return E::ParandoParaFechar;
        case E::Gravando:
        case E::GravandoParaFechar:
            // Half a pair is never left: Yes only closes the program afterwards.
            return E::GravandoParaFechar;
        case E::ErroAoEscrever:
            return E::Ocioso;
        case E::Ocioso:
        case E::Consultando:
            // The program ends (a login's wait is given up).
            return agora;
    }
    return std::nullopt;
}

// The close box, by the state it finds.
std::optional<E> depoisDeFechar(E agora) {
    switch (agora) {
        case E::Preparando:
        case E::Escrevendo:
        case E::Fechando:
            return E::Fechando;
        case E::Parando:
        case E::ParandoParaFechar:
            return E::ParandoParaFechar;
        case E::Gravando:
        case E::GravandoParaFechar:
            return E::GravandoParaFechar;
        case E::Ocioso:
        case E::Consultando:
        case E::ErroAoEscrever:
            // Closes now (a login's wait is given up).
            return agora;
    }
    return std::nullopt;
}

// The run's end, in an error or not; none outside a run.
std::optional<E> depoisDoFim(E agora, bool falhou) {
    switch (agora) {
        case E::Escrevendo:
        case E::Gravando:
            // An error leaves what it was writing on show, and Export disabled.
            return falhou ? E::ErroAoEscrever : E::Ocioso;
        case E::Preparando:
        case E::Parando:
        case E::Fechando:
        case E::ParandoParaFechar:
        case E::GravandoParaFechar:
            return E::Ocioso;
        case E::Ocioso:
        case E::Consultando:
        case E::ErroAoEscrever:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Each event's column of the table; the three longest in their own functions above.
std::optional<TQuadrel::Estado> TQuadrel::Proximo(Estado agora, Evento evento) {
    const bool livre = agora == E::Ocioso || agora == E::ErroAoEscrever;
    switch (evento) {
        case Evento::Consulta:
        case Evento::Exportar:
            // One piece of database work at a time, on the one connection.
            if (!livre) return std::nullopt;
            return evento == Evento::Consulta ? E::Consultando : E::Preparando;
        case Evento::Cancelar:
            return depoisDeCancelar(agora);
        case Evento::Fechar:
            return depoisDeFechar(agora);
        case Evento::Escreve:
            if (agora == E::Preparando) return E::Escrevendo;
            if (agora == E::Fechando || agora == E::Parando || agora == E::ParandoParaFechar) {
                return agora;
            }
            return std::nullopt;
        case Evento::Grava:
            if (agora == E::Escrevendo) return E::Gravando;
            if (agora == E::Fechando) return E::GravandoParaFechar;
            return std::nullopt;
        case Evento::SemServidor:
            if (agora == E::Fechando) return E::ParandoParaFechar;
            return agora;
        case Evento::Termina:
        case Evento::Falha:
            return depoisDoFim(agora, evento == Evento::Falha);
    }
    return std::nullopt;
}

bool TQuadrel::muda(Evento evento) {
    const auto proximo = Proximo(estado_, evento);
    if (proximo) {
        estado_ = *proximo;
    }
    return proximo.has_value();
}

bool TQuadrel::EmExecucao() const {
    return estado_ != Estado::Ocioso && estado_ != Estado::Consultando &&
           estado_ != Estado::ErroAoEscrever;
}

TQuadrel::TQuadrel(TDM& dm, QStringList pastasConfig, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      DM(dm),
      pastasConfig_(std::move(pastasConfig)) {
    if (pastasConfig_.isEmpty()) {
        pastasConfig_ = app::localizaconfiguracao::Pastas(QCoreApplication::applicationDirPath());
    }
    criaControles();
    Protegido(this, [this] { FormCreate(); });
    restauraLembrados();
}

void TQuadrel::criaControles() {
    setObjectName(QStringLiteral("Quadrel"));
    setWindowTitle(QStringLiteral("Quadrel Tavimor Versão " QUADREL_VERSAO));
    setFixedSize(375, 269);
    // The program's one font (set on the application too), also where the
    // window is made without it, as in the tests.
    setFont(FonteDoPrograma());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    // Top to bottom, as the window shows them.
    criaLogin();
    criaCaminho();
    criaFilialEPeriodo();
    criaAndamento();
    criaBotoes();
    criaEscolhaPasta();
    ligaControles();
}

void TQuadrel::criaLogin() {
    Panel2 = cria<QFrame>(this, "Panel2", 0, 0, 375, 41);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label2 = rotulo(Panel2, "Label2", 10, 14, 48, 13, QStringLiteral("Usuário:"), true);
    txtUsuario = cria<QLineEdit>(Panel2, "txtUsuario", 63, 10, 41, 21);
    Label3 = rotulo(Panel2, "Label3", 113, 14, 41, 13, QStringLiteral("Senha:"), true);
    txtSenha = cria<QLineEdit>(Panel2, "txtSenha", 156, 10, 79, 21);
    txtSenha->setEchoMode(QLineEdit::Password);
    Bevel1 = cria<QFrame>(Panel2, "Bevel1", 244, 5, 2, 30);
    Bevel1->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    Label6 = rotulo(Panel2, "Label6", 258, 14, 44, 13, QStringLiteral("Código:"), true);
    txtCodigo = cria<QLineEdit>(Panel2, "txtCodigo", 311, 10, 50, 21);
    txtCodigo->setMaxLength(6);
    txtCodigo->setToolTip(QStringLiteral("Código do Associado"));
}

void TQuadrel::criaCaminho() {
    Label1 = rotulo(this, "Label1", 9, 54, 53, 13, QStringLiteral("Caminho:"), true);
    txtCaminho = cria<QLineEdit>(this, "txtCaminho", 64, 50, 272, 21);
    txtCaminho->setReadOnly(true);
    {
        QPalette p = txtCaminho->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        txtCaminho->setPalette(p);
    }
    sbCaminho = cria<QToolButton>(this, "sbCaminho", 344, 50, 23, 22);
    sbCaminho->setText(QStringLiteral("..."));
    sbCaminho->setFocusPolicy(Qt::NoFocus);
    sbCaminho->setCursor(Qt::PointingHandCursor);
    sbCaminho->setAutoRaise(true);
    {
        QFont f = sbCaminho->font();
        f.setBold(true);
        sbCaminho->setFont(f);
    }
    sbCaminho->setEnabled(false);
}

void TQuadrel::criaFilialEPeriodo() {
    Panel1 = cria<QFrame>(this, "Panel1", 5, 79, 367, 92);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label7 = rotulo(Panel1, "Label7", 15, 11, 31, 13, QStringLiteral("Filial:"), true);
    cmbFilial = cria<QComboBox>(Panel1, "cmbFilial", 50, 8, 304, 21);
    cmbFilial->setEditable(false);
    GroupBox1 = cria<QGroupBox>(Panel1, "GroupBox1", 8, 31, 352, 52);
    GroupBox1->setTitle(QStringLiteral("Periodo"));
    Label4 = rotulo(GroupBox1, "Label4", 13, 24, 17, 13, QStringLiteral("De:"), false);
    dtInicio = cria<TDatePickerEdit>(GroupBox1, "dtInicio", 36, 21, 132, 21);
    Label5 = rotulo(GroupBox1, "Label5", 183, 24, 18, 13, QStringLiteral("até:"), false);
    dtFim = cria<TDatePickerEdit>(GroupBox1, "dtFim", 208, 21, 132, 21);
}

void TQuadrel::criaAndamento() {
    lblDescricao = cria<QLabel>(this, "lblDescricao", 12, 180, 356, 13);
    lblDescricao->setAlignment(Qt::AlignCenter);
    Gauge1 = cria<TGauge>(this, "Gauge1", 10, 196, 359, 19);
    Gauge1->SetProgress(0);
    Bevel2 = cria<QFrame>(this, "Bevel2", 9, 223, 360, 2);
    Bevel2->setFrameStyle(QFrame::HLine | QFrame::Sunken);
}

void TQuadrel::criaBotoes() {
    cmdExportar = cria<QPushButton>(this, "cmdExportar", 111, 235, 75, 25);
    cmdExportar->setText(QStringLiteral("Exportar"));
    cmdExportar->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    cmdExportar->setEnabled(false);
    cmdCancelar = cria<QPushButton>(this, "cmdCancelar", 186, 235, 75, 25);
    cmdCancelar->setText(QStringLiteral("Cancelar"));
    cmdCancelar->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (auto* b : {cmdExportar, cmdCancelar}) {
        b->setAutoDefault(false);
        b->setIconSize(QSize(12, 12));
        b->installEventFilter(this);
    }
    // Cancel asks its own question; the box left is not checked first.
    DispensaVerificacoes(cmdCancelar);
}

void TQuadrel::criaEscolhaPasta() {
    SaveDialog1 = new TEscolhaPasta(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Directory mode still lists the files, so that a file can stand for its folder.
    SaveDialog1->setFileMode(QFileDialog::Directory);
    SaveDialog1->setNameFilter(QStringLiteral("Arquivo Texto (*.txt)"));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
    SaveDialog1->setDefaultSuffix(QString());
    // The program's own dialog everywhere: a system's own (Windows', a
    // desktop's) refuses a name that does not exist and knows nothing of a
    // file standing for its folder, nor of the window's language.
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    // Every column's heading and values whole, whatever the language: the
    // name takes what the others leave.
    SaveDialog1->setViewMode(QFileDialog::Detail);
    SaveDialog1->resize(720, 440);
    if (auto* vista = SaveDialog1->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* cabecalho = vista->header();
        cabecalho->setStretchLastSection(false);
        cabecalho->setMinimumSectionSize(60);
        for (int c = 0; c < cabecalho->count(); ++c) {
            cabecalho->setSectionResizeMode(
                c, c == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        }
    }
}

void TQuadrel::ligaControles() {
    // Tab order: Export, Cancel, period, branch, user, password, code, folder.
    const QList<QWidget*> ordem = {cmdExportar, cmdCancelar, dtInicio,  dtFim,     cmbFilial,
                                   txtUsuario,  txtSenha,    txtCodigo, txtCaminho};
    for (qsizetype i = 0; i + 1 < ordem.size(); ++i) {
        setTabOrder(ordem[i], ordem[i + 1]);
    }

    connect(sbCaminho, &QToolButton::clicked, this, [this] { sbCaminhoClick(); });
    connect(cmdCancelar, &QPushButton::clicked, this, [this] { cmdCancelarClick(); });
    connect(cmdExportar, &QPushButton::clicked, this, [this] { cmdExportarClick(); });
    txtUsuario->installEventFilter(this);
    txtSenha->installEventFilter(this);
    txtCaminho->installEventFilter(this);
    txtCodigo->installEventFilter(this);

    // Beside the controls, not among them: the window stays as it is.
    auto* historico = new QAction(QStringLiteral("Exportações anteriores..."), this);
    historico->setObjectName(QStringLiteral("acaoHistorico"));
    historico->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    historico->setShortcutContext(Qt::WindowShortcut);
    addAction(historico);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(historico, &QAction::triggered, this, [this] { mostraHistorico(); });
}

void TQuadrel::FormCreate() {
    app::localizaconfiguracao::Origem origem;
    // A failure at start says first which settings it came from and what
    // they lack, the library's text last.
    auto comOrigem = [&origem](const std::exception& e) {
        return origem.Mensagem(e, exportacao::cp1252::DeMensagem(e.what()));
    };
    const Consulta consulta(*this);
    for (;;) {
        try {
            // The same settings as the unattended export.
            origem = app::localizaconfiguracao::Configura(DM.Conexao, pastasConfig_);
            banco_.Executa(DM.Conexao, [this] { DM.Conexao.connect(); });
            break;
        } catch (const std::exception& e) {
            // Saved settings are used at once, without a restart.
            if (!Mensagens::SimplesConfigurar(comOrigem(e)) || !configuraConexao()) {
                break;
            }
        }
    }
    // Without a connection the failure has been shown once; the first login
    // that reaches the server fills the list.
    if (DM.Conexao.connected()) {
        try {
            preencheFiliais();
        } catch (const std::exception& e) {
            // Connected without a database named, say.
            Mensagens::Erro(this, comOrigem(e));
        }
    }
}

bool TQuadrel::configuraConexao() {
    TDialogoConexao dialogo(pastasConfig_);
    return dialogo.exec() == QDialog::Accepted;
}

void TQuadrel::preencheFiliais() {
    std::vector<exportacao::Filial> filiais;
    banco_.Executa(DM.Conexao, [this, &filiais] {
        DM.Conexao.ensureAlive();
        db::Query Temp{DM.Conexao};
        filiais = exportacao::Filiais(Temp);
    });
    filiaisLidas_ = true;
    for (const auto& f : filiais) {
        cmbFilial->addItem(QString::number(f.numero) + QStringLiteral(" - ") +
                               exportacao::cp1252::Decodifica(f.nome),
                           QVariant::fromValue(static_cast<qint64>(f.numero)));
        cmbFilial->setCurrentIndex(-1);
        turno();
    }
    // Also when the list is filled only at the first login.
    selecionaFilialLembrada();
}

void TQuadrel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!mostrada_) {
        mostrada_ = true;
        if (const QScreen* s = screen()) {
            move(s->availableGeometry().center() - rect().center());
        }
        Protegido(this, [this] { FormShow(); });
        // The settings are read and the dates set; the login is still to come.
        Protegido(this, [this] {
            AvisaExportacaoMensal(*this, app::agenda::PastasPadrao(), QDateTime::currentDateTime());
        });
    }
}

void TQuadrel::FormShow() {
    dtInicio->SetDate(QDate::currentDate());
    dtFim->SetDate(QDate::currentDate());
    txtUsuario->setFocus(Qt::OtherFocusReason);
}

void TQuadrel::sbCaminhoClick() {
    Protegido(this, [this] {
        const QString atual = trim(txtCaminho->text());
        if (!atual.isEmpty() && QFileInfo(atual).isDir()) {
            SaveDialog1->setDirectory(atual);
        }
        const int resposta = SaveDialog1->exec();
        voltaDoDialogo();
        if (resposta != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) {
            return;
        }
        const QFileInfo escolhido(SaveDialog1->selectedFiles().constFirst());
        const QString pasta = QDir::toNativeSeparators(
            escolhido.isDir() ? escolhido.absoluteFilePath() : escolhido.absolutePath());
        txtCaminho->setText(pasta.endsWith(QDir::separator()) ? pasta : pasta + QDir::separator());
    });
}

void TQuadrel::voltaDoDialogo() {
    // Enter in the name box's completer list closes the dialog but leaves the
    // list up, holding the keyboard for the hidden dialog.
    for (auto* completer : SaveDialog1->findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr) {
            completer->popup()->hide();
        }
    }
    for (int i = 0; i < 8 && QApplication::activePopupWidget() != nullptr; ++i) {
        QApplication::activePopupWidget()->close();
    }
    activateWindow();
    raise();
    txtCaminho->setFocus(Qt::OtherFocusReason);
}

void TQuadrel::cmdCancelarClick() {
    Protegido(this, [this] {
        if (estado_ == Estado::Gravando || estado_ == Estado::GravandoParaFechar) {
            // The run goes on to its own end (the success box, Export
            // disabled), and Yes then closes the program.
            if (Mensagens::Pergunta(this, kGravandoPergunta)) {
                muda(Evento::Cancelar);
            }
            return;
        }
        // While Yes would end the program, no single stray key (an Escape
        // meant for a popup, an Enter on the focused button) answers it.
        const bool encerra = estado_ == Estado::Ocioso || estado_ == Estado::Consultando;
        if (!Mensagens::Pergunta(this, QStringLiteral("Deseja cancelar a exportação dos dados?"),
                                 encerra ? QMessageBox::No : QMessageBox::Yes)) {
            return;
        }
        if (estado_ == Estado::Ocioso || estado_ == Estado::Consultando) {
            // A login still waiting on the server (a connect that may wait
            // for ever) is given up, quietly.
            banco_.Interrompe(DM.Conexao);
            // Queued: the running handler, if any, goes to its end first.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        // The state may have changed during the question's own turns.
        if (muda(Evento::Cancelar)) {
            paraExecucao();
        }
    });
}

void TQuadrel::paraExecucao() {
    Gauge1->SetProgress(0);
    cmdExportar->setEnabled(true);
    lblDescricao->clear();
    // The statement under way, if any, is stopped on the server; a second
    // Yes during the same statement changes nothing.
    banco_.Interrompe(DM.Conexao);
    turno();
}

void TQuadrel::closeEvent(QCloseEvent* event) {
    const Estado antes = estado_;
    muda(Evento::Fechar);
    if (estado_ == Estado::Ocioso || estado_ == Estado::Consultando ||
        estado_ == Estado::ErroAoEscrever) {
        if (antes == Estado::Consultando) {
            // A login or check waiting on the server is given up, quietly.
            banco_.Interrompe(DM.Conexao);
        }
        QWidget::closeEvent(event);
        return;
    }
    // The run finishes (files saved, final message answered) and then the
    // program ends; but a run that waits on a server gone silent is stopped,
    // writing nothing.
    banco_.SoEnquantoResponde(DM.Conexao);
    event->ignore();
}

bool TQuadrel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QChar c = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                            ? QChar(13)
                            : (key->text().isEmpty() ? QChar() : key->text().front());
        if (watched == txtUsuario) {
            return txtUsuarioKeyPress(c);
        }
        if (watched == txtSenha) {
            return txtSenhaKeyPress(c);
        }
        if (watched == txtCaminho) {
            return txtCaminhoKeyDown(*key);
        }
        if ((watched == cmdExportar || watched == cmdCancelar) &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            // Enter presses the focused button, as Space does.
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched == txtCodigo) {
        // Typing replaces a remembered code, however the focus came: after
        // the mouse press that brought it, which would place the cursor.
        QTimer::singleShot(0, txtCodigo, [this] {
            if (txtCodigo->hasFocus()) {
                txtCodigo->selectAll();
            }
        });
    } else if (event->type() == QEvent::FocusOut && watched == txtUsuario) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            VerificaAoSair()) {
            // After the focus change has finished, so that the focus can go back.
            QTimer::singleShot(0, this, [this] { txtUsuarioExit(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TQuadrel::txtCaminhoKeyDown(const QKeyEvent& key) {
    const bool abre = ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
                       key.modifiers() == Qt::NoModifier) ||
                      (key.key() == Qt::Key_F4 && key.modifiers() == Qt::NoModifier) ||
                      (key.key() == Qt::Key_Down && key.modifiers() == Qt::AltModifier);
    if (!abre) {
        return false;
    }
    // The same rule as the "..." button: only after a login.
    if (sbCaminho->isEnabled()) {
        sbCaminhoClick();
    }
    return true;
}

void TQuadrel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdCancelar->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TQuadrel::restauraLembrados() {
    const auto l = lembrancas();
    const QString pasta = l->value(QStringLiteral("pasta")).toString();
    if (!pasta.isEmpty() && QFileInfo(pasta).isDir()) {
        txtCaminho->setText(pasta);
    }
    txtCodigo->setText(l->value(QStringLiteral("codigo")).toString());
    selecionaFilialLembrada();
}

void TQuadrel::selecionaFilialLembrada() {
    if (cmbFilial->currentIndex() >= 0) {
        return;
    }
    bool ok = false;
    const qint64 filial = lembrancas()->value(QStringLiteral("filial")).toLongLong(&ok);
    if (ok) {
        cmbFilial->setCurrentIndex(cmbFilial->findData(QVariant::fromValue(filial)));
    }
}

void TQuadrel::guardaLembrados() {
    const auto l = lembrancas();
    l->setValue(QStringLiteral("pasta"), txtCaminho->text());
    l->setValue(QStringLiteral("filial"), cmbFilial->currentData().toLongLong());
    l->setValue(QStringLiteral("codigo"), txtCodigo->text());
}

bool TQuadrel::txtUsuarioKeyPress(QChar key) {
    if (key == QChar(13)) {
        txtSenha->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

void TQuadrel::txtUsuarioExit() {
    Protegido(this, [this] {
        if (!PodeMostrarVerificacao(txtUsuario) || txtUsuario->hasFocus()) {
            return;
        }
        if (trim(txtUsuario->text()).isEmpty()) {
            Mensagens::Atencao(this, exportacao::textos::kDefinaUsuario);
            txtUsuario->setFocus(Qt::OtherFocusReason);
            throw Abort{};
        }
    });
}

bool TQuadrel::txtSenhaKeyPress(QChar key) {
    if (key != QChar(13)) {
        return false;
    }
    // The one connection does one piece of work at a time: no login during
    // a run, nor a second one while the first still reads.
    if (Proximo(estado_, Evento::Consulta)) {
        const Consulta consulta(*this);
        Protegido(this, [this] { verificaLogin(); });
    }
    return true;
}

void TQuadrel::estadoLogin(bool logado) {
    sbCaminho->setEnabled(logado);
    cmdExportar->setEnabled(logado);
    const QColor cor = logado ? palette().color(QPalette::Button)
                              : QApplication::palette(txtUsuario).color(QPalette::Base);
    for (QLineEdit* e : {txtUsuario, txtSenha}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, cor);
        e->setPalette(p);
    }
}

void TQuadrel::verificaLogin() {
    const std::string digitos = comum::texto::SoNumeros(txtUsuario->text().toStdString());
    const auto senha = exportacao::cp1252::Codifica(trim(txtSenha->text()));
    qint64 usuario = 0;
    const auto [fim, erro] =
        std::from_chars(digitos.data(), digitos.data() + digitos.size(), usuario);
    // No digits, a number beyond 64 bits or a password the code page cannot
    // hold: no such user can exist.
    bool achou = false;
    if (!digitos.empty() && erro == std::errc() && senha) {
        try {
            banco_.Executa(DM.Conexao, [&] {
                DM.Conexao.ensureAlive();
                db::Query Temp{DM.Conexao};
                achou = exportacao::UsuarioValido(Temp, usuario, *senha);
            });
        } catch (const db::Error&) {
            // Given up by Cancel: the program is closing.
            if (banco_.Interrompido()) {
                throw Abort{};
            }
            throw;
        }
        if (!filiaisLidas_) {
            preencheFiliais();
        }
    }
    if (!achou) {
        Mensagens::Atencao(this, exportacao::textos::kLoginInvalido);
        txtUsuario->setFocus(Qt::OtherFocusReason);
        estadoLogin(false);
        throw Abort{};
    }
    estadoLogin(true);
    operador_ = usuario;
    txtCodigo->setFocus(Qt::OtherFocusReason);
}

void TQuadrel::cmdExportarClick() {
    // A click queued during the run's own message-loop turns, or during a
    // login's statement, starts nothing.
    const Estado antes = estado_;
    if (!muda(Evento::Exportar)) {
        return;
    }
    // Greyed from the click: the checks' boxes and the statements included.
    const bool habilitado = cmdExportar->isEnabled();
    cmdExportar->setEnabled(false);
    bool falhou = false;
    try {
        exporta();
    } catch (const Abort&) {
        // A check refused the entries.
        falhou = true;
    } catch (const std::exception& e) {
        falhou = true;
        Mensagens::Erro(this, exportacao::cp1252::DeMensagem(e.what()));
    }
    const bool fecha = estado_ == Estado::Fechando || estado_ == Estado::ParandoParaFechar ||
                       estado_ == Estado::GravandoParaFechar;
    if (falhou && estado_ == Estado::Preparando) {
        // Before any line: the window stays as the run found it.
        estado_ = antes;
        cmdExportar->setEnabled(habilitado);
    } else {
        muda(falhou ? Evento::Falha : Evento::Termina);
    }
    if (fecha) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TQuadrel::interrompe() {
    Gauge1->SetProgress(0);
    lblDescricao->clear();
    turno();
}

// What the window shows of a run, and where the run's database work goes.
class TQuadrel::Acompanhamento : public exportacao::Observador {
  public:
    explicit Acompanhamento(TQuadrel& w, QString codigo) : w_(w), codigo_(std::move(codigo)) {
        intervalo = w.IntervaloTurnos;
    }

    void Trabalha(const std::function<void()>& trabalho) override {
        // The statements and the saving take a time nobody knows beforehand:
        // the gauge shows that work goes on, and no percentage.
        w_.Gauge1->SetOcupado(true);
        try {
            w_.banco_.Executa(w_.DM.Conexao, trabalho);
        } catch (...) {
            w_.Gauge1->SetOcupado(false);
            terminou();
            throw;
        }
        w_.Gauge1->SetOcupado(false);
        terminou();
    }

    void Inicio(exportacao::Fase fase) override {
        if (fase == exportacao::Fase::GerandoRS) {
            w_.muda(Evento::Escreve);
        }
        w_.lblDescricao->setText(exportacao::Status(fase, codigo_));
        if (fase != exportacao::Fase::Processando) {
            // Not the last phase's 100 % while this one's summary is read.
            w_.Gauge1->SetProgress(0);
        }
        if (fase == exportacao::Fase::GerandoRS) {
            w_.cmdExportar->setEnabled(false);
        }
        turno();
    }

    void Total(std::size_t linhas) override {
        w_.Gauge1->SetOcupado(false);
        w_.Gauge1->SetProgress(0);
        w_.Gauge1->SetMaxValue(static_cast<qint64>(linhas));
        turno();
    }

    void Progresso(std::size_t feitas) override {
        // A stop resets the gauge: it stays there.
        if (!Parar()) {
            w_.Gauge1->SetProgress(static_cast<qint64>(feitas));
        }
        turno();
    }

    bool Parar() override {
        return w_.estado_ == Estado::Parando || w_.estado_ == Estado::ParandoParaFechar;
    }

    void Gravando() override { w_.muda(Evento::Grava); }

  private:
    void terminou() {
        // Stopped because the server stopped answering while the window closes.
        if (w_.banco_.Interrompido() && w_.estado_ == Estado::Fechando) {
            w_.motivoDaParada_ = QStringLiteral(
                "Exportação interrompida ao fechar a janela: o servidor não respondia; nada "
                "foi gravado.");
        }
        if (w_.banco_.Interrompido()) {
            w_.muda(Evento::SemServidor);
        }
    }

    TQuadrel& w_;
    QString codigo_;
};

void TQuadrel::confereEntradas() {
    namespace textos = exportacao::textos;
    const QString caminho = trim(txtCaminho->text());
    if (caminho.isEmpty() || !QFileInfo(caminho).isDir()) {
        Mensagens::Atencao(this, textos::kCaminhoInvalido);
        throw Abort{};
    }
    if (dtFim->Date() < dtInicio->Date()) {
        Mensagens::Atencao(this, textos::kPeriodoInvalido);
        dtInicio->setFocus(Qt::OtherFocusReason);
        throw Abort{};
    }
    if (trim(cmbFilial->currentText()).isEmpty()) {
        Mensagens::Atencao(this, textos::kDefinaFilial);
        cmbFilial->setFocus(Qt::OtherFocusReason);
        throw Abort{};
    }
}

void TQuadrel::exporta() {
    namespace textos = exportacao::textos;
    confereEntradas();
    // The entries that passed the checks are the run's, whatever changes in
    // the window meanwhile: both summaries cover the same period.
    exportacao::Pedido pedido;
    pedido.inicio = dtInicio->Date();
    pedido.fim = dtFim->Date();
    pedido.filial = cmbFilial->currentData().toLongLong();
    pedido.pasta = txtCaminho->text();
    pedido.codigo = txtCodigo->text();

    const QString operador = operador_ >= 0 ? QString::number(operador_) : QString();
    const auto anota = [&](exportacao::registro::Desfecho d, const QString& mensagem = {},
                           const exportacao::Execucao& r = {}) {
        return exportacao::registro::Anota(exportacao::registro::DaExecucao(
            pedido, exportacao::registro::kJanela, operador, d, mensagem, r));
    };

    motivoDaParada_ = kParadaDoOperador;
    Acompanhamento acompanhamento(*this, pedido.codigo);
    exportacao::Execucao r;
    try {
        db::Query Temp{DM.Conexao};
        r = exportacao::Executa(DM.Conexao, Temp, pedido, acompanhamento);
    } catch (const std::exception& e) {
        anota(exportacao::registro::Desfecho::Erro, exportacao::cp1252::DeMensagem(e.what()));
        throw;
    }
    switch (r.resultado) {
        case exportacao::Resultado::Parado:
            anota(exportacao::registro::Desfecho::Parado, motivoDaParada_);
            interrompe();
            return;
        case exportacao::Resultado::SemDados:
            anota(exportacao::registro::Desfecho::SemDados);
            Mensagens::Atencao(this, textos::kSemDados);
            lblDescricao->clear();
            cmdExportar->setEnabled(true);
            return;
        case exportacao::Resultado::Gravado:
            break;
    }
    guardaLembrados();
    // Beside the success, never instead of it.
    mostraSucesso(pedido, r, anota(exportacao::registro::Desfecho::Gravado, {}, r));
}

void TQuadrel::mostraSucesso(const exportacao::Pedido& pedido, const exportacao::Execucao& r,
                             const QString& semRegistro) {
    namespace textos = exportacao::textos;
    const auto botao = Mensagens::Sucesso(
        this, textos::kSucesso,
        QStringLiteral("Filial %1, %2\n")
                .arg(QString::number(pedido.filial), TextoDoPeriodo(pedido.inicio, pedido.fim)) +
            exportacao::TextoDosGravados(
                QFileInfo(r.nomeRS).absoluteFilePath(), static_cast<qsizetype>(r.linhasRS),
                QFileInfo(r.nomeRC).absoluteFilePath(), static_cast<qsizetype>(r.linhasRC)) +
            (semRegistro.isEmpty() ? QString() : QStringLiteral("\n\n") + semRegistro));
    if (botao == QMessageBox::Open) {
        const QString pasta = QFileInfo(r.nomeRS).absolutePath();
        // No program to open folders with (on Linux, xdg-open): the operator
        // gets the path to open by hand.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(pasta))) {
            Mensagens::Atencao(this,
                               QStringLiteral("Não foi possível abrir a pasta dos arquivos: "
                                              "nenhum programa do sistema a abriu. A pasta é:"),
                               QDir::toNativeSeparators(pasta));
        }
    }
    Gauge1->SetProgress(0);
    lblDescricao->clear();
    turno();
    if (botao == QMessageBox::Help) {
        // Once this run's handler has ended.
        QTimer::singleShot(0, this, [this] { mostraHistorico(); });
    }
}

void TQuadrel::mostraHistorico() {
    // Not inside a run's or a login's own message-loop turns.
    if (!Proximo(estado_, Evento::Consulta)) {
        return;
    }
    // Conferir reads the database: only after a login, as the export.
    THistorico::Conferir conferir;
    if (sbCaminho->isEnabled()) {
        conferir = [this](const exportacao::registro::Registro& r) { return confere(r); };
    }
    THistorico dialogo(this, conferir);
    std::map<qint64, QString> nomes;
    for (int i = 0; i < cmbFilial->count(); ++i) {
        nomes[cmbFilial->itemData(i).toLongLong()] = cmbFilial->itemText(i);
    }
    dialogo.NomeiaFiliais(nomes);
    dialogo.exec();
}

QString TQuadrel::confere(const exportacao::registro::Registro& r) {
    if (!Proximo(estado_, Evento::Consulta)) {
        return {};
    }
    exportacao::Pedido pedido{r.inicio, r.fim, r.filial, comBarra(r.pasta), r.codigo};
    pedido.emMemoria = true;
    exportacao::conferencia::Par arquivos;
    try {
        arquivos = exportacao::conferencia::LePar(pedido.pasta, pedido.codigo);
    } catch (const exportacao::conferencia::ErroConferencia& e) {
        return QString::fromStdString(e.what());
    }
    Conferindo observador(banco_, DM.Conexao);
    exportacao::Execucao x;
    {
        const Consulta consulta(*this);
        db::Query Temp{DM.Conexao};
        x = exportacao::Executa(DM.Conexao, Temp, pedido, observador);
    }
    if (x.resultado == exportacao::Resultado::Parado) {
        return {};
    }
    const auto c = exportacao::conferencia::ComparaPar(arquivos, x.rs, x.rc);
    // Which pair, against which branch and period.
    const QString par = QStringLiteral("%1 e %2\nFilial %3, %4")
                            .arg(QDir::toNativeSeparators(
                                     exportacao::NomeArquivo(pedido.pasta, "RS", pedido.codigo)),
                                 QDir::toNativeSeparators(
                                     exportacao::NomeArquivo(pedido.pasta, "RC", pedido.codigo)),
                                 QString::number(r.filial), TextoDoPeriodo(r.inicio, r.fim));
    return (c.Confere() ? exportacao::conferencia::kConferem : c.Resumo()) +
           QStringLiteral("\n\n") + par;
}

}  // namespace ui
