/*
 * Builds the group that lists the monthly exports and lets the operator add or remove one. The
 * boxes are gathered into an entry for app::agendamento, whose answer goes to the text box at the
 * bottom. The list is then read again through app::agenda, so the table shows what is stored and
 * not what was typed. Row i of the table stands for entradas_[i], and both choosing a row and
 * Remover depend on that.
 */
#include "ui/ExportacaoMensal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/Agendamento.h"
#include "sistema/Acrescenta.h"
#include "ui/Mensagens.h"

namespace ui {

// The order matters: dispoe makes the group checkable and connects the folding, and carrega must
// have filled entradas_ before the check mark is decided from it.
TExportacaoMensal::TExportacaoMensal(app::agenda::Pastas pastas, QWidget* parent)
    : QGroupBox(QStringLiteral("Exportação mensal"), parent), pastas_(std::move(pastas)) {
    setObjectName(QStringLiteral("ExportacaoMensal"));
    criaControles();
    QWidget* conteudo = dispoe();
    ligaControles();
    carrega();
    setChecked(!entradas_.empty());
    // A checkable group box starts checked, so setChecked(true) changes nothing and emits no
    // toggled. Setting the visibility here makes the content agree with the check mark in both
    // cases.
    conteudo->setVisible(isChecked());
}

void TExportacaoMensal::criaControles() {
    // These six columns must keep the order of the strings built in carrega, and column 2, the
    // folder, is the one that stretches.
    lstAgenda = new QTableWidget(0, 6, this);
    lstAgenda->setHorizontalHeaderLabels({QStringLiteral("Filial"), QStringLiteral("Código"),
                                          QStringLiteral("Pasta"), QStringLiteral("Dia"),
                                          QStringLiteral("Hora"), QStringLiteral("Conta")});
    lstAgenda->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstAgenda->setSelectionMode(QAbstractItemView::SingleSelection);
    lstAgenda->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstAgenda->verticalHeader()->hide();
    lstAgenda->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    lstAgenda->setMinimumHeight(90);
    // The validator stops other characters while typing, but an empty box is still possible, so
    // Agendar checks the conversion again.
    txtFilial = new QLineEdit(this);
    txtFilial->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{1,9}")), txtFilial));
    txtCodigo = new QLineEdit(this);
    txtCodigo->setMaxLength(6);
    txtCodigo->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{1,6}")), txtCodigo));
    txtPasta = new QLineEdit(this);
    sbPasta = new QToolButton(this);
    sbPasta->setText(QStringLiteral("..."));
    spnDia = new QSpinBox(this);
    spnDia->setRange(1, app::agenda::kDiaMaximo);
    dtHora = new QTimeEdit(QTime(6, 0), this);
    dtHora->setDisplayFormat(QStringLiteral("HH:mm"));
    chkMaquina = new QCheckBox(QStringLiteral("Pela conta do sistema, com as configurações do "
                                              "computador (senão, por este usuário)"),
                               this);
    chkMaquina->setChecked(true);
    cmdAgendar = new QPushButton(QStringLiteral("Agendar"), this);
    cmdRemover = new QPushButton(QStringLiteral("Remover"), this);
    // Push buttons in a dialog are auto-default, so Enter in one of the boxes could press Agendar
    // or Remover without this.
    for (auto* b : {cmdAgendar, cmdRemover}) {
        b->setAutoDefault(false);
    }
    memAgendador = new QPlainTextEdit(this);
    memAgendador->setReadOnly(true);
    memAgendador->setMaximumHeight(110);
    // Stays hidden until there is a text to show: a reading problem from carrega or the result of
    // an action.
    memAgendador->setVisible(false);
}

QWidget* TExportacaoMensal::dispoe() {
    auto* campos = new QGridLayout;
    campos->addWidget(new QLabel(QStringLiteral("Filial:"), this), 0, 0);
    campos->addWidget(txtFilial, 0, 1);
    campos->addWidget(new QLabel(QStringLiteral("Código:"), this), 0, 2);
    campos->addWidget(txtCodigo, 0, 3);
    campos->addWidget(new QLabel(QStringLiteral("Dia:"), this), 0, 4);
    campos->addWidget(spnDia, 0, 5);
    campos->addWidget(new QLabel(QStringLiteral("Hora:"), this), 0, 6);
    campos->addWidget(dtHora, 0, 7);
    auto* pasta = new QHBoxLayout;
    pasta->addWidget(txtPasta);
    pasta->addWidget(sbPasta);
    campos->addWidget(new QLabel(QStringLiteral("Pasta:"), this), 1, 0);
    // Spans columns 1 to 7, so the folder reaches the right edge of the eight-column row above.
    campos->addLayout(pasta, 1, 1, 1, 7);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(chkMaquina);
    botoes->addStretch();
    botoes->addWidget(cmdAgendar);
    botoes->addWidget(cmdRemover);
    // Folded away until asked for (or until there are entries): the dialog
    // keeps its size on a small screen.
    auto* conteudo = new QWidget(this);
    auto* partes = new QVBoxLayout(conteudo);
    partes->setContentsMargins(0, 0, 0, 0);
    partes->addWidget(lstAgenda);
    partes->addLayout(campos);
    partes->addLayout(botoes);
    partes->addWidget(memAgendador);
    auto* tudo = new QVBoxLayout(this);
    tudo->addWidget(conteudo);
    setCheckable(true);
    connect(this, &QGroupBox::toggled, conteudo, &QWidget::setVisible);
    return conteudo;
}

void TExportacaoMensal::ligaControles() {
    connect(sbPasta, &QToolButton::clicked, this, [this] {
        const QString nome = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Pasta da exportação mensal"), txtPasta->text());
        // Cancelling the folder dialog returns an empty string, and the folder already typed is
        // then kept.
        if (!nome.isEmpty()) {
            txtPasta->setText(QDir::toNativeSeparators(nome));
        }
    });
    connect(cmdAgendar, &QPushButton::clicked, this,
            [this] { Protegido(this, [this] { Agendar(); }); });
    connect(cmdRemover, &QPushButton::clicked, this,
            [this] { Protegido(this, [this] { Remover(); }); });
    // Only the first of the signal's four arguments, the new row, is taken. The signal also comes
    // when just the column changes, which fills the boxes again from the same entry.
    connect(lstAgenda, &QTableWidget::currentCellChanged, this,
            [this](int linha) { mostraEntrada(linha); });
}

void TExportacaoMensal::mostraEntrada(int linha) {
    // The row is -1 when no cell is current, as when the table is emptied; the boxes then keep
    // their contents.
    if (linha < 0 || linha >= static_cast<int>(entradas_.size())) {
        return;
    }
    const auto& e = entradas_[static_cast<std::size_t>(linha)];
    txtFilial->setText(QString::number(e.filial));
    txtCodigo->setText(e.codigo);
    txtPasta->setText(QDir::toNativeSeparators(e.pasta));
    spnDia->setValue(e.dia);
    dtHora->setTime(e.hora);
    chkMaquina->setChecked(e.maquina);
}

void TExportacaoMensal::carrega() {
    QString problema;
    // Replaced before the row count changes: removing rows can move the current cell, and
    // mostraEntrada then already reads the new list.
    entradas_ = app::agenda::LeTodas(pastas_, &problema);
    lstAgenda->setRowCount(static_cast<int>(entradas_.size()));
    for (int i = 0; i < static_cast<int>(entradas_.size()); ++i) {
        const auto& e = entradas_[static_cast<std::size_t>(i)];
        const QStringList campos{QString::number(e.filial),
                                 e.codigo,
                                 QDir::toNativeSeparators(e.pasta),
                                 QString::number(e.dia),
                                 e.hora.toString(QStringLiteral("HH:mm")),
                                 e.maquina ? QStringLiteral("sistema") : e.conta};
        for (int c = 0; c < campos.size(); ++c) {
            // The table owns the items and deletes the one it replaces, so a reload leaks nothing.
            lstAgenda->setItem(i, c, new QTableWidgetItem(campos[c]));
        }
    }
    if (!problema.isEmpty()) {
        memAgendador->setPlainText(problema);
        memAgendador->setVisible(true);
    }
}

void TExportacaoMensal::Agendar() {
    app::agenda::Entrada e;
    bool ok = false;
    // An empty box fails the conversion and stops here, with the focus put on it. The other fields
    // go on as they are, and a refusal of them comes back as Recusado.
    e.filial = txtFilial->text().trimmed().toLongLong(&ok);
    if (!ok) {
        Mensagens::Atencao(this, QStringLiteral("Defina uma filial."));
        txtFilial->setFocus();
        return;
    }
    e.codigo = txtCodigo->text().trimmed();
    const QString pasta = txtPasta->text().trimmed();
    // Kept with forward slashes and without a trailing one: on Windows "C:\dados\" becomes
    // "C:/dados". The table and the box turn it back to native separators.
    e.pasta = pasta.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(pasta));
    e.dia = spnDia->value();
    // Rebuilt from hour and minute alone, so seconds never reach the entry.
    e.hora = QTime(dtHora->time().hour(), dtHora->time().minute());
    e.maquina = chkMaquina->isChecked();
    // The account is filled in only for a job of this user; for the system's job it stays empty
    // and the table shows "sistema".
    if (!e.maquina) {
        e.conta = QString::fromStdString(sistema::Conta());
    }
    // The program to be scheduled is taken from the folder of the running executable, so the
    // current directory does not matter.
    const auto r = app::agendamento::Agenda(
        e, pastas_,
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quadrel-cli.exe")));
    // After a refusal the list is not read again and the boxes keep what was typed, ready to be
    // corrected.
    if (r.como == app::agendamento::Como::Recusado) {
        Mensagens::Atencao(this, r.texto);
        return;
    }
    memAgendador->setPlainText(r.texto);
    memAgendador->setVisible(true);
    carrega();
}

void TExportacaoMensal::Remover() {
    const int linha = lstAgenda->currentRow();
    if (linha < 0 || linha >= static_cast<int>(entradas_.size())) {
        Mensagens::Atencao(this, QStringLiteral("Escolha na lista a exportação a remover."));
        return;
    }
    // Works from the stored entry of the row, not from the boxes, so unsaved edits there do not
    // change what is removed.
    const auto e = entradas_[static_cast<std::size_t>(linha)];
    const auto r = app::agendamento::Desagenda(e, pastas_);
    memAgendador->setPlainText(r.texto);
    memAgendador->setVisible(true);
    carrega();
}

}  // namespace ui
