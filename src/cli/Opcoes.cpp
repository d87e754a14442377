#include "cli/Opcoes.h"

#include <QDir>

#include "app/Configurar.h"
#include "export/Registro.h"
#include "export/Textos.h"
#include "sistema/Pastas.h"

namespace cli::linhadecomando {

namespace {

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

}  // namespace

std::vector<Opcao> Opcoes() {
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
    };
}

void Configura(QCommandLineParser& parser) {
    parser.setApplicationDescription(descricao());
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Opcao& o : Opcoes()) {
        parser.addOption(QCommandLineOption(o.nomes, o.descricao, o.valor));
    }
}

QString Citado(const QString& argumento) {
    return QLatin1Char('\'') + exportacao::textos::Visivel(argumento) + QLatin1Char('\'');
}

QString Exigido(const QCommandLineParser& parser, const QString& nome) {
    if (!parser.isSet(nome)) {
        throw Invalido{QStringLiteral("Falta --%1.").arg(nome)};
    }
    return parser.value(nome).trimmed();
}

}  // namespace cli::linhadecomando
