/*
 * Saves the database connection settings given on the command line, but only after a connection
 * test with those same values succeeds. Configurar follows a fixed order: options, write access,
 * kept password, names, test and then Grava. A failure before Grava returns with nothing written.
 * The password text is built once and serves both the test and the write, so what is saved is what
 * was tested.
 */
#include "cli/ComandoConfigurar.h"

#include <QFileInfo>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "app/GravaConfiguracao.h"
#include "app/LocalizaConfiguracao.h"
#include "app/TesteDeConexao.h"
#include "cli/Opcoes.h"

namespace cli::linhadecomando {

namespace {

// What --configurar was given, and the folder it writes to.
struct Pedido {
    app::configurar::Valores v;
    // File names are joined to it directly, with no separator added in between.
    QString pasta;
    // Chooses the folder, the kind of permission check and the mode passed to Grava, so all three
    // agree.
    bool daMaquina = false;
};

// The options as given; Invalido for one that does not go with
// --configurar or a value refused.
Pedido lePedido(const QCommandLineParser& parser) {
    for (const char* outra : {"exportar", "filial", "codigo", "pasta", "de", "ate", "mes",
                              "criar-pasta", "tempo-limite"}) {
        if (parser.isSet(QLatin1String(outra))) {
            throw Invalido{
                QStringLiteral("--configurar não vem com --%1.").arg(QLatin1String(outra))};
        }
    }
    Pedido p;
    app::configurar::Valores& v = p.v;
    v.servidor = Exigido(parser, QStringLiteral("servidor"));
    v.banco = Exigido(parser, QStringLiteral("banco"));
    // An option can be present and still hold an empty value, so this is checked apart from its
    // presence.
    if (v.servidor.isEmpty() || v.banco.isEmpty()) {
        throw Invalido{QStringLiteral("--servidor e --banco não podem ficar vazios.")};
    }
    if (parser.isSet(QStringLiteral("porta"))) {
        bool ok = false;
        const QString texto = parser.value(QStringLiteral("porta")).trimmed();
        v.porta = texto.toUInt(&ok);
        // "0", "65536" and "+1433" are all refused; the plus needs its own test because toUInt
        // accepts it. Without --porta the default of Valores stays.
        if (!ok || v.porta < 1 || v.porta > 65535 || texto.startsWith(QLatin1Char('+'))) {
            throw Invalido{
                QStringLiteral("--porta: porta inválida %1 (de 1 a 65535).").arg(Citado(texto))};
        }
    }
    if (parser.isSet(QStringLiteral("usuario"))) {
        v.usuario = parser.value(QStringLiteral("usuario")).trimmed();
    }
    if (parser.isSet(QStringLiteral("ca"))) {
        const QString ca = parser.value(QStringLiteral("ca"));
        if (!QFileInfo(ca).isFile()) {
            throw Invalido{
                QStringLiteral("--ca: o arquivo %1 não foi encontrado.").arg(Citado(ca))};
        }
        // Kept as an absolute path, since the settings are read later from other directories.
        // Giving a certificate also turns verification on.
        v.ca = QFileInfo(ca).absoluteFilePath();
        v.verifica = true;
    }
    p.daMaquina = parser.isSet(QStringLiteral("maquina"));
    p.pasta = p.daMaquina ? app::configurar::PastaDaMaquina() : app::configurar::PastaDoUsuario();
    return p;
}

// Said on erro when the folder cannot be written by this user.
bool pastaGravavel(const Pedido& p, QTextStream& erro) {
    // Tested before the permissions because the advice differs: on a read-only mount, running as
    // another user would not help.
    if (app::configurar::SomenteLeitura(p.pasta)) {
        erro << QStringLiteral(
                    "A pasta %1 está num sistema de arquivos montado somente para "
                    "leitura: nada foi gravado.")
                    .arg(p.pasta)
             << '\n';
        return false;
    }
    if (p.daMaquina ? !app::configurar::PodeGravarParaAMaquina()
                    : !app::configurar::PodeGravar(p.pasta)) {
        erro << QStringLiteral(
                    "Este usuário não pode gravar em %1: execute o comando como "
                    "%2.")
                    .arg(p.pasta, p.daMaquina ? QStringLiteral("root (administrador)")
                                              : QStringLiteral("o dono da pasta"))
             << '\n';
        return false;
    }
    return true;
}

// One line of standard input, in UTF-8 or else the local code page.
QString senhaDaEntrada() {
    std::string linha;
    std::getline(std::cin, linha);
    // Input with Windows line ends leaves a carriage return that would become part of the
    // password. Spaces are kept, and input that ends at once gives an empty password.
    if (!linha.empty() && linha.back() == '\r') {
        linha.pop_back();
    }
    const QString utf8 = QString::fromStdString(linha);
    // Bytes that are not valid UTF-8 decode to the replacement character; finding one means the
    // line is read again in the local code page.
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLocal8Bit(linha.c_str())
                                                      : utf8;
}

// The kept password comes from a file its reader refuses (its mode, its
// owner): said as such, not as a password the server refused.
void senhaGuardadaRecusada(const Pedido& p, const QString& problema, QTextStream& erro) {
    const QString nome = p.pasta + QLatin1String(app::localizaconfiguracao::kArquivoSenha);
    QString texto = QStringLiteral("O arquivo de senha %1 %2").arg(nome, problema);
    // The kind of problem is recognised by its wording, so changing "(modo " where that text is
    // made would lose the chmod advice.
    if (problema.contains(QStringLiteral("(modo "))) {
        texto += QStringLiteral(": corrija-o com chmod 600 %1").arg(nome);
    }
    erro << texto
         << QStringLiteral(
                ", ou dê a senha com --senha-da-entrada. Nada foi testado nem "
                "gravado.")
         << '\n';
}

// The connection tested with these values, its report on saida.
bool testa(const app::configurar::Valores& v, const std::string& texto, QTextStream& saida) {
    app::configurar::Teste teste(v, texto);
    // Five seconds beyond the test's own limit, so that it can time out and report by itself
    // before this wait gives up.
    teste.Espera(app::configurar::Teste::kLimite + std::chrono::seconds(5));
    const app::configurar::Relatorio& r = teste.Resultado();
    for (const QString& linha : r.linhas) {
        saida << linha << '\n';
    }
    return r.ok;
}

}  // namespace

Saida Configurar(const Contexto& c) {
    QTextStream& saida = c.saida;
    QTextStream& erro = c.erro;
    Pedido p;
    try {
        p = lePedido(c.parser);
    } catch (const Invalido& e) {
        erro << e.mensagem << '\n';
        return Saida::ArgumentoInvalido;
    }
    if (!pastaGravavel(p, erro)) {
        return Saida::ErroArquivo;
    }
    app::configurar::Valores& v = p.v;
    const app::configurar::Atuais atuais = app::configurar::LeAtuais(p.pasta);
    if (c.parser.isSet(QStringLiteral("senha-da-entrada"))) {
        v.senha = senhaDaEntrada();
    }
    // A kept password that cannot be read matters only when no new one was given; with
    // --senha-da-entrada the command goes on and can replace it.
    if (!v.senha && !atuais.problema.isEmpty()) {
        senhaGuardadaRecusada(p, atuais.problema, erro);
        return Saida::ErroBanco;
    }
    QString problema;
    const std::optional<std::string> texto =
        app::configurar::TextoDaSenha(v, atuais.linhaDaSenha, problema);
    // Stops at the first check that fails, so problema holds that one's message. IniComValores is
    // called only for its verdict here; its result is dropped.
    if (!texto || !app::configurar::ConfereNomes(v, problema) ||
        !app::configurar::IniComValores({}, v.servidor, v.banco, problema)) {
        erro << problema << '\n';
        return Saida::ArgumentoInvalido;
    }
    // From here on the exit code is about the database, not the arguments. The report is on saida
    // even when the test fails.
    if (!testa(v, *texto, saida)) {
        erro << QStringLiteral("O teste da conexão falhou: nada foi gravado.") << '\n';
        return Saida::ErroBanco;
    }
    // An empty text means both files were written.
    if (const QString falha = app::configurar::Grava(v, *texto, p.pasta, p.daMaquina);
        !falha.isEmpty()) {
        erro << falha << '\n';
        return Saida::ErroArquivo;
    }
    saida << QStringLiteral("Gravados %1 e %2.")
                 .arg(p.pasta + QLatin1String(app::localizaconfiguracao::kArquivoIni),
                      p.pasta + QLatin1String(app::localizaconfiguracao::kArquivoSenha))
          << '\n';
    // Only a note: the settings are already saved, so the command still ends in success.
    if (const QString nota = app::configurar::Sombra(p.pasta, c.pastasConfig); !nota.isEmpty()) {
        erro << nota << '\n';
    }
    return Saida::ArquivosGravados;
}

}  // namespace cli::linhadecomando
