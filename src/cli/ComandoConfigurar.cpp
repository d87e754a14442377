#include "cli/ComandoConfigurar.h"

#include <QFileInfo>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "app/Configuracao.h"
#include "app/Configurar.h"
#include "app/TesteDeConexao.h"
#include "cli/Opcoes.h"

namespace cli::linhadecomando {

Saida Configurar(const Contexto& c) {
    const QCommandLineParser& parser = c.parser;
    QTextStream& saida = c.saida;
    QTextStream& erro = c.erro;
    app::configurar::Valores v;
    QString pasta;
    bool daMaquina = false;
    try {
        for (const char* outra : {"exportar", "filial", "codigo", "pasta", "de", "ate", "mes",
                                  "criar-pasta", "tempo-limite"}) {
            if (parser.isSet(QLatin1String(outra))) {
                throw Invalido{
                    QStringLiteral("--configurar não vem com --%1.").arg(QLatin1String(outra))};
            }
        }
        v.servidor = Exigido(parser, QStringLiteral("servidor"));
        v.banco = Exigido(parser, QStringLiteral("banco"));
        if (v.servidor.isEmpty() || v.banco.isEmpty()) {
            throw Invalido{QStringLiteral("--servidor e --banco não podem ficar vazios.")};
        }
        if (parser.isSet(QStringLiteral("porta"))) {
            bool ok = false;
            const QString texto = parser.value(QStringLiteral("porta")).trimmed();
            v.porta = texto.toUInt(&ok);
            if (!ok || v.porta < 1 || v.porta > 65535 || texto.startsWith(QLatin1Char('+'))) {
                throw Invalido{QStringLiteral("--porta: porta inválida %1 (de 1 a 65535).")
                                   .arg(Citado(texto))};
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
            v.ca = QFileInfo(ca).absoluteFilePath();
            v.verifica = true;
        }
        daMaquina = parser.isSet(QStringLiteral("maquina"));
        pasta = daMaquina ? app::configurar::PastaDaMaquina() : app::configurar::PastaDoUsuario();
    } catch (const Invalido& e) {
        erro << e.mensagem << '\n';
        return Saida::ArgumentoInvalido;
    }
    if (app::configurar::SomenteLeitura(pasta)) {
        erro << QStringLiteral(
                    "A pasta %1 está num sistema de arquivos montado somente para "
                    "leitura: nada foi gravado.")
                    .arg(pasta)
             << '\n';
        return Saida::ErroArquivo;
    }
    if (daMaquina ? !app::configurar::PodeGravarParaAMaquina()
                  : !app::configurar::PodeGravar(pasta)) {
        erro << QStringLiteral(
                    "Este usuário não pode gravar em %1: execute o comando como "
                    "%2.")
                    .arg(pasta, daMaquina ? QStringLiteral("root (administrador)")
                                          : QStringLiteral("o dono da pasta"))
             << '\n';
        return Saida::ErroArquivo;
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
    // The kept password comes from a file its reader refuses (its mode, its
    // owner): said as such, not as a password the server refused.
    if (!v.senha && !atuais.problema.isEmpty()) {
        const QString nome = pasta + QLatin1String(app::configuracao::kArquivoSenha);
        QString texto = QStringLiteral("O arquivo de senha %1 %2").arg(nome, atuais.problema);
        if (atuais.problema.contains(QStringLiteral("(modo "))) {
            texto += QStringLiteral(": corrija-o com chmod 600 %1").arg(nome);
        }
        erro << texto
             << QStringLiteral(
                    ", ou dê a senha com --senha-da-entrada. Nada foi testado nem "
                    "gravado.")
             << '\n';
        return Saida::ErroBanco;
    }
    QString problema;
    const std::optional<std::string> texto =
        app::configurar::TextoDaSenha(v, atuais.linhaDaSenha, problema);
    if (!texto || !app::configurar::ConfereNomes(v, problema) ||
        !app::configurar::IniComValores({}, v.servidor, v.banco, problema)) {
        erro << problema << '\n';
        return Saida::ArgumentoInvalido;
    }
    app::configurar::Teste teste(v, *texto);
    teste.Espera(app::configurar::Teste::kLimite + std::chrono::seconds(5));
    const app::configurar::Relatorio& r = teste.Resultado();
    for (const QString& linha : r.linhas) {
        saida << linha << '\n';
    }
    if (!r.ok) {
        erro << QStringLiteral("O teste da conexão falhou: nada foi gravado.") << '\n';
        return Saida::ErroBanco;
    }
    if (const QString falha = app::configurar::Grava(v, *texto, pasta, daMaquina);
        !falha.isEmpty()) {
        erro << falha << '\n';
        return Saida::ErroArquivo;
    }
    saida << QStringLiteral("Gravados %1 e %2.")
                 .arg(pasta + QLatin1String(app::configuracao::kArquivoIni),
                      pasta + QLatin1String(app::configuracao::kArquivoSenha))
          << '\n';
    if (const QString nota = app::configurar::Sombra(pasta, c.pastasConfig); !nota.isEmpty()) {
        erro << nota << '\n';
    }
    return Saida::ArquivosGravados;
}

}  // namespace cli::linhadecomando
