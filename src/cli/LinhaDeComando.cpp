#include "cli/LinhaDeComando.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>
#include <string>
#include <vector>

#include "app/Configuracao.h"
#include "app/UDM.h"
#include "export/Cp1252.h"
#include "export/Exportacao.h"

namespace linhadecomando {

namespace {

const QStringList kAjuda{QStringLiteral("h"), QStringLiteral("help")};
const QStringList kVersao{QStringLiteral("v"), QStringLiteral("version")};

QString descricao() {
    return QStringLiteral(
        "Quadrel Tavimor: arquivos RS (vendas) e RC (compras) para a associação.\n"
        "Sem opções abre a janela. Com --exportar exporta sem janela e sem tela,\n"
        "com as mesmas configurações, senha e formato da janela; o login de operador\n"
        "não é pedido. Sem --de e --ate, o período é o mês anterior inteiro.\n"
        "\n"
        "Configuração: sistema_zul.ini é procurado na pasta do executável, depois em\n"
        "$XDG_CONFIG_HOME/quadrel/ (~/.config/quadrel/) e em /etc/quadrel/; vale a\n"
        "primeira pasta que o tiver. O arquivo de senha sistema_zul.cnf (chmod 600)\n"
        "é lido da mesma pasta.\n"
        "\n"
        "Códigos de saída:\n"
        "  0  arquivos gravados\n"
        "  1  não existem dados para essa seleção (nada gravado)\n"
        "  2  argumentos inválidos\n"
        "  3  erro do banco de dados\n"
        "  4  erro ao gravar os arquivos (os anteriores ficam como estavam)");
}

void configura(QCommandLineParser& parser) {
    parser.setApplicationDescription(descricao());
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        {kAjuda, QStringLiteral("Mostra esta ajuda.")},
        {kVersao, QStringLiteral("Mostra a versão.")},
        {QStringLiteral("exportar"), QStringLiteral("Exporta sem abrir a janela.")},
        {QStringLiteral("filial"), QStringLiteral("Número da filial."), QStringLiteral("N")},
        {QStringLiteral("codigo"), QStringLiteral("Código do associado (1 a 6 dígitos)."),
         QStringLiteral("C")},
        {QStringLiteral("pasta"), QStringLiteral("Pasta onde gravar os arquivos."),
         QStringLiteral("PASTA")},
        {QStringLiteral("de"), QStringLiteral("Primeiro dia do período."),
         QStringLiteral("DD/MM/AAAA")},
        {QStringLiteral("ate"), QStringLiteral("Último dia do período."),
         QStringLiteral("DD/MM/AAAA")},
    });
}

// A bad argument: the message names it.
struct Invalido {
    QString mensagem;
};

QDate data(const QCommandLineParser& parser, const QString& nome) {
    const QString texto = parser.value(nome).trimmed();
    const QDate d = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) {
        throw Invalido{
            QStringLiteral("--%1: data inválida '%2' (use DD/MM/AAAA).").arg(nome, texto)};
    }
    return d;
}

QString exigido(const QCommandLineParser& parser, const QString& nome) {
    if (!parser.isSet(nome)) {
        throw Invalido{QStringLiteral("Falta --%1.").arg(nome)};
    }
    return parser.value(nome).trimmed();
}

struct Pedido {
    qint64 filial = 0;
    QString codigo;
    QString pasta;  // absolute, ending with "/"
    QDate inicio;
    QDate fim;
};

Pedido pedido(const QCommandLineParser& parser, QDate hoje) {
    if (!parser.positionalArguments().isEmpty()) {
        throw Invalido{QStringLiteral("Argumento inesperado: '%1'.")
                           .arg(parser.positionalArguments().constFirst())};
    }
    if (!parser.isSet(QStringLiteral("exportar"))) {
        throw Invalido{QStringLiteral("Falta --exportar.")};
    }
    Pedido p;
    const QString filial = exigido(parser, QStringLiteral("filial"));
    bool ok = false;
    p.filial = filial.toLongLong(&ok);
    if (!ok || p.filial < 0 || filial.startsWith(QLatin1Char('+'))) {
        throw Invalido{QStringLiteral("--filial: número de filial inválido '%1'.").arg(filial)};
    }
    p.codigo = exigido(parser, QStringLiteral("codigo"));
    static const QRegularExpression seisDigitos(QStringLiteral("^[0-9]{1,6}$"));
    if (!seisDigitos.match(p.codigo).hasMatch()) {
        throw Invalido{
            QStringLiteral("--codigo: o código do associado tem de 1 a 6 dígitos, não '%1'.")
                .arg(p.codigo)};
    }
    const QString pasta = exigido(parser, QStringLiteral("pasta"));
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir()) {
        throw Invalido{QStringLiteral("Caminho inválido: '%1' (--pasta).").arg(pasta)};
    }
    p.pasta = QDir(pasta).absolutePath();
    if (!p.pasta.endsWith(QLatin1Char('/'))) {
        p.pasta += QLatin1Char('/');
    }
    const bool de = parser.isSet(QStringLiteral("de"));
    const bool ate = parser.isSet(QStringLiteral("ate"));
    if (de != ate) {
        throw Invalido{QStringLiteral("Falta --%1: --de e --ate vêm juntos.")
                           .arg(de ? QStringLiteral("ate") : QStringLiteral("de"))};
    }
    if (de) {
        p.inicio = data(parser, QStringLiteral("de"));
        p.fim = data(parser, QStringLiteral("ate"));
        if (p.fim < p.inicio) {
            throw Invalido{QStringLiteral("A data inicial não pode ser maior que a data final.")};
        }
    } else {
        std::tie(p.inicio, p.fim) = MesAnterior(hoje);
    }
    return p;
}

bool filialListada(db::Query& temp, qint64 filial) {
    // The window's own branch list: only these can be chosen there.
    temp.setSql("select * from filial where apagado <> \"S\" order by filial_id");
    temp.open();
    const std::string procurada = std::to_string(filial);
    for (temp.first(); !temp.eof(); temp.next()) {
        if (temp.fieldText("filial_id") == procurada) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> linhas(db::Query& temp, std::string (*linha)(const db::Query&)) {
    std::vector<std::string> out;
    out.reserve(temp.recordCount());
    for (temp.first(); !temp.eof(); temp.next()) {
        out.push_back(linha(temp));
    }
    return out;
}

QString mensagem(const std::exception& e) { return cp1252::DeMensagem(e.what()); }

int exporta(const Pedido& p, const QStringList& pastasConfig, QTextStream& saida,
            QTextStream& erro) {
    const QString pasta = configuracao::Escolhe(pastasConfig);
    TDM dm;
    db::Query& temp = dm.Temp;
    std::vector<std::string> linhasRS;
    std::vector<std::string> linhasRC;
    std::string problemaIni;
    try {
        problemaIni = configuracao::Configura(dm.Conexao, pasta);
        dm.Conexao.connect();
        if (!filialListada(temp, p.filial)) {
            erro << QStringLiteral("Defina uma filial.") << '\n'
                 << QStringLiteral("A filial %1 não está no cadastro (--filial).").arg(p.filial)
                 << '\n';
            return kArgumentoInvalido;
        }
        exportacao::AbreVendas(temp, p.inicio, p.fim, p.filial);
        if (temp.isEmpty()) {
            erro << QStringLiteral("Não existem dados para essa seleção") << '\n';
            return kSemDados;
        }
        linhasRS = linhas(temp, exportacao::LinhaRS);
        exportacao::AbreCompras(temp, p.inicio, p.fim);
        linhasRC = linhas(temp, exportacao::LinhaRC);
    } catch (const std::exception& e) {
        erro << mensagem(e) << '\n';
        // Without its settings the run tried the local machine: say why,
        // and where it looked.
        if (!problemaIni.empty()) {
            erro << QStringLiteral("O arquivo de configuração %1 %2 (procurado em %3).")
                        .arg(pasta + QLatin1String(configuracao::kArquivoIni),
                             QString::fromStdString(problemaIni),
                             pastasConfig.join(QStringLiteral(", ")))
                 << '\n';
        }
        return kErroBanco;
    }

    const QString nomeRS = exportacao::NomeArquivo(p.pasta, "RS", p.codigo);
    const QString nomeRC = exportacao::NomeArquivo(p.pasta, "RC", p.codigo);
    try {
        exportacao::SalvaArquivos(nomeRS, linhasRS, nomeRC, linhasRC);
    } catch (const std::exception& e) {
        erro << mensagem(e) << '\n';
        return kErroArquivo;
    }
    erro << QStringLiteral("Arquivos gerados com sucesso!!!") << '\n';
    saida << exportacao::Resumo(nomeRS, static_cast<qsizetype>(linhasRS.size()), nomeRC,
                                static_cast<qsizetype>(linhasRC.size()))
          << '\n';
    return kArquivosGravados;
}

}  // namespace

bool PedeLinhaDeComando(const QStringList& argumentos) {
    static const QStringList nossas{QStringLiteral("h"),        QStringLiteral("help"),
                                    QStringLiteral("v"),        QStringLiteral("version"),
                                    QStringLiteral("exportar"), QStringLiteral("filial"),
                                    QStringLiteral("codigo"),   QStringLiteral("pasta"),
                                    QStringLiteral("de"),       QStringLiteral("ate")};
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        QString a = argumentos[i];
        if (!a.startsWith(QLatin1Char('-'))) {
            continue;
        }
        a = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        if (nossas.contains(a)) {
            return true;
        }
    }
    return false;
}

std::pair<QDate, QDate> MesAnterior(QDate hoje) {
    const QDate inicio = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
    return {inicio, inicio.addDays(inicio.daysInMonth() - 1)};
}

int Executa(const QStringList& argumentos, QDate hoje, const QStringList& pastasConfig,
            QTextStream& saida, QTextStream& erro) {
    QCommandLineParser parser;
    configura(parser);
    if (!parser.parse(argumentos)) {
        erro << parser.errorText() << '\n';
        return kArgumentoInvalido;
    }
    if (parser.isSet(kAjuda.constFirst())) {
        saida << parser.helpText();
        return kArquivosGravados;
    }
    if (parser.isSet(kVersao.constFirst())) {
        saida << QStringLiteral("quadrel " QUADREL_VERSAO) << '\n';
        return kArquivosGravados;
    }
    Pedido p;
    try {
        p = pedido(parser, hoje);
    } catch (const Invalido& e) {
        erro << e.mensagem << '\n';
        return kArgumentoInvalido;
    }
    return exporta(p, pastasConfig, saida, erro);
}

}  // namespace linhadecomando
