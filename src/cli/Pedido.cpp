/*
 * Turns the parsed options into a Pedido for an export or a check, or throws Invalido for the
 * first thing wrong. LePedido settles the mode, then the branch, the code, the folder, the period
 * and the time limit, with a small helper for each value that needs converting. The disk is only
 * looked at until the last step, where criaPasta may make the folder. The current day comes in as
 * hoje and matters only when no period is given.
 */
#include "cli/Pedido.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>

#include "cli/LinhaDeComando.h"
#include "cli/Opcoes.h"
#include "export/Textos.h"
#include "sistema/Erros.h"

namespace cli::linhadecomando {

namespace {

QDate data(const QCommandLineParser& parser, const QString& nome) {
    const QString texto = parser.value(nome).trimmed();
    // The day comes first: 01/02/2026 is 1 February. A day that does not exist, such as
    // 31/02/2026, gives an invalid date.
    const QDate d = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
    // Four-digit years only: Qt also reads "-2026" or "0026" as a year.
    if (!d.isValid() || d.year() < 1900 || d.year() > 9999) {
        throw Invalido{
            QStringLiteral("--%1: data inválida %2 (use DD/MM/AAAA, ano de 1900 a 9999).")
                .arg(nome, Citado(texto))};
    }
    return d;
}

// MM/AAAA: the first and the last day of that month.
std::pair<QDate, QDate> mes(const QCommandLineParser& parser) {
    const QString texto = parser.value(QStringLiteral("mes")).trimmed();
    static const QRegularExpression formato(QStringLiteral("^([0-9]{1,2})/([0-9]{4})$"));
    const auto m = formato.match(texto);
    // Text that does not fit the pattern leaves 0 here and fails the range test below. The year
    // needs no upper limit there, as the pattern takes four digits only.
    const int numero = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int ano = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (numero < 1 || numero > 12 || ano < 1900) {
        throw Invalido{QStringLiteral("--mes: mês inválido %1 (use MM/AAAA, ano de 1900 a 9999).")
                           .arg(Citado(texto))};
    }
    const QDate inicio(ano, numero, 1);
    // Adds one day less than the month has: 02/2024 starts on the 1st and, 28 days later, ends on
    // 29/02/2024.
    return {inicio, inicio.addDays(inicio.daysInMonth() - 1)};
}

// --criar-pasta: the folder and any missing one above it; nothing when it exists.
void criaPasta(const QString& pasta) {
    std::error_code erro;
    // The form with an error code, so that a refusal by the system arrives in erro and not as an
    // exception of another type, which the callers' catch of Invalido would miss.
    std::filesystem::create_directories(std::filesystem::path(pasta.toStdU16String()), erro);
    if (erro) {
        // An error number has a meaning only within its category, so a code from outside the
        // generic one supplies its own message.
        const std::string motivo = erro.category() == std::generic_category()
                                       ? sistema::erros::Descricao(erro.value())
                                       : erro.message();
        throw Invalido{QStringLiteral("Não foi possível criar a pasta %1 (--criar-pasta): %2.")
                           .arg(Citado(pasta), QString::fromStdString(motivo))};
    }
}

// One week: longer is surely a mistake.
constexpr double kTempoLimiteMaximo = 7 * 24 * 60;

double tempoLimite(const QCommandLineParser& parser) {
    const QString nome = QStringLiteral("tempo-limite");
    if (!parser.isSet(nome)) {
        return kTempoLimitePadrao;
    }
    QString texto = parser.value(nome).trimmed();
    bool ok = false;
    // A fraction of a minute too, with a point or a comma.
    const double minutos = texto.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // The negation refuses NaN along with zero and negative numbers. The upper limit works out at
    // 10080 minutes.
    if (!ok || !(minutos > 0) || minutos > kTempoLimiteMaximo) {
        throw Invalido{QStringLiteral("--tempo-limite: número de minutos inválido %1 "
                                      "(de 1 a %2; frações como 0.5 também servem).")
                           .arg(Citado(parser.value(nome)))
                           .arg(kTempoLimiteMaximo)};
    }
    return minutos;
}

}  // namespace

Pedido LePedido(const QCommandLineParser& parser, QDate hoje) {
    if (!parser.positionalArguments().isEmpty()) {
        throw Invalido{QStringLiteral("Argumento inesperado: %1.")
                           .arg(Citado(parser.positionalArguments().constFirst()))};
    }
    const bool conferir = parser.isSet(QStringLiteral("conferir"));
    // Exporting has to be asked for by name. Executa sends a line without a command to Exportar,
    // and it ends here with nothing written.
    if (!parser.isSet(QStringLiteral("exportar")) && !conferir) {
        throw Invalido{QStringLiteral("Falta --exportar.")};
    }
    if (parser.isSet(QStringLiteral("exportar")) && conferir) {
        throw Invalido{QStringLiteral("--exportar e --conferir: use um ou outro.")};
    }
    Pedido p;
    const QString filial = Exigido(parser, QStringLiteral("filial"));
    bool ok = false;
    p.filial = filial.toLongLong(&ok);
    // toLongLong accepts "+7", so the sign is refused separately; 0 is allowed.
    if (!ok || p.filial < 0 || filial.startsWith(QLatin1Char('+'))) {
        throw Invalido{
            QStringLiteral("--filial: número de filial inválido %1.").arg(Citado(filial))};
    }
    // Kept as text, so leading zeros survive: "000123" stays as typed.
    p.codigo = Exigido(parser, QStringLiteral("codigo"));
    static const QRegularExpression seisDigitos(QStringLiteral("^[0-9]{1,6}$"));
    if (!seisDigitos.match(p.codigo).hasMatch()) {
        throw Invalido{
            QStringLiteral("--codigo: o código do associado tem de 1 a 6 dígitos, não %1.")
                .arg(Citado(p.codigo))};
    }
    const QString pasta = Exigido(parser, QStringLiteral("pasta"));
    // A folder still to be made is made once every argument has passed.
    p.criarPasta = !conferir && parser.isSet(QStringLiteral("criar-pasta")) && !pasta.isEmpty() &&
                   !QFileInfo(pasta).exists();
    // With --criar-pasta only a path where nothing exists is let through. An existing plain file
    // leaves criarPasta false and fails the isDir test.
    if (pasta.isEmpty() || (!p.criarPasta && !QFileInfo(pasta).isDir())) {
        throw Invalido{QStringLiteral("%1: %2 (--pasta).")
                           .arg(exportacao::textos::kCaminhoInvalido, Citado(pasta))};
    }
    p.pasta = QDir(pasta).absolutePath();
    // File names are added straight after the folder, so it must end in a slash; a root such as
    // "/" already has one.
    if (!p.pasta.endsWith(QLatin1Char('/'))) {
        p.pasta += QLatin1Char('/');
    }
    const bool de = parser.isSet(QStringLiteral("de"));
    const bool ate = parser.isSet(QStringLiteral("ate"));
    if (parser.isSet(QStringLiteral("mes")) && (de || ate)) {
        throw Invalido{QStringLiteral("--mes não vem com --de e --ate: use um ou outro.")};
    }
    // True when exactly one of the two is given.
    if (de != ate) {
        throw Invalido{QStringLiteral("Falta --%1: --de e --ate vêm juntos.")
                           .arg(de ? QStringLiteral("ate") : QStringLiteral("de"))};
    }
    if (de) {
        p.inicio = data(parser, QStringLiteral("de"));
        p.fim = data(parser, QStringLiteral("ate"));
        // Equal dates pass, as a period of one day.
        if (p.fim < p.inicio) {
            throw Invalido{exportacao::textos::kPeriodoInvalido};
        }
    } else if (parser.isSet(QStringLiteral("mes"))) {
        std::tie(p.inicio, p.fim) = mes(parser);
    } else if (conferir) {
        // The files say nothing of their period: it is asked for.
        throw Invalido{QStringLiteral("Falta o período: --de e --ate, ou --mes.")};
    } else {
        std::tie(p.inicio, p.fim) = MesAnterior(hoje);
    }
    p.minutos = tempoLimite(parser);
    if (p.criarPasta) {
        criaPasta(p.pasta);
    }
    return p;
}

// Starts from the 1st of the month, so that the step back never depends on the day. For 15/01/2026
// it goes from 01/01/2026 to 01/12/2025 and returns 01/12/2025 to 31/12/2025.
std::pair<QDate, QDate> MesAnterior(QDate hoje) {
    const QDate inicio = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
    return {inicio, inicio.addDays(inicio.daysInMonth() - 1)};
}

}  // namespace cli::linhadecomando
