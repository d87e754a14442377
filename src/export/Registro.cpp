#include "export/Registro.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimeZone>

#include "export/Textos.h"
#include "sistema/Erros.h"
#include "sistema/Registro.h"

namespace exportacao::registro {

namespace {

const QString kData = QStringLiteral("dd/MM/yyyy HH:mm");
const QString kDia = QStringLiteral("dd/MM/yyyy");
// Read back only up to this size: years of monthly records are a few hundred KiB.
constexpr qint64 kMaximo = 64LL * 1024 * 1024;

QString fuso(const QDateTime& quando) {
    const int segundos = quando.offsetFromUtc();
    const int minutos = (segundos < 0 ? -segundos : segundos) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(segundos < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutos / 60, 2, 10, QLatin1Char('0'))
        .arg(minutos % 60, 2, 10, QLatin1Char('0'));
}

// "UTC-03:00" as seconds; false when it is not such a text.
bool leFuso(const QString& texto, int& segundos) {
    if (texto.size() != 9 || !texto.startsWith(QStringLiteral("UTC")) || texto[6] != u':' ||
        (texto[3] != u'+' && texto[3] != u'-')) {
        return false;
    }
    bool okH = false;
    bool okM = false;
    const int h = texto.mid(4, 2).toInt(&okH);
    const int m = texto.mid(7, 2).toInt(&okM);
    segundos = (h * 60 + m) * 60 * (texto[3] == u'-' ? -1 : 1);
    return okH && okM;
}

// A spreadsheet takes a field that starts with one of these for a formula;
// so does one that does after apostrophes, once one of them is taken off.
bool pareceFormula(const QString& v) {
    qsizetype i = 0;
    while (i < v.size() && v[i] == u'\'') {
        ++i;
    }
    return i < v.size() && QStringLiteral("=+-@\t\r").contains(v[i]);
}

// One field of a CSV line: one line always, quoted when it holds ";" or '"',
// and never a formula (a folder or a server's message could start like one):
// an apostrophe before it, the spreadsheet's own mark for text, taken off
// again when the record is read.
QString campo(const QString& valor) {
    QString v = exportacao::textos::Visivel(valor, 4096);
    if (pareceFormula(v)) {
        v.prepend(QLatin1Char('\''));
    }
    if (!v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('"'))) {
        return v;
    }
    QString dobrado = v;
    dobrado.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + dobrado + QLatin1Char('"');
}

// The fields of one CSV line; false when a quote is left open.
bool separa(const QString& linha, QStringList& campos) {
    campos.clear();
    QString atual;
    bool aspas = false;
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const QChar c = linha[i];
        if (aspas) {
            if (c == u'"') {
                if (i + 1 < linha.size() && linha[i + 1] == u'"') {
                    atual += c;
                    ++i;
                } else {
                    aspas = false;
                }
            } else {
                atual += c;
            }
        } else if (c == u'"') {
            aspas = true;
        } else if (c == u';') {
            campos << atual;
            atual.clear();
        } else {
            atual += c;
        }
    }
    campos << atual;
    // The apostrophe that kept a field from reading as a formula.
    for (QString& c : campos) {
        if (c.startsWith(QLatin1Char('\'')) && pareceFormula(c)) {
            c.remove(0, 1);
        }
    }
    return !aspas;
}

QString numero(std::int64_t n) { return QString::number(n); }

bool desfecho(const QString& texto, Desfecho& d) {
    for (Desfecho x : {Desfecho::Gravado, Desfecho::SemDados, Desfecho::Parado, Desfecho::Erro}) {
        if (Texto(x) == texto) {
            d = x;
            return true;
        }
    }
    return false;
}

bool hex64(const QString& s) {
    if (s.size() != 64) {
        return false;
    }
    for (const QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

// A line that is not a whole record gives false.
bool registro(const QString& linha, Registro& r) {
    QStringList c;
    if (!separa(linha, c) || c.size() != Colunas().size()) {
        return false;
    }
    int segundos = 0;
    const QDateTime local = QDateTime::fromString(c[0], kData);
    if (!local.isValid() || !leFuso(c[1], segundos)) {
        return false;
    }
    r.quando = QDateTime(local.date(), local.time(), QTimeZone(segundos));
    if (!r.quando.isValid()) {
        return false;  // an offset no zone has
    }
    r.conta = c[2];
    r.operador = c[3];
    r.origem = c[4];
    bool ok = false;
    r.filial = c[5].toLongLong(&ok);
    if (!ok) {
        return false;
    }
    r.inicio = QDate::fromString(c[6], kDia);
    r.fim = QDate::fromString(c[7], kDia);
    r.codigo = c[8];
    r.pasta = c[9];
    if (!r.inicio.isValid() || !r.fim.isValid() || !desfecho(c[10], r.desfecho)) {
        return false;
    }
    r.mensagem = c[11];
    if (r.desfecho == Desfecho::Gravado) {
        bool okRS = false;
        bool okRC = false;
        r.linhasRS = c[12].toLongLong(&okRS);
        r.linhasRC = c[14].toLongLong(&okRC);
        if (!okRS || !okRC || !hex64(c[13]) || !hex64(c[15])) {
            return false;
        }
        r.sha256RS = c[13];
        r.sha256RC = c[15];
    }
    r.versao = c[16];
    // The version is the line's last field: a cut there leaves it empty.
    return !r.versao.isEmpty();
}

}  // namespace

QString Texto(Desfecho d) {
    switch (d) {
        case Desfecho::Gravado:
            return QStringLiteral("gravado");
        case Desfecho::SemDados:
            return QStringLiteral("sem dados");
        case Desfecho::Parado:
            return QStringLiteral("parado");
        case Desfecho::Erro:
            return QStringLiteral("erro");
    }
    return {};
}

QString Arquivo() {
    QString escolhido = qEnvironmentVariable("QUADREL_REGISTRO");
    if (!escolhido.isEmpty()) {
        return escolhido;
    }
    return QString::fromStdString(sistema::PastaDoRegistro()) + QStringLiteral("exportacoes.csv");
}

QStringList Colunas() {
    return {QStringLiteral("data"),      QStringLiteral("fuso"),      QStringLiteral("conta"),
            QStringLiteral("operador"),  QStringLiteral("origem"),    QStringLiteral("filial"),
            QStringLiteral("de"),        QStringLiteral("ate"),       QStringLiteral("codigo"),
            QStringLiteral("pasta"),     QStringLiteral("resultado"), QStringLiteral("mensagem"),
            QStringLiteral("linhas_rs"), QStringLiteral("sha256_rs"), QStringLiteral("linhas_rc"),
            QStringLiteral("sha256_rc"), QStringLiteral("versao")};
}

QStringList Campos(const Registro& r) {
    const bool gravado = r.desfecho == Desfecho::Gravado;
    return {r.quando.toString(kData),
            fuso(r.quando),
            r.conta,
            r.operador,
            r.origem,
            numero(r.filial),
            r.inicio.toString(kDia),
            r.fim.toString(kDia),
            r.codigo,
            r.pasta,
            Texto(r.desfecho),
            r.mensagem,
            gravado ? numero(r.linhasRS) : QString(),
            gravado ? r.sha256RS : QString(),
            gravado ? numero(r.linhasRC) : QString(),
            gravado ? r.sha256RC : QString(),
            r.versao};
}

QByteArray Linha(const Registro& r) {
    QStringList campos;
    for (const QString& c : Campos(r)) {
        campos << campo(c);
    }
    return (campos.join(QLatin1Char(';')) + QStringLiteral("\r\n")).toUtf8();
}

QString Anota(const Registro& r, const QString& arquivo) {
    const QByteArray linha = Linha(r);
    const QByteArray cabecalho =
        QByteArray("\xEF\xBB\xBF") +
        (Colunas().join(QLatin1Char(';')) + QStringLiteral("\r\n")).toUtf8();
    const int erro =
        sistema::Acrescenta(arquivo.toStdString(), cabecalho.toStdString(), linha.toStdString());
    if (erro == 0) {
        return {};
    }
    const QString motivo = erro < 0 ? QStringLiteral("outra exportação o mantém ocupado")
                                    : QString::fromStdString(sistema::erros::Descricao(erro));
    return QStringLiteral("Não foi possível registrar a exportação em %1: %2").arg(arquivo, motivo);
}

std::vector<Registro> Le(const QString& arquivo, QString* erro) {
    std::vector<Registro> out;
    QFile f(arquivo);
    if (!f.exists()) {
        return out;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (erro != nullptr) {
            *erro = QStringLiteral("Não foi possível ler %1: %2").arg(arquivo, f.errorString());
        }
        return out;
    }
    return LeTexto(f.read(kMaximo));
}

std::vector<Registro> LeTexto(QByteArray dados) {
    std::vector<Registro> out;
    if (dados.startsWith("\xEF\xBB\xBF")) {
        dados.remove(0, 3);
    }
    // The header is no record either: its first field is no date.
    for (QByteArray linha : dados.split('\n')) {
        if (linha.endsWith('\r')) {
            linha.chop(1);
        }
        Registro r;
        if (!linha.isEmpty() && registro(QString::fromUtf8(linha), r)) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

QString Sha256(const std::vector<std::string>& linhas) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const auto& l : linhas) {
        h.addData(QByteArrayView(l.data(), static_cast<qsizetype>(l.size())));
        h.addData(QByteArrayView("\r\n", 2));
    }
    return QString::fromLatin1(h.result().toHex());
}

QString Sha256DoArquivo(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) {
        return {};
    }
    return QString::fromLatin1(h.result().toHex());
}

Estado EstadoDoArquivo(const QString& caminho, const QString& sha256) {
    if (!QFile::exists(caminho)) {
        return Estado::Ausentes;
    }
    return Sha256DoArquivo(caminho) == sha256 ? Estado::Iguais : Estado::Alterados;
}

QString Texto(Estado e) {
    switch (e) {
        case Estado::Iguais:
            return QStringLiteral("iguais");
        case Estado::Alterados:
            return QStringLiteral("alterados");
        case Estado::Ausentes:
            return QStringLiteral("ausentes");
    }
    return {};
}

}  // namespace exportacao::registro
