/*
 * Lets the operator enter the database connection, tries it, and writes it to the user's or the
 * machine's folder only after a successful test. The constructor builds and lays out the controls,
 * picks the destination, loads the current settings and connects the signals last. Testar and
 * Gravar share one path: testa copies the boxes into testados_ and starts teste_, relogio_ polls
 * it through confere, and termina reports and, if gravar_ is set, saves. A non-null teste_ means a
 * test is running, which changes what testa and reject do.
 */
#include "ui/DialogoConexao.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/LocalizaConfiguracao.h"
#include "app/TesteDeConexao.h"
#include "ui/ExportacaoMensal.h"
#include "ui/Mensagens.h"

namespace ui {

namespace {
// cleanPath drops a final slash and resolves .. steps, so C:/a/ equals C:/a; letter case still
// counts.
bool mesmaPasta(const QString& a, const QString& b) {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}
}  // namespace

// An empty folder argument means the program's own folder; a given one takes its place.
TDialogoConexao::TDialogoConexao(QStringList busca, QWidget* parent, QString usuario,
                                 QString maquina)
    : QDialog(parent),
      busca_(std::move(busca)),
      pastaUsuario_(usuario.isEmpty() ? app::configurar::PastaDoUsuario() : std::move(usuario)),
      pastaMaquina_(maquina.isEmpty() ? app::configurar::PastaDaMaquina() : std::move(maquina)) {
    setObjectName(QStringLiteral("DialogoConexao"));
    setWindowTitle(QStringLiteral("Configurar conexão"));
    criaControles();
    dispoe();
    escolheDestino();
    ligaControles();
}

void TDialogoConexao::criaControles() {
    txtServidor = new QLineEdit(this);
    spnPorta = new QSpinBox(this);
    spnPorta->setRange(1, 65535);
    spnPorta->setValue(3306);
    txtBanco = new QLineEdit(this);
    txtConta = new QLineEdit(QStringLiteral("root"), this);
    txtConta->setToolTip(QStringLiteral("Recomendada uma conta só de leitura."));
    txtSenha = new QLineEdit(this);
    txtSenha->setEchoMode(QLineEdit::Password);
    txtCa = new QLineEdit(this);
    txtCa->setPlaceholderText(QStringLiteral("opcional"));
    sbCa = new QToolButton(this);
    sbCa->setText(QStringLiteral("..."));
    chkVerifica = new QCheckBox(QStringLiteral("Verificar o certificado do servidor"), this);
    rbUsuario = new QRadioButton(QStringLiteral("Para este usuário (%1)").arg(pastaUsuario_), this);
    rbMaquina = new QRadioButton(
        QStringLiteral("Para o computador todo e a exportação mensal (%1)").arg(pastaMaquina_),
        this);
    lblMaquina = new QLabel(this);
    lblMaquina->setWordWrap(true);
    lblEmUso = new QLabel(this);
    lblEmUso->setObjectName(QStringLiteral("lblEmUso"));
    lblEmUso->setWordWrap(true);
    memRelatorio = new QPlainTextEdit(this);
    memRelatorio->setReadOnly(true);
    memRelatorio->setMinimumSize(520, 150);
    cmdTestar = new QPushButton(QStringLiteral("&Testar"), this);
    cmdGravar = new QPushButton(QStringLiteral("&Gravar"), this);
    cmdFechar = new QPushButton(QStringLiteral("Fechar"), this);
    // Without this, Enter in a text box could press one of these buttons.
    for (auto* b : {cmdTestar, cmdGravar, cmdFechar}) {
        b->setAutoDefault(false);
    }
}

// The monthly group gets the standard folders only when both folders are the program's own; a
// different one in either place hands it the given pair.
void TDialogoConexao::dispoe() {
    auto* ca = new QHBoxLayout;
    ca->addWidget(txtCa);
    ca->addWidget(sbCa);
    auto* campos = new QFormLayout;
    campos->addRow(QStringLiteral("Servidor:"), txtServidor);
    campos->addRow(QStringLiteral("Porta:"), spnPorta);
    campos->addRow(QStringLiteral("Banco de dados:"), txtBanco);
    campos->addRow(QStringLiteral("Conta:"), txtConta);
    campos->addRow(QStringLiteral("Senha:"), txtSenha);
    campos->addRow(QStringLiteral("Certificado da autoridade (TLS):"), ca);
    campos->addRow(QString(), chkVerifica);
    campos->addRow(QStringLiteral("Gravar:"), rbUsuario);
    campos->addRow(QString(), rbMaquina);
    campos->addRow(QString(), lblMaquina);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(cmdTestar);
    botoes->addWidget(cmdGravar);
    botoes->addWidget(cmdFechar);
    auto* tudo = new QVBoxLayout(this);
    tudo->addWidget(lblEmUso);
    tudo->addLayout(campos);
    tudo->addWidget(memRelatorio);
    // The scheduled exports keep their entries beside the settings.
    grpMensal = new TExportacaoMensal(pastaUsuario_ == app::configurar::PastaDoUsuario() &&
                                              pastaMaquina_ == app::configurar::PastaDaMaquina()
                                          ? app::agenda::PastasPadrao()
                                          : app::agenda::Pastas{pastaUsuario_, pastaMaquina_},
                                      this);
    tudo->addWidget(grpMensal);
    tudo->addLayout(botoes);
}

void TDialogoConexao::escolheDestino() {
    // Only where the program may write: otherwise said, and how.
    const bool podeMaquina = pastaMaquina_ == app::configurar::PastaDaMaquina()
                                 ? app::configurar::PodeGravarParaAMaquina()
                                 : app::configurar::PodeGravar(pastaMaquina_);
    rbMaquina->setEnabled(podeMaquina);
    lblMaquina->setVisible(!podeMaquina);
    lblMaquina->setText(
        QStringLiteral("Para gravar para o computador todo, abra esta janela "
                       "como administrador (root)."));

    // The boxes show the settings the program uses now, wherever they are;
    // Gravar goes where they are when that is one of the two, else to the
    // operator's folder.
    if (!busca_.isEmpty() &&
        app::localizaconfiguracao::TemIni(app::localizaconfiguracao::Escolhe(busca_))) {
        // emUso_ stays empty when the chosen folder has no ini file, and the rest of the dialog
        // reads that as no settings in use.
        emUso_ = app::localizaconfiguracao::Escolhe(busca_);
    }
    // Settings in use in a machine folder that cannot be written still load into the boxes, but
    // the user's folder is selected for saving.
    const bool daMaquina = podeMaquina && !emUso_.isEmpty() && mesmaPasta(emUso_, pastaMaquina_);
    (daMaquina ? rbMaquina : rbUsuario)->setChecked(true);
    carrega(emUso_.isEmpty() ? pastaUsuario_ : emUso_);
    // The radio signals are connected later, so the first text is asked for here.
    dizEmUso();
}

void TDialogoConexao::ligaControles() {
    // The two radio buttons exclude each other, so a change of either toggles this one; one
    // connection is enough.
    connect(rbUsuario, &QRadioButton::toggled, this, [this] { dizEmUso(); });
    connect(sbCa, &QToolButton::clicked, this, [this] {
        const QString nome = QFileDialog::getOpenFileName(
            this, QStringLiteral("Certificado da autoridade"), txtCa->text(),
            QStringLiteral("Certificados (*.pem *.crt *.cer);;Todos (*)"));
        if (!nome.isEmpty()) {
            txtCa->setText(QDir::toNativeSeparators(nome));
        }
    });
    connect(cmdTestar, &QPushButton::clicked, this, [this] { testa(false); });
    connect(cmdGravar, &QPushButton::clicked, this, [this] { testa(true); });
    connect(cmdFechar, &QPushButton::clicked, this, [this] { reject(); });
    // The test is polled every 50 ms, so its end is handled in the window's event loop. The timer
    // runs only between testa and termina.
    relogio_.setInterval(50);
    connect(&relogio_, &QTimer::timeout, this, [this] { confere(); });
}

TDialogoConexao::~TDialogoConexao() = default;

// Only an empty server leaves its box alone; the other boxes take what LeAtuais returns, replacing
// the initial 3306 and root. The password itself is not put in its box: temSenha_ and the
// placeholder tell that one is kept.
void TDialogoConexao::carrega(const QString& pasta) {
    const app::configurar::Atuais a = app::configurar::LeAtuais(pasta);
    if (!a.valores.servidor.isEmpty()) {
        txtServidor->setText(a.valores.servidor);
    }
    txtBanco->setText(a.valores.banco);
    txtConta->setText(a.valores.usuario);
    spnPorta->setValue(static_cast<int>(a.valores.porta));
    txtCa->setText(a.valores.ca);
    chkVerifica->setChecked(a.valores.verifica);
    temSenha_ = a.temSenha;
    linhaDaSenha_ = a.linhaDaSenha;
    txtSenha->setPlaceholderText(temSenha_ ? QStringLiteral("senha guardada; digite para trocar")
                                           : QString());
    // A password file problem is told only where an ini exists, so a folder not yet configured
    // stays quiet.
    if (!a.problema.isEmpty() && app::localizaconfiguracao::TemIni(pasta)) {
        memRelatorio->setPlainText(
            QStringLiteral("O arquivo de senha %1%2 %3: digite a senha para gravar um novo.")
                .arg(pasta, QLatin1String(app::localizaconfiguracao::kArquivoSenha), a.problema));
    }
}

// The text depends on the chosen destination, so it is rebuilt when the choice changes. With the
// user's settings in use and the machine's folder chosen, Sombra decides between a warning that
// the old ones still win and a note that the new ones take over.
void TDialogoConexao::dizEmUso() {
    const QString destino = rbMaquina->isChecked() ? pastaMaquina_ : pastaUsuario_;
    const QString ini = QLatin1String(app::localizaconfiguracao::kArquivoIni);
    if (emUso_.isEmpty()) {
        lblEmUso->setText(QStringLiteral("Nenhuma pasta tem ainda o arquivo %1: o programa vai "
                                         "usar o que for gravado aqui.")
                              .arg(ini));
        return;
    }
    QString texto =
        QStringLiteral("O programa usa agora as configurações de %1%2 (abaixo).").arg(emUso_, ini);
    if (!app::configurar::Sombra(destino, busca_).isEmpty()) {
        texto +=
            QLatin1Char(' ') + QStringLiteral(
                                   "Gravando em %1, ele continua a usar as de %2, que vem antes "
                                   "na busca: remova %2%3 para valer o que gravar aqui.")
                                   .arg(destino, emUso_, ini);
    } else if (!mesmaPasta(destino, emUso_)) {
        texto += QLatin1Char(' ') +
                 QStringLiteral("Gravando em %1, ele passa a usar as de %1.").arg(destino);
    }
    lblEmUso->setText(texto);
}

app::configurar::Valores TDialogoConexao::valores() const {
    app::configurar::Valores v;
    v.servidor = txtServidor->text().trimmed();
    v.porta = static_cast<unsigned>(spnPorta->value());
    v.banco = txtBanco->text().trimmed();
    v.usuario = txtConta->text().trimmed();
    // An empty box keeps the password kept; without one, no password.
    if (!txtSenha->text().isEmpty() || !temSenha_) {
        v.senha = txtSenha->text();
    }
    v.ca = txtCa->text().trimmed();
    v.verifica = chkVerifica->isChecked();
    return v;
}

void TDialogoConexao::testa(bool gravar) {
    // One test at a time: a second would replace teste_ while it runs.
    if (teste_) {
        return;
    }
    testados_ = valores();
    if (testados_.servidor.isEmpty() || testados_.banco.isEmpty()) {
        Mensagens::Atencao(this, QStringLiteral("Informe o servidor e o banco de dados."));
        (testados_.servidor.isEmpty() ? txtServidor : txtBanco)->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString problema;
    const auto texto = app::configurar::TextoDaSenha(testados_, linhaDaSenha_, problema);
    if (!app::configurar::ConfereNomes(testados_, problema)) {
        memRelatorio->setPlainText(problema);
        return;
    }
    // IniComValores is called here only to learn whether the two values can be written; the text
    // it makes is discarded. With no texto the || stops first, so this call cannot overwrite
    // problema.
    if (!texto ||
        !app::configurar::IniComValores({}, testados_.servidor, testados_.banco, problema)) {
        memRelatorio->setPlainText(problema);
        return;
    }
    // From here the tested values are fixed: edits made in the boxes during the test reach neither
    // the test nor the file.
    texto_ = *texto;
    gravar_ = gravar;
    memRelatorio->setPlainText(
        QStringLiteral("Testando a conexão com %1…").arg(testados_.servidor));
    cmdTestar->setEnabled(false);
    cmdGravar->setEnabled(false);
    cmdFechar->setText(QStringLiteral("Cancelar"));
    teste_ = std::make_unique<app::configurar::Teste>(testados_, texto_);
    relogio_.start();
}

void TDialogoConexao::confere() {
    if (teste_ && teste_->Terminou()) {
        termina();
    }
}

// The result is copied out before teste_ is destroyed, and clearing teste_ lets testa and reject
// work normally again.
void TDialogoConexao::termina() {
    relogio_.stop();
    const app::configurar::Relatorio r = teste_->Resultado();
    teste_.reset();
    cmdTestar->setEnabled(true);
    cmdGravar->setEnabled(true);
    cmdFechar->setText(QStringLiteral("Fechar"));
    QStringList linhas = r.linhas;
    // gravar_ is false after a plain test or a cancel, so neither adds this line nor reaches the
    // save below.
    if (gravar_ && !r.ok) {
        linhas << QStringLiteral("O teste falhou: nada foi gravado.");
    }
    memRelatorio->setPlainText(linhas.join(QLatin1Char('\n')));
    if (!gravar_ || !r.ok) {
        return;
    }
    // The destination, unlike the values, is read at the end of the test.
    const bool daMaquina = rbMaquina->isChecked();
    const QString pasta = daMaquina ? pastaMaquina_ : pastaUsuario_;
    if (const QString falha = app::configurar::Grava(testados_, texto_, pasta, daMaquina);
        !falha.isEmpty()) {
        memRelatorio->appendPlainText(falha);
        Mensagens::Erro(this, falha);
        return;
    }
    gravada_ = pasta;
    QString feito = QStringLiteral("Configuração gravada em %1.").arg(pasta);
    if (const QString nota = app::configurar::Sombra(pasta, busca_); !nota.isEmpty()) {
        feito += QLatin1Char('\n') + nota;
    }
    memRelatorio->appendPlainText(feito);
    Mensagens::Atencao(this, feito);
    accept();
}

// Fechar, Esc and the window's close button all arrive here.
void TDialogoConexao::reject() {
    // Cancel during a test gives the test up; the dialog stays.
    if (teste_) {
        // Only a request: teste_ lives until relogio_ sees that it ended and termina restores the
        // buttons. Clearing gravar_ keeps a test that succeeds anyway from being saved.
        teste_->Cancela();
        gravar_ = false;
        return;
    }
    QDialog::reject();
}

}  // namespace ui
