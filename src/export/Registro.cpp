#include "export/Registro.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <array>
#include <string>
#include <utility>

#include "export/Conferencia.h"
#include "export/Textos.h"
#include "sistema/Acrescenta.h"
#include "sistema/Arquivo.h"
#include "sistema/Erros.h"

namespace exportacao::registro {

namespace {

// Records written since fields are escaped carry the seconds: a line's first
// field says how to read the others. An older line ("dd/MM/yyyy HH:mm") is
// taken as it stands, as it was always read; its writer only wrote control
// characters as escapes, so nothing in it is undone.
const QString kData = QStringLiteral("dd/MM/yyyy HH:mm:ss");
const QString kDataAntiga = QStringLiteral("dd/MM/yyyy HH:mm");
const QString kDia = QStringLiteral("dd/MM/yyyy");
// Only the newest part of a larger file is read: a record line is about 300
// bytes, so this is some 50,000 runs, decades of monthly exports of a chain.
constexpr std::int64_t kMaximo = kMaiorLido;
// No record line comes near this (a server's message is at most 512 bytes);
// a longer one is no record and is not even decoded.
constexpr qsizetype kMaiorLinha = qsizetype{64} * 1024;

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

int hexa(QChar c) {
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c.unicode() - u'a' + 10;
    }
    return -1;
}

// Escapado() undone; false on an escape it never writes.
bool desfaz(const QString& v, QString& out) {
    out.clear();
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\') {
            out += v[i];
            continue;
        }
        if (++i >= v.size()) {
            return false;
        }
        const QChar c = v[i];
        if (c == u'\\') {
            out += c;
        } else if (c == u'n') {
            out += QLatin1Char('\n');
        } else if (c == u'r') {
            out += QLatin1Char('\r');
        } else if (c == u't') {
            out += QLatin1Char('\t');
        } else if (c == u'x' || c == u'u') {
            const qsizetype n = c == u'x' ? 2 : 4;
            char16_t valor = 0;
            for (qsizetype j = 1; j <= n; ++j) {
                const int d = i + j < v.size() ? hexa(v[i + j]) : -1;
                if (d < 0) {
                    return false;
                }
                valor = static_cast<char16_t>(valor * 16 + d);
            }
            out += QChar(valor);
            i += n;
        } else {
            return false;
        }
    }
    return true;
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
    QString v = Escapado(valor);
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

bool numero(const QString& texto, std::int64_t& n) {
    bool ok = false;
    n = texto.toLongLong(&ok);
    return ok;
}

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
        if (hexa(c) < 0) {
            return false;
        }
    }
    return true;
}

bool dia(const QString& texto, QDate& d) {
    d = QDate::fromString(texto, kDia);
    return d.isValid();
}

// A record as its fields are read, in their order: the local date and time
// wait for the offset that follows them.
struct Lendo {
    Registro r;
    QDate dia;
    QTime hora;
    bool gravado() const { return r.desfecho == Desfecho::Gravado; }
};

// One column: its name, its text in a record, and the reading of that text
// (false: the line is no whole record).
struct Coluna {
    const char* nome;
    QString (*escreve)(const Registro& r);
    bool (*le)(const QString& v, Lendo& l);
};

bool gravado(const Registro& r) { return r.desfecho == Desfecho::Gravado; }

const std::array<Coluna, 17> kColunas{{
    {"data", [](const Registro& r) { return r.quando.toString(kData); },
     [](const QString& v, Lendo& l) {
         // Never read as the reading machine's local time: a time its zone
         // skips (a change to summer time) would be lost or moved.
         const qsizetype n = v.size() == kData.size() ? kData.size() - kDia.size() - 1
                                                      : kDataAntiga.size() - kDia.size() - 1;
         l.dia = QDate::fromString(v.left(kDia.size()), kDia);
         l.hora = QTime::fromString(v.mid(kDia.size() + 1),
                                    n == 8 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
         return v.size() > kDia.size() && v[kDia.size()] == u' ' && l.dia.isValid() &&
                l.hora.isValid();
     }},
    {"fuso", [](const Registro& r) { return fuso(r.quando); },
     [](const QString& v, Lendo& l) {
         int segundos = 0;
         if (!leFuso(v, segundos)) {
             return false;
         }
         l.r.quando = QDateTime(l.dia, l.hora, QTimeZone(segundos));
         return l.r.quando.isValid();  // an offset no zone has
     }},
    {"conta", [](const Registro& r) { return r.conta; },
     [](const QString& v, Lendo& l) { return l.r.conta = v, true; }},
    {"operador", [](const Registro& r) { return r.operador; },
     [](const QString& v, Lendo& l) { return l.r.operador = v, true; }},
    {"origem", [](const Registro& r) { return r.origem; },
     [](const QString& v, Lendo& l) { return l.r.origem = v, true; }},
    {"filial", [](const Registro& r) { return numero(r.filial); },
     [](const QString& v, Lendo& l) { return numero(v, l.r.filial); }},
    {"de", [](const Registro& r) { return r.inicio.toString(kDia); },
     [](const QString& v, Lendo& l) { return dia(v, l.r.inicio); }},
    {"ate", [](const Registro& r) { return r.fim.toString(kDia); },
     [](const QString& v, Lendo& l) { return dia(v, l.r.fim); }},
    {"codigo", [](const Registro& r) { return r.codigo; },
     [](const QString& v, Lendo& l) { return l.r.codigo = v, true; }},
    {"pasta", [](const Registro& r) { return r.pasta; },
     [](const QString& v, Lendo& l) { return l.r.pasta = v, true; }},
    {"resultado", [](const Registro& r) { return Texto(r.desfecho); },
     [](const QString& v, Lendo& l) { return desfecho(v, l.r.desfecho); }},
    {"mensagem", [](const Registro& r) { return r.mensagem; },
     [](const QString& v, Lendo& l) { return l.r.mensagem = v, true; }},
    // Only a written pair has lines and hashes; any other outcome leaves them out.
    {"linhas_rs", [](const Registro& r) { return gravado(r) ? numero(r.linhasRS) : QString(); },
     [](const QString& v, Lendo& l) { return !l.gravado() || numero(v, l.r.linhasRS); }},
    {"sha256_rs", [](const Registro& r) { return gravado(r) ? r.sha256RS : QString(); },
     [](const QString& v, Lendo& l) {
         return !l.gravado() || (hex64(v) && (l.r.sha256RS = v, true));
     }},
    {"linhas_rc", [](const Registro& r) { return gravado(r) ? numero(r.linhasRC) : QString(); },
     [](const QString& v, Lendo& l) { return !l.gravado() || numero(v, l.r.linhasRC); }},
    {"sha256_rc", [](const Registro& r) { return gravado(r) ? r.sha256RC : QString(); },
     [](const QString& v, Lendo& l) {
         return !l.gravado() || (hex64(v) && (l.r.sha256RC = v, true));
     }},
    // The line's last field: a cut there leaves it empty.
    {"versao", [](const Registro& r) { return r.versao; },
     [](const QString& v, Lendo& l) { return !v.isEmpty() && (l.r.versao = v, true); }},
}};

// A line that is not a whole record gives false.
bool registro(const QString& linha, Registro& r) {
    QStringList c;
    if (!separa(linha, c) || c.size() != static_cast<qsizetype>(kColunas.size())) {
        return false;
    }
    const bool escapada = c[0].size() == kData.size();
    Lendo l;
    QString valor;
    for (std::size_t i = 0; i < kColunas.size(); ++i) {
        const QString& v = c[static_cast<qsizetype>(i)];
        if (escapada && !desfaz(v, valor)) {
            return false;
        }
        if (!kColunas[i].le(escapada ? valor : v, l)) {
            return false;
        }
    }
    r = std::move(l.r);
    return true;
}

}  // namespace

QString Escapado(const QString& valor) {
    QString out;
    out.reserve(valor.size());
    for (const QChar ch : valor) {
        const char16_t c = ch.unicode();
        switch (c) {
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            default:
                if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                    out +=
                        QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
                } else if (c == 0x2028 || c == 0x2029) {
                    // Line breaks to some viewers.
                    out +=
                        QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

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
    QStringList out;
    for (const Coluna& c : kColunas) {
        out << QLatin1String(c.nome);
    }
    return out;
}

QStringList Campos(const Registro& r) {
    QStringList out;
    for (const Coluna& c : kColunas) {
        out << c.escreve(r);
    }
    return out;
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
    QString motivo;
    switch (erro) {
        case sistema::kOcupado:
            motivo = QStringLiteral("outra exportação o mantém ocupado");
            break;
        case sistema::kNaoComum:
            motivo = QStringLiteral(
                "o registro não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo)");
            break;
        case sistema::kLigacao:
            motivo = QStringLiteral("o registro é uma ligação simbólica, que não é seguida");
            break;
        default:
            motivo = QString::fromStdString(sistema::erros::Descricao(erro));
    }
    return QStringLiteral("Não foi possível registrar a exportação em %1: %2")
        .arg(textos::Visivel(arquivo, 4096), motivo);
}

std::vector<Registro> Le(const QString& arquivo, QString* erro) {
    const QString visivel = textos::Visivel(arquivo, 4096);
    const auto falha = [&](const QString& texto) {
        if (erro != nullptr) {
            *erro = texto;
        }
        return std::vector<Registro>{};
    };
    sistema::Recusa recusa = sistema::Recusa::Nenhuma;
    sistema::Arquivo f = sistema::AbreComum(arquivo.toStdString(), kMaximo, recusa, true);
    const auto ilegivel = [&] {
        return falha(
            QStringLiteral("Não foi possível ler %1: %2")
                .arg(visivel, QString::fromStdString(sistema::erros::Descricao(f.Erro()))));
    };
    switch (recusa) {
        case sistema::Recusa::Nenhuma:
        case sistema::Recusa::Grande:
            break;
        case sistema::Recusa::Ausente:
            return {};
        case sistema::Recusa::Ligacao:
            return falha(QStringLiteral("O registro %1 é uma ligação simbólica, não um arquivo "
                                        "comum: não foi lido.")
                             .arg(visivel));
        case sistema::Recusa::NaoComum:
            return falha(QStringLiteral("O registro %1 não é um arquivo comum (é uma pasta, um "
                                        "FIFO ou um dispositivo): não foi lido.")
                             .arg(visivel));
        case sistema::Recusa::Erro:
            return ilegivel();
    }
    // A larger file: its newest records, from one byte before the cap on, so
    // that a line that starts right at the cap is still whole.
    const std::int64_t tamanho = f.Tamanho();
    const bool doMeio = tamanho > kMaximo;
    if (tamanho < 0 || (doMeio && !f.Posiciona(tamanho - kMaximo - 1))) {
        return ilegivel();
    }
    std::string dados;
    bool cortado = false;
    if (!f.LeTudo(dados, static_cast<std::size_t>(kMaximo) + 1, cortado)) {
        return ilegivel();
    }
    if (doMeio) {
        const std::size_t fim = dados.find('\n');
        dados.erase(0, fim == std::string::npos ? dados.size() : fim + 1);
    }
    return LeTexto(QByteArray::fromRawData(dados.data(), static_cast<qsizetype>(dados.size())));
}

std::vector<Registro> LeTexto(const QByteArray& dados) {
    std::vector<Registro> out;
    qsizetype inicio = dados.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // The header is no record either: its first field is no date.
    while (inicio < dados.size()) {
        qsizetype fim = dados.indexOf('\n', inicio);
        if (fim < 0) {
            fim = dados.size();
        }
        QByteArrayView linha(dados.constData() + inicio, fim - inicio);
        inicio = fim + 1;
        if (linha.endsWith('\r')) {
            linha.chop(1);
        }
        Registro r;
        if (!linha.isEmpty() && linha.size() <= kMaiorLinha &&
            registro(QString::fromUtf8(linha), r)) {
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
    sistema::Recusa recusa = sistema::Recusa::Nenhuma;
    sistema::Arquivo f =
        sistema::AbreComum(caminho.toStdString(), conferencia::kMaiorArquivo, recusa);
    std::string dados;
    bool cortado = false;
    if (recusa != sistema::Recusa::Nenhuma ||
        !f.LeTudo(dados, static_cast<std::size_t>(conferencia::kMaiorArquivo), cortado) ||
        cortado) {
        return {};
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(dados.data(), static_cast<qsizetype>(dados.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

Situacao SituacaoDoArquivo(const QString& caminho, const QString& sha256) {
    // Anything else standing there, a link or a FIFO too, is no longer the file.
    sistema::Recusa recusa = sistema::Recusa::Nenhuma;
    sistema::AbreComum(caminho.toStdString(), conferencia::kMaiorArquivo, recusa);
    if (recusa == sistema::Recusa::Ausente) {
        return Situacao::Ausentes;
    }
    return Sha256DoArquivo(caminho) == sha256 ? Situacao::Iguais : Situacao::Alterados;
}

Registro DaExecucao(const Pedido& pedido, const QString& origem, const QString& operador,
                    Desfecho desfecho, const QString& mensagem, const Execucao& execucao) {
    Registro r;
    r.quando = QDateTime::currentDateTime();  // when the run ended
    r.conta = QString::fromStdString(sistema::Conta());
    r.operador = operador;
    r.origem = origem;
    r.filial = pedido.filial;
    r.inicio = pedido.inicio;
    r.fim = pedido.fim;
    r.codigo = pedido.codigo;
    r.pasta = QDir::toNativeSeparators(QFileInfo(pedido.pasta).absoluteFilePath());
    r.desfecho = desfecho;
    r.mensagem = mensagem;
    if (desfecho == Desfecho::Gravado) {
        r.linhasRS = static_cast<std::int64_t>(execucao.linhasRS);
        r.linhasRC = static_cast<std::int64_t>(execucao.linhasRC);
        r.sha256RS = execucao.sha256RS;
        r.sha256RC = execucao.sha256RC;
    }
    r.versao = QStringLiteral(QUADREL_VERSAO);
    return r;
}

QString Texto(Situacao e) {
    switch (e) {
        case Situacao::Iguais:
            return QStringLiteral("iguais");
        case Situacao::Alterados:
            return QStringLiteral("alterados");
        case Situacao::Ausentes:
            return QStringLiteral("ausentes");
    }
    return {};
}

}  // namespace exportacao::registro
