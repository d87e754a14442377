/*
 * Shows the record of past exports as a list, newest first, with a chart of RS lines per month.
 * The records are read once into registros_; preenche filters them by branch and keeps in
 * mostrados_ a pointer for each row, which the chart and the check use to get from row to record.
 * Selecting a row enables Conferir and, when all branches are listed, redraws the chart for that
 * record's branch. Conferir hands the record to the callback given to the constructor and shows
 * the text it returns.
 */
#include "ui/Historico.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>

#include "export/Arquivos.h"
#include "export/Textos.h"
#include "ui/DatePickerEdit.h"
#include "ui/Mensagens.h"

namespace ui {

namespace {

const QString kDia = QStringLiteral("dd/MM/yyyy");

// The end must be the last day of the month that starts the period: 01/02/2023 plus 28 - 1 days is
// 28/02/2023, while 01/02 to 27/02 or 01/01 to 28/02 do not count.
bool mesInteiro(const exportacao::registro::Registro& r) {
    return r.inicio.isValid() && r.inicio.day() == 1 &&
           r.fim == r.inicio.addDays(r.inicio.daysInMonth() - 1);
}

QString periodo(const exportacao::registro::Registro& r) {
    // A whole month, as the monthly job exports it, reads as its month.
    if (mesInteiro(r)) {
        return r.inicio.toString(QStringLiteral("MM/yyyy"));
    }
    return TextoDoPeriodo(r.inicio, r.fim);
}

// Empty for an export that was not written, as there is no file to look at. The situation is asked
// for again each time the list is filled, not taken from the record.
QString estado(const exportacao::registro::Registro& r, const char* prefixo, const QString& sha) {
    if (r.desfecho != exportacao::registro::Desfecho::Gravado) {
        return {};
    }
    QString pasta = QDir::fromNativeSeparators(r.pasta);
    // The folder is joined to the file name as plain text, so it has to end in a slash.
    if (!pasta.endsWith(QLatin1Char('/'))) {
        pasta += QLatin1Char('/');
    }
    return exportacao::registro::Texto(exportacao::registro::SituacaoDoArquivo(
        exportacao::NomeArquivo(pasta, prefixo, r.codigo), sha));
}

// One bar per whole month, from its latest written pair, in the months'
// order; other periods (a fortnight, the whole history) are in the list
// only, or one of them would dwarf every month.
std::vector<TGrafico::Barra> barras(const std::vector<exportacao::registro::Registro>& registros,
                                    qint64 filial) {
    std::map<QDate, TGrafico::Barra> porMes;
    for (const auto& r : registros) {
        if (r.filial == filial && r.desfecho == exportacao::registro::Desfecho::Gravado &&
            mesInteiro(r)) {
            // The records come in the order they ended, so a later one for the same month replaces
            // the earlier: January written with 100 lines and then with 120 gives a single bar of
            // 120. The map's date key keeps the months in order, which the text "MM/yyyy" would
            // not across years.
            porMes[r.inicio] = {periodo(r), r.linhasRS};
        }
    }
    std::vector<TGrafico::Barra> out;
    out.reserve(porMes.size());
    for (auto& [mes, barra] : porMes) {
        out.push_back(barra);
    }
    return out;
}

// The columns whose text can be long: elided, the whole text in the tooltip.
constexpr int kColunaResultado = 3;
// These indexes follow the header labels in criaControles and the row strings in preenche; moving
// a column means changing all three places.
constexpr int kColunaPasta = 9;
constexpr int kColunaOrigem = 11;
constexpr int kLarguraLonga = 220;
constexpr int kLarguraMinima = 80;

}  // namespace

// Serves for periods that are not a whole month, and for the open start, which would otherwise
// show as a meaningless first date.
QString TextoDoPeriodo(QDate inicio, QDate fim) {
    // The value of a start picker the operator emptied.
    if (inicio == TDatePickerEdit::DiaZero()) {
        return QStringLiteral("todo o histórico até ") + fim.toString(kDia);
    }
    return inicio.toString(kDia) + QStringLiteral(" a ") + fim.toString(kDia);
}

TGrafico::TGrafico(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chtLinhas"));
    setMinimumHeight(120);
}

void TGrafico::SetBarras(std::vector<Barra> barras) {
    barras_ = std::move(barras);
    update();
}

void TGrafico::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (barras_.empty()) {
        p.drawText(rect(), Qt::AlignCenter,
                   QStringLiteral("Nenhum mês inteiro com arquivo RS gravado"));
        return;
    }
    // Needs at least one bar, which the return above ensures; on an empty vector the iterator
    // could not be dereferenced.
    const qint64 maior =
        std::max_element(barras_.begin(), barras_.end(), [](const Barra& a, const Barra& b) {
            return a.linhas < b.linhas;
        })->linhas;
    const int texto = fontMetrics().height();
    // Leaves a line of text below the bars for the month and one above for the count. With a
    // height of 120 and text of 16, base is 100 and topo 20, so the tallest bar has 80 pixels and
    // one with half its lines has 40.
    const int base = height() - texto - 4;
    const int topo = texto + 4;
    // Each month gets an equal slot, of which the bar takes 70% with 15% free at the left. Four
    // months in 300 pixels give slots of 75, with bars 52 wide starting 11 pixels in.
    const double largura = static_cast<double>(width()) / static_cast<double>(barras_.size());
    for (std::size_t i = 0; i < barras_.size(); ++i) {
        const auto& b = barras_[i];
        const int x = static_cast<int>(static_cast<double>(i) * largura);
        const int w = std::max(1, static_cast<int>(largura * 0.7));
        // With every count at zero there is nothing to scale by, so the bars have no height and
        // only their labels show.
        const int h =
            maior > 0 ? static_cast<int>(static_cast<double>(base - topo) *
                                         static_cast<double>(b.linhas) / static_cast<double>(maior))
                      : 0;
        const QRect barra(x + static_cast<int>(largura * 0.15), base - h, w, h);
        p.fillRect(barra, palette().color(QPalette::Highlight));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(x, base - h - texto - 2, static_cast<int>(largura), texto),
                   Qt::AlignHCenter | Qt::AlignBottom, QString::number(b.linhas));
        p.drawText(QRect(x, base + 2, static_cast<int>(largura), texto), Qt::AlignHCenter,
                   b.periodo);
    }
}

// The combo is filled before the handlers are connected, so adding its items does not fill the
// list early. preenche comes after them, because its selection of the first row relies on the
// handler to enable Conferir and draw the chart. ajustaLargura needs the column widths that
// preenche sets.
THistorico::THistorico(QWidget* parent, Conferir conferir, const QString& arquivo)
    : QDialog(parent), conferir_(std::move(conferir)) {
    setObjectName(QStringLiteral("Historico"));
    setWindowTitle(QStringLiteral("Exportações anteriores"));
    resize(620, 380);
    criaControles(arquivo);
    dispoe();
    leRegistros(arquivo);
    ligaControles();
    preenche();
    ajustaLargura();
    lstRegistros->setFocus(Qt::OtherFocusReason);
}

void THistorico::criaControles(const QString& arquivo) {
    cmbFilial = new QComboBox(this);
    cmbFilial->setObjectName(QStringLiteral("cmbFilial"));
    lstRegistros = new QTreeWidget(this);
    lstRegistros->setObjectName(QStringLiteral("lstRegistros"));
    lstRegistros->setRootIsDecorated(false);
    lstRegistros->setHeaderLabels(
        {QStringLiteral("Data"), QStringLiteral("Filial"), QStringLiteral("Período"),
         QStringLiteral("Resultado"), QStringLiteral("RS"), QStringLiteral("RC"),
         QStringLiteral("Linhas RS"), QStringLiteral("Linhas RC"), QStringLiteral("Código"),
         QStringLiteral("Pasta"), QStringLiteral("Operador"), QStringLiteral("Origem")});
    lstRegistros->setTextElideMode(Qt::ElideRight);
    lstRegistros->setUniformRowHeights(true);
    chtLinhas = new TGrafico(this);
    cmdConferir = new QPushButton(QStringLiteral("&Conferir"), this);
    cmdConferir->setObjectName(QStringLiteral("cmdConferir"));
    cmdFechar = new QPushButton(QStringLiteral("Fechar"), this);
    lblAviso = new QLabel(this);
    lblAviso->setWordWrap(true);
    // Which record this is: root's window shows the machine's, shared with
    // the scheduled job (the Origem column tells their lines apart).
    lblRegistro = new QLabel(this);
    lblRegistro->setObjectName(QStringLiteral("lblRegistro"));
    lblRegistro->setText(QStringLiteral("Registro: ") + QDir::toNativeSeparators(arquivo));
    lblRegistro->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void THistorico::dispoe() {
    auto* topo = new QHBoxLayout;
    auto* lblFilial = new QLabel(QStringLiteral("&Filial:"), this);
    lblFilial->setBuddy(cmbFilial);
    topo->addWidget(lblFilial);
    topo->addWidget(cmbFilial, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(lblAviso, 1);
    botoes->addWidget(cmdConferir);
    botoes->addWidget(cmdFechar);
    auto* tudo = new QVBoxLayout(this);
    tudo->addLayout(topo);
    tudo->addWidget(lblRegistro);
    tudo->addWidget(lstRegistros, 3);
    tudo->addWidget(new QLabel(QStringLiteral("Linhas do RS por mês (meses inteiros)"), this));
    tudo->addWidget(chtLinhas, 2);
    tudo->addLayout(botoes);
}

void THistorico::leRegistros(const QString& arquivo) {
    QString erro;
    // Whatever was read is listed even when there is an error, whose text stands beside the
    // buttons; without one the label is empty.
    registros_ = exportacao::registro::Le(arquivo, &erro);
    lblAviso->setText(erro);
    // The set gives each branch once, in ascending number.
    std::set<qint64> filiais;
    for (const auto& r : registros_) {
        filiais.insert(r.filial);
    }
    // "Todas" carries an invalid value, and that, not its text or position, is how the other
    // methods recognise it.
    cmbFilial->addItem(QStringLiteral("Todas"), QVariant());
    for (qint64 f : filiais) {
        cmbFilial->addItem(QString::number(f), QVariant::fromValue(f));
    }
}

void THistorico::ligaControles() {
    connect(cmbFilial, &QComboBox::currentIndexChanged, this, [this] { preenche(); });
    connect(lstRegistros, &QTreeWidget::currentItemChanged, this, [this] {
        // With no current item the index is -1, as happens while the list is being cleared, and
        // the record is then not looked up.
        const int linha = lstRegistros->indexOfTopLevelItem(lstRegistros->currentItem());
        // Without a callback to run, the button stays disabled on every row.
        cmdConferir->setEnabled(conferir_ && linha >= 0);
        // With every branch listed, the chart follows the selected record's.
        if (!cmbFilial->currentData().isValid() && linha >= 0) {
            chtLinhas->SetBarras(barras(registros_, RegistroDaLinha(linha).filial));
        }
    });
    connect(cmdConferir, &QPushButton::clicked, this, [this] { confereSelecionado(); });
    connect(cmdFechar, &QPushButton::clicked, this, &QDialog::accept);
}

void THistorico::confereSelecionado() {
    const int linha = lstRegistros->indexOfTopLevelItem(lstRegistros->currentItem());
    // Repeats the button's own conditions, since the row is used as an index and the callback is
    // called below.
    if (linha < 0 || !conferir_) {
        return;
    }
    // The list and the buttons stay as they are while the database works.
    const std::initializer_list<QWidget*> parados{cmdConferir, cmdFechar, lstRegistros, cmbFilial};
    for (QWidget* w : parados) {
        w->setEnabled(false);
    }
    QString texto;
    // The text is filled in by reference, so it stays empty if the callback does not return one.
    Protegido(this, [&] { texto = conferir_(RegistroDaLinha(linha)); });
    for (QWidget* w : parados) {
        w->setEnabled(true);
    }
    // Empty: the check was stopped (the window closes) or its error shown.
    if (!texto.isEmpty()) {
        Mensagens::Atencao(this, texto);
    }
}

void THistorico::NomeiaFiliais(const std::map<qint64, QString>& nomes) {
    for (int i = 0; i < cmbFilial->count(); ++i) {
        const QVariant numero = cmbFilial->itemData(i);
        if (!numero.isValid()) {
            continue;
        }
        const auto nome = nomes.find(numero.toLongLong());
        if (nome != nomes.end()) {
            // Only the shown text changes. The number stays in the item's data, so the filter and
            // the current choice go on working.
            cmbFilial->setItemText(i, nome->second);
        }
    }
}

void THistorico::ajustaLargura() {
    // What the window needs besides the columns: the list's frame, a vertical scroll bar, the
    // layout's side margins and a little slack.
    const int margens =
        lstRegistros->frameWidth() * 2 +
        lstRegistros->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lstRegistros) +
        layout()->contentsMargins().left() + layout()->contentsMargins().right() + 4;
    // If no screen is known, no limit applies and no column is narrowed.
    int disponivel = std::numeric_limits<int>::max();
    if (const QScreen* tela = screen()) {
        disponivel = tela->availableGeometry().width() - 40 - margens;
    }
    int largura = 0;
    for (int c = 0; c < lstRegistros->columnCount(); ++c) {
        largura += lstRegistros->columnWidth(c);
    }
    // On a narrow screen the long texts give way first: they are whole in
    // their tooltips.
    for (int c : {kColunaPasta, kColunaOrigem, kColunaResultado}) {
        if (largura <= disponivel) {
            break;
        }
        const int antes = lstRegistros->columnWidth(c);
        // Takes away only what is missing, down to 80 pixels. With 1200 needed and 1000 available,
        // a Pasta of 220 drops to 80, leaving 1060; an Origem of 150 then drops to 90, which fits,
        // and Resultado is not touched.
        const int depois = std::max(kLarguraMinima, antes - (largura - disponivel));
        lstRegistros->setColumnWidth(c, depois);
        largura -= antes - depois;
    }
    // The window only grows here. If the columns still do not fit, it stops at the available width
    // and the list scrolls sideways.
    resize(std::max(width(), std::min(largura, disponivel) + margens), height());
}

const exportacao::registro::Registro& THistorico::RegistroDaLinha(int linha) const {
    // The pointers lead into registros_, which must therefore not change after leRegistros. A row
    // outside the list, -1 included, makes at() throw.
    return *mostrados_.at(static_cast<std::size_t>(linha));
}

void THistorico::preenche() {
    const QVariant escolhida = cmbFilial->currentData();
    lstRegistros->clear();
    mostrados_.clear();
    // Newest first: the file keeps them in the order they ended.
    for (std::size_t i = registros_.size(); i-- > 0;) {
        // The index is lowered in the loop's condition, so it runs from the last record to 0 and
        // an empty record runs no pass, without an unsigned index going below zero.
        const exportacao::registro::Registro& r = registros_[i];
        if (escolhida.isValid() && r.filial != escolhida.toLongLong()) {
            continue;
        }
        // Added in step with the tree item below, and after the filter, so position and row number
        // stay equal.
        mostrados_.push_back(&r);
        // The line counts are left blank for an export that was not written, so they are not
        // mistaken for a real zero.
        const bool gravado = r.desfecho == exportacao::registro::Desfecho::Gravado;
        // No control character of a record reaches the window: each as its
        // escape (a folder's backslashes stay as the operator knows them).
        const auto visivel = [](const QString& v) { return exportacao::textos::Visivel(v, 4096); };
        QString resultado = exportacao::registro::Texto(r.desfecho);
        if (!r.mensagem.isEmpty()) {
            resultado += QStringLiteral(": ") + visivel(r.mensagem);
        }
        const QString origem =
            r.conta.isEmpty() ? r.origem : r.origem + QStringLiteral(" (") + r.conta + u')';
        auto* item = new QTreeWidgetItem(
            lstRegistros,
            {r.quando.toString(QStringLiteral("dd/MM/yyyy HH:mm")), QString::number(r.filial),
             periodo(r), resultado, estado(r, "RS", r.sha256RS), estado(r, "RC", r.sha256RC),
             gravado ? QString::number(r.linhasRS) : QString(),
             gravado ? QString::number(r.linhasRC) : QString(), visivel(r.codigo), visivel(r.pasta),
             visivel(r.operador), visivel(origem)});
        // A long message or folder is elided in its column: whole on hover.
        item->setToolTip(kColunaResultado, resultado);
        item->setToolTip(kColunaPasta, visivel(r.pasta));
        item->setToolTip(kColunaOrigem, visivel(origem));
    }
    // With all branches listed the chart is emptied first; the selection at the end fills it again
    // if there is a row.
    chtLinhas->SetBarras(escolhida.isValid() ? barras(registros_, escolhida.toLongLong())
                                             : std::vector<TGrafico::Barra>{});
    for (int c = 0; c < lstRegistros->columnCount(); ++c) {
        lstRegistros->resizeColumnToContents(c);
        if (c == kColunaResultado || c == kColunaPasta || c == kColunaOrigem) {
            // Caps the long columns at 220 pixels, so that one long message does not set the width
            // of the window.
            lstRegistros->setColumnWidth(c, std::min(lstRegistros->columnWidth(c), kLarguraLonga));
        }
    }
    // Disabled first, so it stays so for an empty list. Otherwise selecting the newest record runs
    // the selection handler, which enables it again if there is a callback.
    cmdConferir->setEnabled(false);
    if (lstRegistros->topLevelItemCount() > 0) {
        lstRegistros->setCurrentItem(lstRegistros->topLevelItem(0));
    }
}

}  // namespace ui
