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
#include "sistema/Registro.h"
#include "ui/Mensagens.h"

namespace ui {

TExportacaoMensal::TExportacaoMensal(app::agenda::Pastas pastas, QWidget* parent)
    : QGroupBox(QStringLiteral("Exportação mensal"), parent), pastas_(std::move(pastas)) {
    setObjectName(QStringLiteral("ExportacaoMensal"));
    gridAgenda = new QTableWidget(0, 6, this);
    gridAgenda->setHorizontalHeaderLabels({QStringLiteral("Filial"), QStringLiteral("Código"),
                                           QStringLiteral("Pasta"), QStringLiteral("Dia"),
                                           QStringLiteral("Hora"), QStringLiteral("Conta")});
    gridAgenda->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridAgenda->setSelectionMode(QAbstractItemView::SingleSelection);
    gridAgenda->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridAgenda->verticalHeader()->hide();
    gridAgenda->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    gridAgenda->setMinimumHeight(90);
    edFilial = new QLineEdit(this);
    edFilial->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{1,9}")), edFilial));
    edCodigo = new QLineEdit(this);
    edCodigo->setMaxLength(6);
    edCodigo->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{1,6}")), edCodigo));
    edPasta = new QLineEdit(this);
    sbPasta = new QToolButton(this);
    sbPasta->setText(QStringLiteral("..."));
    edDia = new QSpinBox(this);
    edDia->setRange(1, app::agenda::kDiaMaximo);
    edHora = new QTimeEdit(QTime(6, 0), this);
    edHora->setDisplayFormat(QStringLiteral("HH:mm"));
    chkMaquina = new QCheckBox(QStringLiteral("Pela conta do sistema, com as configurações do "
                                              "computador (senão, por este usuário)"),
                               this);
    chkMaquina->setChecked(true);
    cmdAgendar = new QPushButton(QStringLiteral("Agendar"), this);
    cmdRemover = new QPushButton(QStringLiteral("Remover"), this);
    for (auto* b : {cmdAgendar, cmdRemover}) {
        b->setAutoDefault(false);
    }
    txtAgendador = new QPlainTextEdit(this);
    txtAgendador->setReadOnly(true);
    txtAgendador->setMaximumHeight(110);
    txtAgendador->setVisible(false);

    auto* campos = new QGridLayout;
    campos->addWidget(new QLabel(QStringLiteral("Filial:"), this), 0, 0);
    campos->addWidget(edFilial, 0, 1);
    campos->addWidget(new QLabel(QStringLiteral("Código:"), this), 0, 2);
    campos->addWidget(edCodigo, 0, 3);
    campos->addWidget(new QLabel(QStringLiteral("Dia:"), this), 0, 4);
    campos->addWidget(edDia, 0, 5);
    campos->addWidget(new QLabel(QStringLiteral("Hora:"), this), 0, 6);
    campos->addWidget(edHora, 0, 7);
    auto* pasta = new QHBoxLayout;
    pasta->addWidget(edPasta);
    pasta->addWidget(sbPasta);
    campos->addWidget(new QLabel(QStringLiteral("Pasta:"), this), 1, 0);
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
    partes->addWidget(gridAgenda);
    partes->addLayout(campos);
    partes->addLayout(botoes);
    partes->addWidget(txtAgendador);
    auto* tudo = new QVBoxLayout(this);
    tudo->addWidget(conteudo);
    setCheckable(true);
    connect(this, &QGroupBox::toggled, conteudo, &QWidget::setVisible);

    connect(sbPasta, &QToolButton::clicked, this, [this] {
        const QString nome = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Pasta da exportação mensal"), edPasta->text());
        if (!nome.isEmpty()) {
            edPasta->setText(QDir::toNativeSeparators(nome));
        }
    });
    connect(cmdAgendar, &QPushButton::clicked, this,
            [this] { Protegido(this, [this] { Agendar(); }); });
    connect(cmdRemover, &QPushButton::clicked, this,
            [this] { Protegido(this, [this] { Remover(); }); });
    // A row chosen fills the boxes, to change it or to remove it.
    connect(gridAgenda, &QTableWidget::currentCellChanged, this, [this](int linha) {
        if (linha < 0 || linha >= static_cast<int>(entradas_.size())) {
            return;
        }
        const auto& e = entradas_[static_cast<std::size_t>(linha)];
        edFilial->setText(QString::number(e.filial));
        edCodigo->setText(e.codigo);
        edPasta->setText(QDir::toNativeSeparators(e.pasta));
        edDia->setValue(e.dia);
        edHora->setTime(e.hora);
        chkMaquina->setChecked(e.maquina);
    });
    carrega();
    setChecked(!entradas_.empty());
    conteudo->setVisible(isChecked());
}

void TExportacaoMensal::carrega() {
    QString problema;
    entradas_ = app::agenda::LeTodas(pastas_, &problema);
    gridAgenda->setRowCount(static_cast<int>(entradas_.size()));
    for (int i = 0; i < static_cast<int>(entradas_.size()); ++i) {
        const auto& e = entradas_[static_cast<std::size_t>(i)];
        const QStringList campos{QString::number(e.filial),
                                 e.codigo,
                                 QDir::toNativeSeparators(e.pasta),
                                 QString::number(e.dia),
                                 e.hora.toString(QStringLiteral("HH:mm")),
                                 e.maquina ? QStringLiteral("sistema") : e.conta};
        for (int c = 0; c < campos.size(); ++c) {
            gridAgenda->setItem(i, c, new QTableWidgetItem(campos[c]));
        }
    }
    if (!problema.isEmpty()) {
        txtAgendador->setPlainText(problema);
        txtAgendador->setVisible(true);
    }
}

void TExportacaoMensal::Agendar() {
    app::agenda::Entrada e;
    bool ok = false;
    e.filial = edFilial->text().trimmed().toLongLong(&ok);
    if (!ok) {
        Mensagens::Atencao(this, QStringLiteral("Defina uma filial."));
        edFilial->setFocus();
        return;
    }
    e.codigo = edCodigo->text().trimmed();
    const QString pasta = edPasta->text().trimmed();
    e.pasta = pasta.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(pasta));
    e.dia = edDia->value();
    e.hora = QTime(edHora->time().hour(), edHora->time().minute());
    e.maquina = chkMaquina->isChecked();
    if (!e.maquina) {
        e.conta = QString::fromStdString(sistema::Conta());
    }
    const auto r = app::agendamento::Agenda(
        e, pastas_,
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quadrel-cli.exe")));
    if (r.como == app::agendamento::Como::Recusado) {
        Mensagens::Atencao(this, r.texto);
        return;
    }
    txtAgendador->setPlainText(r.texto);
    txtAgendador->setVisible(true);
    carrega();
}

void TExportacaoMensal::Remover() {
    const int linha = gridAgenda->currentRow();
    if (linha < 0 || linha >= static_cast<int>(entradas_.size())) {
        Mensagens::Atencao(this, QStringLiteral("Escolha na lista a exportação a remover."));
        return;
    }
    const auto e = entradas_[static_cast<std::size_t>(linha)];
    const auto r = app::agendamento::Desagenda(e, pastas_);
    txtAgendador->setPlainText(r.texto);
    txtAgendador->setVisible(true);
    carrega();
}

}  // namespace ui
