/*
 * Holds the table of options, sets up the parser from it and checks the raw arguments against it.
 * RecusaDasOpcoes is meant to run before the parser and PrimeiroAvulso after it; both walk the
 * argument list through percorre, because their messages give an argument's position and not its
 * text. The walk and the parser must agree on which options take a value, and both learn it from
 * Opcao::valor. Citado and Exigido serve the commands, which read the values later.
 */
#include "cli/Opcoes.h"

#include <QDir>

#include <algorithm>

#include "app/GravaConfiguracao.h"
#include "export/Registro.h"
#include "export/Textos.h"
#include "sistema/Pastas.h"

namespace cli::linhadecomando {

namespace {

// The text shown above the options in --help. Its exit codes and defaults are typed by hand, so a
// change to Saida or to a default has to be made here too.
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
        "  6  --agendar, --desagendar: guardado, mas o agendador do sistema só o\n"
        "     administrador muda: os comandos a executar vão na saída\n"
        "\n"
        "Cada exportação é anotada em %3.\n"
        "\n"
        "Com --configurar --servidor H --banco D [--porta P] [--usuario U] [--ca ARQUIVO]\n"
        "[--maquina] --senha-da-entrada, sem janela: testa a conexão (relatório na saída)\n"
        "e, dando certo, grava sistema_zul.ini e sistema_zul.cnf na pasta do usuário ou,\n"
        "com --maquina, na do computador. A senha vem da entrada padrão, nunca da linha\n"
        "de comando; sem --senha-da-entrada fica a do arquivo de senha que já existe.\n"
        "Códigos: 0 gravado, 2 argumentos inválidos, 3 o teste falhou (nada gravado),\n"
        "4 erro ao gravar. Só --configurar abre a janela de configuração.\n"
        "\n"
        "Com --agendar --filial N --codigo C --pasta P [--dia D] [--hora HH:MM]\n"
        "[--maquina]: a exportação do mês anterior todo mês no dia D (1 a 28; padrão 1)\n"
        "à hora HH:MM (padrão 06:00), pelo agendador do sistema; com --maquina pela\n"
        "conta do sistema e as configurações do computador, senão por este usuário.\n"
        "--desagendar --filial N (ou --todas) a tira; --agendamentos lista as\n"
        "agendadas com a próxima vez e a última anotada. Códigos: 0 feito,\n"
        "2 argumentos inválidos (dia, hora, pasta inexistente, os mesmos arquivos de\n"
        "outra filial na pasta), 4 erro ao gravar ou o agendador recusou, 6 veja acima.");
    // One call with three texts replaces the markers in a single pass. With chained calls, a path
    // that itself held "%2" would be taken for a marker.
    return texto.arg(QString::fromUtf8(sistema::kPastasDeConfiguracaoTexto),
                     QString::fromUtf8(sistema::kSenhaPrivadaTexto),
                     QDir::toNativeSeparators(exportacao::registro::Arquivo()));
}

// Finds an option by any of its names, matched exactly and with case. The pointer leads into
// opcoes and is good only while that vector lives unchanged; nullptr means an unknown name.
const Opcao* procura(const std::vector<Opcao>& opcoes, const QString& nome) {
    for (const Opcao& o : opcoes) {
        if (o.nomes.contains(nome)) {
            return &o;
        }
    }
    return nullptr;
}

// A lone "-" is a plain argument. "--" passes as an option here, so percorre has to deal with it
// before looking a name up.
bool eOpcao(const QString& argumento) {
    return argumento.size() > 1 && argumento.startsWith(QLatin1Char('-'));
}

// Walks the arguments as the parser reads them: an option that takes a value
// takes the next argument unless it has "=", and "--" ends the options.
// visita(posicao, opcao, true) is called for each option (opcao nullptr when
// unknown), visita(posicao, nullptr, false) for each other argument; true
// stops the walk.
template <typename Visita>
void percorre(const QStringList& argumentos, const std::vector<Opcao>& opcoes, Visita visita) {
    bool fimDasOpcoes = false;
    // Position 0 is the program's name, so the positions given to visita count from 1, as the
    // messages show them.
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        const QString& a = argumentos[i];
        // After "--" even "--filial" is visited as a plain argument.
        if (fimDasOpcoes || !eOpcao(a)) {
            if (visita(i, nullptr, false)) {
                return;
            }
            continue;
        }
        if (a == QStringLiteral("--")) {
            fimDasOpcoes = true;
            continue;
        }
        const Opcao* o = procura(opcoes, NomeEscrito(a));
        if (visita(i, o, true)) {
            return;
        }
        // Steps over the value: in "--filial 7 --exportar" the visits are to positions 1 and 3,
        // while "--filial=7" has nothing to skip. The value is skipped even when it starts with a
        // dash. An unknown option skips nothing, since nobody knows whether it takes a value.
        if (o && !o->valor.isEmpty() && !a.contains(QLatin1Char('='))) {
            ++i;
        }
    }
}

}  // namespace

// Takes off one or two dashes and everything from the first "=": "--filial=7" gives "filial" and
// "-pasta" gives "pasta". The first character goes even when it is no dash ("xhelp" gives "help"),
// so the result counts only together with a separate test for the dash.
QString NomeEscrito(const QString& argumento) {
    return argumento.mid(argumento.startsWith(QStringLiteral("--")) ? 2 : 1)
        .section(QLatin1Char('='), 0, 0);
}

// One entry an option: a table, read as a list however long it grows.
std::vector<Opcao> Opcoes() {  // NOLINT(readability-function-size)
    // A third text makes the option take a value, for the parser and for percorre alike; without
    // it the option is a switch. The long name comes last in nomes, because messages quote the
    // last one. Every call builds a new table, so pointers into the tables of two calls never
    // compare equal.
    return {
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Mostra esta ajuda.")},
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Mostra a versão.")},
        {{QStringLiteral("exportar")}, QStringLiteral("Exporta sem abrir a janela.")},
        {{QStringLiteral("conferir")},
         QStringLiteral("Confere os arquivos da pasta com o banco de hoje, sem gravar nada "
                        "(--filial, --codigo, --pasta e o período).")},
        {{QStringLiteral("historico")},
         QStringLiteral("Mostra as exportações anotadas (com --filial, só as dessa filial).")},
        {{QStringLiteral("filial")}, QStringLiteral("Número da filial."), QStringLiteral("N")},
        {{QStringLiteral("codigo")},
         QStringLiteral("Código do associado (1 a 6 dígitos)."),
         QStringLiteral("C")},
        {{QStringLiteral("pasta")},
         QStringLiteral("Pasta onde gravar os arquivos."),
         QStringLiteral("PASTA")},
        {{QStringLiteral("de")},
         QStringLiteral("Primeiro dia do período."),
         QStringLiteral("DD/MM/AAAA")},
        {{QStringLiteral("ate")},
         QStringLiteral("Último dia do período."),
         QStringLiteral("DD/MM/AAAA")},
        {{QStringLiteral("mes")},
         QStringLiteral("Um mês inteiro, no lugar de --de e --ate."),
         QStringLiteral("MM/AAAA")},
        {{QStringLiteral("criar-pasta")},
         QStringLiteral("Cria a pasta de --pasta (e as de cima) quando não existe.")},
        {{QStringLiteral("configurar")},
         QStringLiteral("Configura a conexão (sem as opções abaixo, numa janela)."),
         {},
         true},
        {{QStringLiteral("servidor")},
         QStringLiteral("Servidor do banco (--configurar)."),
         QStringLiteral("H")},
        {{QStringLiteral("banco")},
         QStringLiteral("Banco de dados de gestão (--configurar)."),
         QStringLiteral("D")},
        {{QStringLiteral("porta")},
         QStringLiteral("Porta do servidor (padrão: 3306)."),
         QStringLiteral("P")},
        {{QStringLiteral("usuario")},
         QStringLiteral("Conta do banco (padrão: root; recomendada uma só de leitura)."),
         QStringLiteral("U")},
        {{QStringLiteral("ca")},
         QStringLiteral("Certificado da autoridade do servidor: a conexão é cifrada e o "
                        "certificado verificado."),
         QStringLiteral("ARQUIVO")},
        {{QStringLiteral("maquina")},
         QStringLiteral("Grava para o computador todo e a exportação mensal (%1).")
             .arg(app::configurar::PastaDaMaquina())},
        {{QStringLiteral("senha-da-entrada")},
         QStringLiteral("Lê a senha da conta da entrada padrão (uma linha).")},
        {{QStringLiteral("tempo-limite")},
         QStringLiteral("Interrompe a exportação que não terminou em tantos minutos "
                        "(padrão: 60); nada é gravado."),
         QStringLiteral("MINUTOS")},
        {{QStringLiteral("agendar")},
         QStringLiteral("Agenda a exportação mensal (do mês anterior) da filial no agendador "
                        "do sistema (--filial, --codigo, --pasta, --dia, --hora, --maquina).")},
        {{QStringLiteral("desagendar")},
         QStringLiteral("Tira do agendador a exportação mensal da filial (--filial, ou "
                        "--todas).")},
        {{QStringLiteral("agendamentos")},
         QStringLiteral("Mostra as exportações mensais agendadas, a próxima vez e a última.")},
        {{QStringLiteral("todas")}, QStringLiteral("Com --desagendar: todas as filiais.")},
        {{QStringLiteral("dia")},
         QStringLiteral("Dia do mês da exportação mensal (1 a 28; padrão: 1)."),
         QStringLiteral("D")},
        {{QStringLiteral("hora")},
         QStringLiteral("Hora da exportação mensal, HH:MM (padrão: 06:00)."),
         QStringLiteral("HORA")},
        {{QStringLiteral("agendada")},
         QStringLiteral("Anota a exportação como a do agendador (a exportação mensal a usa).")},
        {{QStringLiteral("repeticoes")},
         QStringLiteral("Com --exportar: depois de um erro do banco (código 3), tenta de novo "
                        "até tantas vezes (padrão: 0)."),
         QStringLiteral("N")},
        {{QStringLiteral("intervalo")},
         QStringLiteral("Minutos entre as tentativas de --repeticoes (padrão: 30)."),
         QStringLiteral("MINUTOS")},
    };
}

void Configura(QCommandLineParser& parser) {
    parser.setApplicationDescription(descricao());
    // Makes "-pasta X" mean the same as "--pasta X" instead of a string of one-letter options.
    // NomeEscrito treats the two spellings alike, so the walk and the parser see the same option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Opcao& o : Opcoes()) {
        // The parser refuses a name that it already has, so a name may stand in only one entry of
        // the table. An empty valor declares a switch.
        parser.addOption(QCommandLineOption(o.nomes, o.descricao, o.valor));
    }
}

// Looks at each argument that starts with a dash without working out which ones are values of
// other options, so a value such as "-prova" is examined too. It prefers a refusal too many to a
// password let through.
bool SenhaNosArgumentos(const QStringList& argumentos) {
    const std::vector<Opcao> opcoes = Opcoes();
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        const QString& a = argumentos[i];
        if (!eOpcao(a)) {
            continue;
        }
        const QString nome = NomeEscrito(a);
        // Matched by prefix, so "--senha=abc", "--senhas" and "--password" all count. The one
        // exception must match in full, as it is a switch that carries no password itself.
        if ((nome.startsWith(QStringLiteral("senha")) || nome.startsWith(QStringLiteral("pass"))) &&
            nome != QStringLiteral("senha-da-entrada")) {
            return true;
        }
        // The client's own habit, -pSEGREDO, beside our -pasta and -porta.
        if (!a.startsWith(QStringLiteral("--")) && nome.startsWith(QLatin1Char('p')) &&
            !procura(opcoes, nome)) {
            // "-porta" is in the table and passes, while "-porto" or a bare "-p" ends here. With
            // two dashes, "--porto" is left to be reported as an unknown option.
            return true;
        }
    }
    return false;
}

// Returns the message for the first thing wrong, or an empty string when the options may go on to
// the parser.
QString RecusaDasOpcoes(const QStringList& argumentos) {
    // Goes first, since the walk below would answer "-pSEGREDO" only as an unknown option.
    if (SenhaNosArgumentos(argumentos)) {
        return kSenhaNaLinha;
    }
    const std::vector<Opcao> opcoes = Opcoes();
    QString recusa;
    // Holds addresses within the one table above, so two names of the same option count as a
    // repeat: "-h --help" is refused.
    std::vector<const Opcao*> vistas;
    percorre(argumentos, opcoes, [&](qsizetype i, const Opcao* o, bool opcao) {
        // Stray arguments are passed over here; PrimeiroAvulso finds them.
        if (!opcao) {
            return false;
        }
        if (!o) {
            recusa = QStringLiteral("Opção desconhecida (argumento %1): veja --help.").arg(i);
            return true;
        }
        if (std::find(vistas.begin(), vistas.end(), o) != vistas.end()) {
            // Names the long form whichever one was typed: a second "-h" is reported as --help.
            recusa = QStringLiteral("A opção --%1 foi dada mais de uma vez (argumento %2).")
                         .arg(o->nomes.constLast())
                         .arg(i);
            return true;
        }
        vistas.push_back(o);
        return false;
    });
    return recusa;
}

// Returns the position of the first argument that is neither an option nor an option's value, or 0
// for none, which is free to mean that because position 0 is the program's name. For "quadrel
// --filial 7 extra" it gives 3. A "--" is not reported itself but still counts as a position.
qsizetype PrimeiroAvulso(const QStringList& argumentos) {
    qsizetype avulso = 0;
    percorre(argumentos, Opcoes(), [&](qsizetype i, const Opcao*, bool opcao) {
        if (!opcao) {
            avulso = i;
        }
        // true ends the walk, so a later stray argument cannot overwrite the first.
        return !opcao;
    });
    return avulso;
}

// Gives the position alone and leaves the text out. A folder with a space and no quotes is a usual
// way to get here: its second half arrives as an argument of its own.
QString ArgumentoInesperado(qsizetype posicao) {
    return QStringLiteral(
               "Argumento inesperado (argumento %1): as opções são escritas "
               "--opção ou --opção VALOR; veja --help.")
        .arg(posicao);
}

QString Citado(const QString& argumento) {
    return QLatin1Char('\'') + exportacao::textos::Visivel(argumento) + QLatin1Char('\'');
}

// Only a missing option throws. "--pasta=" is set and comes back as an empty string, so the caller
// must check the content; LePedido does so for each value it takes from here.
QString Exigido(const QCommandLineParser& parser, const QString& nome) {
    if (!parser.isSet(nome)) {
        throw Invalido{QStringLiteral("Falta --%1.").arg(nome)};
    }
    return parser.value(nome).trimmed();
}

}  // namespace cli::linhadecomando
