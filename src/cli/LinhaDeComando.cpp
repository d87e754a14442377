#include "cli/LinhaDeComando.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/AvisoMensal.h"
#include "app/Configuracao.h"
#include "app/Configurar.h"
#include "app/TesteDeConexao.h"
#include "app/UDM.h"
#include "cli/Agendar.h"
#include "export/Cadastro.h"
#include "export/Conferencia.h"
#include "export/Cp1252.h"
#include "export/Execucao.h"
#include "export/Exportacao.h"
#include "export/Parada.h"
#include "export/Registro.h"
#include "export/Textos.h"
#include "sistema/Erros.h"
#include "sistema/Pastas.h"
#include "sistema/Registro.h"

namespace cli::linhadecomando {

namespace {

const QStringList kAjuda{QStringLiteral("h"), QStringLiteral("help")};
const QStringList kVersao{QStringLiteral("v"), QStringLiteral("version")};

QString descricao() {
    const QString texto = QStringLiteral(
        "Quadrel Tavimor: arquivos RS (vendas) e RC (compras) para a associação.\n"
        "Sem opções abre a janela. Com --exportar exporta sem janela e sem tela,\n"
        "com as mesmas configurações, senha e formato da janela; o login de operador\n"
        "não é pedido. Sem --de e --ate nem --mes, o período é o mês anterior inteiro.\n"
        "\n"
        "Configuração: sistema_zul.ini é procurado na pasta do executável, depois em\n"
        "%1; vale a\n"
        "primeira pasta que o tiver. O arquivo de senha sistema_zul.cnf (%2)\n"
        "é lido da mesma pasta.\n"
        "\n"
        "Códigos de saída:\n"
        "  0  arquivos gravados\n"
        "  1  não existem dados para essa seleção (nada gravado)\n"
        "  2  argumentos inválidos\n"
        "  3  erro do banco de dados, ou o tempo limite se esgotou (nada gravado)\n"
        "  4  erro ao gravar os arquivos (os anteriores ficam como estavam); com\n"
        "     --conferir, arquivo ausente ou fora do formato\n"
        "  5  --conferir: os arquivos diferem do banco\n"
        "\n"
        "Cada exportação é anotada em %3.\n"
        "\n"
        "Com --configurar --servidor H --banco D [--porta P] [--usuario U] [--ca ARQUIVO]\n"
        "[--maquina] --senha-da-entrada, sem janela: testa a conexão (relatório na saída)\n"
        "e, dando certo, grava sistema_zul.ini e sistema_zul.cnf na pasta do usuário ou,\n"
        "com --maquina, na do computador. A senha vem da entrada padrão, nunca da linha\n"
        "de comando; sem --senha-da-entrada fica a do arquivo de senha que já existe.\n"
        "Códigos: 0 gravado, 2 argumentos inválidos, 3 o teste falhou (nada gravado),\n"
        "4 erro ao gravar. Só --configurar abre a janela de configuração.");
    return texto.arg(QString::fromUtf8(sistema::kPastasDeConfiguracaoTexto),
                     QString::fromUtf8(sistema::kSenhaPrivadaTexto),
                     QDir::toNativeSeparators(exportacao::registro::Arquivo()));
}

void configura(QCommandLineParser& parser) {
    parser.setApplicationDescription(descricao());
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        {kAjuda, QStringLiteral("Mostra esta ajuda.")},
        {kVersao, QStringLiteral("Mostra a versão.")},
        {QStringLiteral("exportar"), QStringLiteral("Exporta sem abrir a janela.")},
        {QStringLiteral("conferir"),
         QStringLiteral("Confere os arquivos da pasta com o banco de hoje, sem gravar nada "
                        "(--filial, --codigo, --pasta e o período).")},
        {QStringLiteral("historico"),
         QStringLiteral("Mostra as exportações anotadas (com --filial, só as dessa filial).")},
        {QStringLiteral("filial"), QStringLiteral("Número da filial."), QStringLiteral("N")},
        {QStringLiteral("codigo"), QStringLiteral("Código do associado (1 a 6 dígitos)."),
         QStringLiteral("C")},
        {QStringLiteral("pasta"), QStringLiteral("Pasta onde gravar os arquivos."),
         QStringLiteral("PASTA")},
        {QStringLiteral("de"), QStringLiteral("Primeiro dia do período."),
         QStringLiteral("DD/MM/AAAA")},
        {QStringLiteral("ate"), QStringLiteral("Último dia do período."),
         QStringLiteral("DD/MM/AAAA")},
        {QStringLiteral("mes"), QStringLiteral("Um mês inteiro, no lugar de --de e --ate."),
         QStringLiteral("MM/AAAA")},
        {QStringLiteral("criar-pasta"),
         QStringLiteral("Cria a pasta de --pasta (e as de cima) quando não existe.")},
        {QStringLiteral("configurar"),
         QStringLiteral("Configura a conexão (sem as opções abaixo, numa janela).")},
        {QStringLiteral("servidor"), QStringLiteral("Servidor do banco (--configurar)."),
         QStringLiteral("H")},
        {QStringLiteral("banco"), QStringLiteral("Banco de dados de gestão (--configurar)."),
         QStringLiteral("D")},
        {QStringLiteral("porta"), QStringLiteral("Porta do servidor (padrão: 3306)."),
         QStringLiteral("P")},
        {QStringLiteral("usuario"),
         QStringLiteral("Conta do banco (padrão: root; recomendada uma só de leitura)."),
         QStringLiteral("U")},
        {QStringLiteral("ca"),
         QStringLiteral("Certificado da autoridade do servidor: a conexão é cifrada e o "
                        "certificado verificado."),
         QStringLiteral("ARQUIVO")},
        {QStringLiteral("maquina"),
         QStringLiteral("Grava para o computador todo e a exportação mensal (%1).")
             .arg(app::configurar::PastaDaMaquina())},
        {QStringLiteral("senha-da-entrada"),
         QStringLiteral("Lê a senha da conta da entrada padrão (uma linha).")},
        {QStringLiteral("tempo-limite"),
         QStringLiteral("Interrompe a exportação que não terminou em tantos minutos "
                        "(padrão: 60); nada é gravado."),
         QStringLiteral("MINUTOS")},
    });
    parser.addOptions(agendar::Opcoes());
}

// A bad argument: the message names it.
struct Invalido {
    QString mensagem;
};

// A bad argument quoted in a message: one line, not too long.
QString citado(const QString& argumento) {
    return QLatin1Char('\'') + exportacao::textos::Visivel(argumento) + QLatin1Char('\'');
}

QDate data(const QCommandLineParser& parser, const QString& nome) {
    const QString texto = parser.value(nome).trimmed();
    const QDate d = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
    // Four-digit years only: Qt also reads "-2026" or "0026" as a year.
    if (!d.isValid() || d.year() < 1900 || d.year() > 9999) {
        throw Invalido{
            QStringLiteral("--%1: data inválida %2 (use DD/MM/AAAA, ano de 1900 a 9999).")
                .arg(nome, citado(texto))};
    }
    return d;
}

// MM/AAAA: the first and the last day of that month.
std::pair<QDate, QDate> mes(const QCommandLineParser& parser) {
    const QString texto = parser.value(QStringLiteral("mes")).trimmed();
    static const QRegularExpression formato(QStringLiteral("^([0-9]{1,2})/([0-9]{4})$"));
    const auto m = formato.match(texto);
    const int numero = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int ano = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (numero < 1 || numero > 12 || ano < 1900) {
        throw Invalido{QStringLiteral("--mes: mês inválido %1 (use MM/AAAA, ano de 1900 a 9999).")
                           .arg(citado(texto))};
    }
    const QDate inicio(ano, numero, 1);
    return {inicio, inicio.addDays(inicio.daysInMonth() - 1)};
}

// --criar-pasta: the folder and any missing one above it; nothing when it exists.
void criaPasta(const QString& pasta) {
    std::error_code erro;
    std::filesystem::create_directories(std::filesystem::path(pasta.toStdU16String()), erro);
    if (erro) {
        const std::string motivo = erro.category() == std::generic_category()
                                       ? sistema::erros::Descricao(erro.value())
                                       : erro.message();
        throw Invalido{QStringLiteral("Não foi possível criar a pasta %1 (--criar-pasta): %2.")
                           .arg(citado(pasta), QString::fromStdString(motivo))};
    }
}

constexpr double kTempoLimitePadrao = 60;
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
    if (!ok || !(minutos > 0) || minutos > kTempoLimiteMaximo) {
        throw Invalido{QStringLiteral("--tempo-limite: número de minutos inválido %1 "
                                      "(de 1 a %2; frações como 0.5 também servem).")
                           .arg(citado(parser.value(nome)))
                           .arg(kTempoLimiteMaximo)};
    }
    return minutos;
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
    bool criarPasta = false;
    QDate inicio;
    QDate fim;
    double minutos = kTempoLimitePadrao;
};

Pedido pedido(const QCommandLineParser& parser, QDate hoje) {
    if (!parser.positionalArguments().isEmpty()) {
        throw Invalido{QStringLiteral("Argumento inesperado: %1.")
                           .arg(citado(parser.positionalArguments().constFirst()))};
    }
    const bool conferir = parser.isSet(QStringLiteral("conferir"));
    if (!parser.isSet(QStringLiteral("exportar")) && !conferir) {
        throw Invalido{QStringLiteral("Falta --exportar.")};
    }
    if (parser.isSet(QStringLiteral("exportar")) && conferir) {
        throw Invalido{QStringLiteral("--exportar e --conferir: use um ou outro.")};
    }
    Pedido p;
    const QString filial = exigido(parser, QStringLiteral("filial"));
    bool ok = false;
    p.filial = filial.toLongLong(&ok);
    if (!ok || p.filial < 0 || filial.startsWith(QLatin1Char('+'))) {
        throw Invalido{
            QStringLiteral("--filial: número de filial inválido %1.").arg(citado(filial))};
    }
    p.codigo = exigido(parser, QStringLiteral("codigo"));
    static const QRegularExpression seisDigitos(QStringLiteral("^[0-9]{1,6}$"));
    if (!seisDigitos.match(p.codigo).hasMatch()) {
        throw Invalido{
            QStringLiteral("--codigo: o código do associado tem de 1 a 6 dígitos, não %1.")
                .arg(citado(p.codigo))};
    }
    const QString pasta = exigido(parser, QStringLiteral("pasta"));
    // A folder still to be made is made once every argument has passed.
    p.criarPasta = !conferir && parser.isSet(QStringLiteral("criar-pasta")) && !pasta.isEmpty() &&
                   !QFileInfo(pasta).exists();
    if (pasta.isEmpty() || (!p.criarPasta && !QFileInfo(pasta).isDir())) {
        throw Invalido{QStringLiteral("%1: %2 (--pasta).")
                           .arg(exportacao::textos::kCaminhoInvalido, citado(pasta))};
    }
    p.pasta = QDir(pasta).absolutePath();
    if (!p.pasta.endsWith(QLatin1Char('/'))) {
        p.pasta += QLatin1Char('/');
    }
    const bool de = parser.isSet(QStringLiteral("de"));
    const bool ate = parser.isSet(QStringLiteral("ate"));
    if (parser.isSet(QStringLiteral("mes")) && (de || ate)) {
        throw Invalido{QStringLiteral("--mes não vem com --de e --ate: use um ou outro.")};
    }
    if (de != ate) {
        throw Invalido{QStringLiteral("Falta --%1: --de e --ate vêm juntos.")
                           .arg(de ? QStringLiteral("ate") : QStringLiteral("de"))};
    }
    if (de) {
        p.inicio = data(parser, QStringLiteral("de"));
        p.fim = data(parser, QStringLiteral("ate"));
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

QString mensagem(const std::exception& e) { return exportacao::cp1252::DeMensagem(e.what()); }

// The time limit of a run: when it passes, the run is stopped as Cancel
// stops it in the window, abandoning a connection that waits on a silent
// server.
class Relogio {
  public:
    Relogio(db::Connection& conexao, double minutos) : parada_(conexao) {
        const auto limite = std::chrono::milliseconds(static_cast<long long>(minutos * 60000));
        vigia_ = std::thread([this, limite] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!fim_.wait_for(lock, limite, [this] { return terminou_; })) {
                esgotado_ = true;
                parada_.Pede();
            }
        });
    }
    ~Relogio() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            terminou_ = true;
        }
        fim_.notify_all();
        vigia_.join();
        parada_.Terminou();
    }
    Relogio(const Relogio&) = delete;
    Relogio& operator=(const Relogio&) = delete;

    bool Esgotado() const { return esgotado_; }

  private:
    exportacao::Parada parada_;
    std::mutex mutex_;
    std::condition_variable fim_;
    bool terminou_ = false;
    std::atomic<bool> esgotado_ = false;
    std::thread vigia_;
};

class SemJanela : public exportacao::Observador {
  public:
    explicit SemJanela(const Relogio& relogio) : relogio_(relogio) {}
    bool Parar() override { return relogio_.Esgotado(); }

  private:
    const Relogio& relogio_;
};

// The run under its time limit, from the connect on. Gives -1 when r holds
// the run's result, else the exit code of its failure, said on erro and kept
// in the record's outcome and message.
int roda(const Pedido& p, bool emMemoria, const QStringList& pastasConfig, QTextStream& erro,
         exportacao::Execucao& r, exportacao::registro::Registro& anotado) {
    const auto falha = [&](exportacao::registro::Desfecho d, const QString& texto, int codigo) {
        erro << texto << '\n';
        anotado.desfecho = d;
        anotado.mensagem = texto;
        return codigo;
    };
    TDM dm;
    app::configuracao::Origem origem;
    // From the connect on: a silent server at any step is bounded too.
    Relogio relogio(dm.Conexao, p.minutos);
    const auto esgotado = [&] {
        return falha(exportacao::registro::Desfecho::Parado,
                     QStringLiteral("Tempo limite de %1 minuto(s) esgotado (--tempo-limite): a "
                                    "exportação foi interrompida e nada foi gravado.")
                         .arg(p.minutos),
                     kErroBanco);
    };
    try {
        if (!emMemoria) {
            // Before the server is asked anything: a pair left half-replaced
            // by a crash is made whole, whatever this run ends with.
            exportacao::ArrumaPasta(exportacao::NomeArquivo(p.pasta, "RS", p.codigo),
                                    exportacao::NomeArquivo(p.pasta, "RC", p.codigo));
        }
        origem = app::configuracao::Configura(dm.Conexao, pastasConfig);
        dm.Conexao.connect();
        // The window's own branch list: only these can be chosen there.
        bool listada = false;
        db::Query filiais{dm.Conexao};
        for (const auto& f : exportacao::Filiais(filiais)) {
            listada = listada || f.numero == p.filial;
        }
        if (!listada) {
            return falha(
                exportacao::registro::Desfecho::Erro,
                exportacao::textos::kDefinaFilial + QLatin1Char('\n') +
                    QStringLiteral("A filial %1 não está no cadastro (--filial).").arg(p.filial),
                kArgumentoInvalido);
        }
        SemJanela observador(relogio);
        exportacao::Pedido pedido{p.inicio, p.fim, p.filial, p.pasta, p.codigo};
        pedido.emMemoria = emMemoria;
        db::Query Temp{dm.Conexao};
        r = exportacao::Executa(dm.Conexao, Temp, pedido, observador);
    } catch (const exportacao::ErroArquivo& e) {
        return falha(exportacao::registro::Desfecho::Erro, mensagem(e), kErroArquivo);
    } catch (const std::exception& e) {
        if (relogio.Esgotado()) {
            return esgotado();
        }
        QString texto = mensagem(e);
        // Which settings the run used and what they lack, where it looked.
        if (const QString nota = origem.Explica(e); !nota.isEmpty()) {
            texto += QLatin1Char('\n') + nota;
        }
        return falha(exportacao::registro::Desfecho::Erro, texto, kErroBanco);
    }
    if (r.resultado == exportacao::Resultado::Parado) {
        return esgotado();
    }
    return -1;
}

int exporta(const Pedido& p, bool agendada, const QStringList& pastasConfig, QTextStream& saida,
            QTextStream& erro) {
    exportacao::registro::Registro anotado;
    anotado.conta = QString::fromStdString(sistema::Conta());
    anotado.origem = agendada ? app::avisomensal::kAgendada : exportacao::registro::kLinhaDeComando;
    // A scheduled run after the operator's own export of the month: the same files again.
    const auto antes = agendada
                           ? agendar::LeAnteriores(exportacao::NomeArquivo(p.pasta, "RS", p.codigo),
                                                   exportacao::NomeArquivo(p.pasta, "RC", p.codigo))
                           : agendar::Anteriores{};
    anotado.filial = p.filial;
    anotado.inicio = p.inicio;
    anotado.fim = p.fim;
    anotado.codigo = p.codigo;
    anotado.pasta = QDir::toNativeSeparators(p.pasta);
    anotado.versao = QStringLiteral(QUADREL_VERSAO);
    exportacao::Execucao r;
    int codigo = roda(p, false, pastasConfig, erro, r, anotado);
    if (codigo < 0 && r.resultado == exportacao::Resultado::SemDados) {
        erro << exportacao::textos::kSemDados << '\n';
        anotado.desfecho = exportacao::registro::Desfecho::SemDados;
        codigo = kSemDados;
    } else if (codigo < 0) {
        erro << exportacao::textos::kSucesso << '\n';
        // One line per file, whatever the folder's name holds.
        saida << exportacao::Resumo(exportacao::textos::Visivel(r.nomeRS, 4096),
                                    static_cast<qsizetype>(r.linhasRS),
                                    exportacao::textos::Visivel(r.nomeRC, 4096),
                                    static_cast<qsizetype>(r.linhasRC))
              << '\n';
        anotado.desfecho = exportacao::registro::Desfecho::Gravado;
        anotado.linhasRS = static_cast<std::int64_t>(r.linhasRS);
        anotado.linhasRC = static_cast<std::int64_t>(r.linhasRC);
        anotado.sha256RS = r.sha256RS;
        anotado.sha256RC = r.sha256RC;
        if (agendada) {
            anotado.mensagem = agendar::MesmosArquivos(antes, r.sha256RS, r.sha256RC);
        }
        codigo = kArquivosGravados;
    }
    // The run's own exit code stands: the record's failure is only said.
    anotado.quando = QDateTime::currentDateTime();
    if (const QString falhou = exportacao::registro::Anota(anotado); !falhou.isEmpty()) {
        erro << falhou << '\n';
    }
    return codigo;
}

// The pair in the folder against the lines the database gives now; nothing
// is written, and no record is kept.
int confere(const Pedido& p, const QStringList& pastasConfig, QTextStream& saida,
            QTextStream& erro) {
    exportacao::conferencia::Par arquivos;
    try {
        // Before the server is asked: a missing file needs no database.
        arquivos = exportacao::conferencia::LePar(p.pasta, p.codigo);
    } catch (const exportacao::conferencia::ErroConferencia& e) {
        erro << exportacao::textos::Visivel(QString::fromStdString(e.what()), 4096) << '\n';
        return kErroArquivo;
    }
    exportacao::registro::Registro ignorado;
    exportacao::Execucao r;
    if (const int codigo = roda(p, true, pastasConfig, erro, r, ignorado); codigo >= 0) {
        return codigo;
    }
    const auto c = exportacao::conferencia::ComparaPar(arquivos, r.rs, r.rc);
    if (c.Confere()) {
        erro << exportacao::conferencia::kConferem << '\n';
        return kArquivosGravados;
    }
    erro << exportacao::conferencia::kDiferem << '\n';
    saida << exportacao::conferencia::Resumo(c.rs) << '\n'
          << exportacao::conferencia::Resumo(c.rc) << '\n';
    return kDiferente;
}

// The record for scripts: the columns, then one record per line, oldest
// first, tab-separated.
int historico(const QCommandLineParser& parser, QTextStream& saida, QTextStream& erro) {
    std::optional<qint64> filial;
    if (parser.isSet(QStringLiteral("filial"))) {
        bool ok = false;
        filial = parser.value(QStringLiteral("filial")).trimmed().toLongLong(&ok);
        if (!ok) {
            erro << QStringLiteral("--filial: número de filial inválido %1.")
                        .arg(citado(parser.value(QStringLiteral("filial"))))
                 << '\n';
            return kArgumentoInvalido;
        }
    }
    QString falhou;
    const auto registros = exportacao::registro::Le(exportacao::registro::Arquivo(), &falhou);
    if (!falhou.isEmpty()) {
        erro << falhou << '\n';
        return kErroArquivo;
    }
    saida << exportacao::registro::Colunas().join(QLatin1Char('\t')) << '\n';
    for (const auto& r : registros) {
        if (filial && r.filial != *filial) {
            continue;
        }
        QStringList campos;
        for (const QString& c : exportacao::registro::Campos(r)) {
            campos << exportacao::textos::Visivel(c, 4096);
        }
        saida << campos.join(QLatin1Char('\t')) << '\n';
    }
    return kArquivosGravados;
}

// A password given as an argument would be in the list of processes: refused
// without repeating it.
bool senhaNosArgumentos(const QStringList& argumentos) {
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        const QString& a = argumentos[i];
        if (!a.startsWith(QLatin1Char('-'))) {
            continue;
        }
        const QString nome = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
        if ((nome.startsWith(QStringLiteral("senha")) || nome.startsWith(QStringLiteral("pass"))) &&
            nome != QStringLiteral("senha-da-entrada")) {
            return true;
        }
    }
    return false;
}

int configuraConexao(const QCommandLineParser& parser, const QStringList& pastasConfig,
                     QTextStream& saida, QTextStream& erro) {
    app::configurar::Valores v;
    QString pasta;
    bool daMaquina = false;
    try {
        if (!parser.positionalArguments().isEmpty()) {
            throw Invalido{QStringLiteral("Argumento inesperado: %1.")
                               .arg(citado(parser.positionalArguments().constFirst()))};
        }
        for (const char* outra : {"exportar", "filial", "codigo", "pasta", "de", "ate", "mes",
                                  "criar-pasta", "tempo-limite"}) {
            if (parser.isSet(QLatin1String(outra))) {
                throw Invalido{
                    QStringLiteral("--configurar não vem com --%1.").arg(QLatin1String(outra))};
            }
        }
        v.servidor = exigido(parser, QStringLiteral("servidor"));
        v.banco = exigido(parser, QStringLiteral("banco"));
        if (v.servidor.isEmpty() || v.banco.isEmpty()) {
            throw Invalido{QStringLiteral("--servidor e --banco não podem ficar vazios.")};
        }
        if (parser.isSet(QStringLiteral("porta"))) {
            bool ok = false;
            const QString texto = parser.value(QStringLiteral("porta")).trimmed();
            v.porta = texto.toUInt(&ok);
            if (!ok || v.porta < 1 || v.porta > 65535 || texto.startsWith(QLatin1Char('+'))) {
                throw Invalido{QStringLiteral("--porta: porta inválida %1 (de 1 a 65535).")
                                   .arg(citado(texto))};
            }
        }
        if (parser.isSet(QStringLiteral("usuario"))) {
            v.usuario = parser.value(QStringLiteral("usuario")).trimmed();
        }
        if (parser.isSet(QStringLiteral("ca"))) {
            const QString ca = parser.value(QStringLiteral("ca"));
            if (!QFileInfo(ca).isFile()) {
                throw Invalido{
                    QStringLiteral("--ca: o arquivo %1 não foi encontrado.").arg(citado(ca))};
            }
            v.ca = QFileInfo(ca).absoluteFilePath();
            v.verifica = true;
        }
        daMaquina = parser.isSet(QStringLiteral("maquina"));
        pasta = daMaquina ? app::configurar::PastaDaMaquina() : app::configurar::PastaDoUsuario();
    } catch (const Invalido& e) {
        erro << e.mensagem << '\n';
        return kArgumentoInvalido;
    }
    if (daMaquina ? !app::configurar::PodeGravarParaAMaquina()
                  : !app::configurar::PodeGravar(pasta)) {
        erro << QStringLiteral(
                    "Este usuário não pode gravar em %1: execute o comando como "
                    "%2.")
                    .arg(pasta, daMaquina ? QStringLiteral("root (administrador)")
                                          : QStringLiteral("o dono da pasta"))
             << '\n';
        return kErroArquivo;
    }
    const app::configurar::Atuais atuais = app::configurar::LeAtuais(pasta);
    if (parser.isSet(QStringLiteral("senha-da-entrada"))) {
        std::string linha;
        std::getline(std::cin, linha);
        if (!linha.empty() && linha.back() == '\r') {
            linha.pop_back();
        }
        const QString utf8 = QString::fromStdString(linha);
        v.senha = utf8.contains(QChar::ReplacementCharacter) ? QString::fromLocal8Bit(linha.c_str())
                                                             : utf8;
    }
    QString problema;
    const std::optional<std::string> texto =
        app::configurar::TextoDaSenha(v, atuais.linhaDaSenha, problema);
    if (!texto || !app::configurar::IniComValores({}, v.servidor, v.banco, problema)) {
        erro << problema << '\n';
        return kArgumentoInvalido;
    }
    app::configurar::Teste teste(v, *texto);
    teste.Espera(app::configurar::Teste::kLimite + std::chrono::seconds(5));
    const app::configurar::Relatorio& r = teste.Resultado();
    for (const QString& linha : r.linhas) {
        saida << linha << '\n';
    }
    if (!r.ok) {
        erro << QStringLiteral("O teste da conexão falhou: nada foi gravado.") << '\n';
        return kErroBanco;
    }
    if (const QString falha = app::configurar::Grava(v, *texto, pasta, daMaquina);
        !falha.isEmpty()) {
        erro << falha << '\n';
        return kErroArquivo;
    }
    saida << QStringLiteral("Gravados %1 e %2.")
                 .arg(pasta + QLatin1String(app::configuracao::kArquivoIni),
                      pasta + QLatin1String(app::configuracao::kArquivoSenha))
          << '\n';
    if (const QString nota = app::configurar::Sombra(pasta, pastasConfig); !nota.isEmpty()) {
        erro << nota << '\n';
    }
    return kArquivosGravados;
}

}  // namespace

bool PedeLinhaDeComando(const QStringList& argumentos) {
    // Refused on the command line, never shown in a window.
    if (senhaNosArgumentos(argumentos)) {
        return true;
    }
    static const QStringList nossas{QStringLiteral("h"),
                                    QStringLiteral("help"),
                                    QStringLiteral("v"),
                                    QStringLiteral("version"),
                                    QStringLiteral("exportar"),
                                    QStringLiteral("filial"),
                                    QStringLiteral("codigo"),
                                    QStringLiteral("pasta"),
                                    QStringLiteral("de"),
                                    QStringLiteral("ate"),
                                    QStringLiteral("tempo-limite"),
                                    QStringLiteral("mes"),
                                    QStringLiteral("criar-pasta"),
                                    QStringLiteral("servidor"),
                                    QStringLiteral("banco"),
                                    QStringLiteral("porta"),
                                    QStringLiteral("usuario"),
                                    QStringLiteral("ca"),
                                    QStringLiteral("maquina"),
                                    QStringLiteral("senha-da-entrada"),
                                    QStringLiteral("conferir"),
                                    QStringLiteral("historico")};
    static const QStringList agendamento = agendar::Nomes();
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        QString a = argumentos[i];
        if (!a.startsWith(QLatin1Char('-'))) {
            continue;
        }
        a = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        if (nossas.contains(a) || agendamento.contains(a)) {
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
    if (senhaNosArgumentos(argumentos)) {
        erro << QStringLiteral(
                    "A senha não vai na linha de comando, onde outros usuários a "
                    "veriam: use --senha-da-entrada e mande-a pela entrada padrão.")
             << '\n';
        return kArgumentoInvalido;
    }
    QCommandLineParser parser;
    configura(parser);
    if (!parser.parse(argumentos)) {
        // The parser quotes the unknown option whole.
        erro << exportacao::textos::Visivel(parser.errorText(), 200) << '\n';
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
    if (parser.isSet(QStringLiteral("configurar"))) {
        return configuraConexao(parser, pastasConfig, saida, erro);
    }
    if (parser.isSet(QStringLiteral("historico"))) {
        return historico(parser, saida, erro);
    }
    if (agendar::Pede(parser)) {
        return agendar::Executa(parser, QDateTime(hoje, QTime::currentTime()), saida, erro);
    }
    Pedido p;
    std::optional<agendar::Repeticao> repeticao;
    try {
        p = pedido(parser, hoje);
        QString invalida;
        repeticao = agendar::LeRepeticao(parser, invalida);
        if (!repeticao) {
            throw Invalido{invalida};
        }
    } catch (const Invalido& e) {
        erro << e.mensagem << '\n';
        return kArgumentoInvalido;
    }
    if (parser.isSet(QStringLiteral("conferir"))) {
        return confere(p, pastasConfig, saida, erro);
    }
    const bool agendada = agendar::Agendada(parser);
    int codigo = exporta(p, agendada, pastasConfig, saida, erro);
    // Only a database failure is tried again: no data (1) and bad arguments
    // (2) stay as they are, and so does a file that could not be written (4).
    for (int vez = 1; codigo == kErroBanco && vez <= repeticao->vezes; ++vez) {
        erro << QStringLiteral("Nova tentativa (%1 de %2) em %3 minuto(s).")
                    .arg(vez)
                    .arg(repeticao->vezes)
                    .arg(repeticao->minutos)
             << '\n';
        erro.flush();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(static_cast<long long>(repeticao->minutos * 60000)));
        codigo = exporta(p, agendada, pastasConfig, saida, erro);
    }
    return codigo;
}

}  // namespace cli::linhadecomando
