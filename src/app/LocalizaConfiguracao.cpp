/*
 * Finds the folder whose sistema_zul.ini is to be used, puts its host, database and password file
 * path into a db::Connection, and words in Portuguese what went wrong at start. Pastas gives the
 * candidates in order and Escolhe picks one; the Configura that takes the list then notes in an
 * Origem what was found, missing or refused. Explica and Mensagem work from that record and the
 * exception alone, so they tell the state at the time of loading, not a later look at the disk.
 * The connection is only configured here, never opened.
 */
#include "app/LocalizaConfiguracao.h"

#include <QDir>
#include <QFileInfo>

#include "app/ArquivoIni.h"
#include "comum/Nomes.h"
#include "export/Cp1252.h"
#include "export/Textos.h"
#include "sistema/Pastas.h"

namespace app::localizaconfiguracao {

namespace {
// In the system's own form (backslashes on Windows), for the messages.
QString comBarra(const QString& caminho) {
    // Converted before the end is tested, so a path that comes with a forward slash gets no second
    // separator on Windows: "C:/zul/" becomes "C:\zul\" and stays so.
    QString pasta = QDir::toNativeSeparators(caminho);
    if (!pasta.endsWith(QDir::separator())) {
        pasta += QDir::separator();
    }
    return pasta;
}
// The value as the operator wrote it (UTF-8, else the code page), controls escaped.
QString visivel(const std::string& bytes) {
    // fromUtf8 puts U+FFFD where the bytes are not valid UTF-8, and that character sends the value
    // to the code page: a lone byte E7 is shown as "ç" this way, while C3 A7 is already "ç" in
    // UTF-8.
    const QString utf8 = QString::fromUtf8(bytes);
    const QString texto =
        utf8.contains(QChar::ReplacementCharacter) ? exportacao::cp1252::Decodifica(bytes) : utf8;
    return QLatin1Char('\'') + exportacao::textos::Visivel(texto, 300) + QLatin1Char('\'');
}
}  // namespace

QString RecusaDoIni(const QString& ini, const std::string& local, const std::string& database) {
    // An empty value is no refusal. local is tested first and returns, so with both values bad the
    // sentence names local alone.
    if (!local.empty() && !comum::nomes::Servidor(local)) {
        return QStringLiteral(
                   "O arquivo de configuração %1, na seção [ip], tem local=%2, que não é o nome "
                   "de um servidor: use um nome de máquina (letras, algarismos, '.' e '-'), um "
                   "endereço IPv4 ou um endereço IPv6, sem espaços nem comentários.")
            .arg(ini, visivel(local));
    }
    if (!database.empty() && !comum::nomes::Banco(database)) {
        return QStringLiteral(
                   "O arquivo de configuração %1, na seção [ip], tem database=%2, que não é o "
                   "nome de um banco de dados: use letras, algarismos, _ e $, sem espaços nem "
                   "comentários.")
            .arg(ini, visivel(database));
    }
    return {};
}

QStringList Pastas(const QString& pastaExecutavel) {
    // The order is the precedence: an ini beside the executable hides the user's, and the user's
    // hides the machine's.
    QStringList pastas{comBarra(pastaExecutavel)};
    for (const std::string& pasta : sistema::PastasDeConfiguracao()) {
        pastas << comBarra(QString::fromStdString(pasta));
    }
    return pastas;
}

// The name is simply appended, so pasta must end with its separator; "/etc/zul" would be looked up
// as "/etc/zulsistema_zul.ini".
bool TemIni(const QString& pasta) { return QFileInfo::exists(pasta + QLatin1String(kArquivoIni)); }

QString Escolhe(const QStringList& pastas) {
    for (const QString& pasta : pastas) {
        if (TemIni(pasta)) {
            return pasta;
        }
    }
    // value(0) gives an empty string for an empty list, where an index would be out of range.
    return pastas.value(0);
}

// For a folder already chosen: no search and no Origem. The three settings are set even when the
// ini had a problem, which is returned and not thrown.
std::string Configura(db::Connection& conexao, const QString& pasta) {
    const ArquivoIni ini(pasta + QLatin1String(kArquivoIni));
    conexao.setHost(ini.Le("ip", "local"));
    conexao.setOptionFile((pasta + QLatin1String(kArquivoSenha)).toUtf8().toStdString());
    conexao.setDatabase(ini.Le("ip", "database"));
    return ini.Problema();
}

Origem Configura(db::Connection& conexao, const QStringList& pastas) {
    Origem o;
    o.pasta = Escolhe(pastas);
    // The position of the first equal folder, the one Escolhe stopped at. With a hit at index 1 of
    // three folders, procuradas keeps the first two.
    const auto usada = pastas.indexOf(o.pasta);
    o.achouIni = TemIni(o.pasta);
    // Looked in up to the folder that had the file; in every one when none had it.
    o.procuradas = o.achouIni ? pastas.mid(0, usada + 1) : pastas;
    const ArquivoIni ini(o.pasta + QLatin1String(kArquivoIni));
    conexao.setHost(ini.Le("ip", "local"));
    conexao.setOptionFile((o.pasta + QLatin1String(kArquivoSenha)).toUtf8().toStdString());
    conexao.setDatabase(ini.Le("ip", "database"));
    o.problemaIni = ini.Problema();
    o.recusaIni = RecusaDoIni(o.pasta + QLatin1String(kArquivoIni), ini.Le("ip", "local"),
                              ini.Le("ip", "database"));
    // Gaps are looked for only in a file read without a problem, and only the widest is told: the
    // section, then both keys, then one. With local there and database not, the text is "a chave
    // database na seção [ip]".
    if (o.problemaIni.empty()) {
        const bool local = ini.TemChave("ip", "local");
        const bool database = ini.TemChave("ip", "database");
        if (!ini.TemSecao("ip")) {
            o.faltaIni = "a seção [ip]";
        } else if (!local && !database) {
            o.faltaIni = "as chaves local e database na seção [ip]";
        } else if (!local || !database) {
            o.faltaIni =
                std::string("a chave ") + (local ? "database" : "local") + " na seção [ip]";
        }
    }
    o.achouSenha = QFileInfo::exists(o.pasta + QLatin1String(kArquivoSenha));
    return o;
}

// At most one sentence tells the file's own state: absent, unreadable or incomplete. The refused
// value is tested apart because it can come on top: a bad local in a file without database gives
// both sentences.
QString Origem::Explica(const std::exception& falha) const {
    QStringList frases;
    const QString ini = pasta + QLatin1String(kArquivoIni);
    const QString onde = procuradas.join(QStringLiteral(", "));
    if (!achouIni) {
        frases << QStringLiteral("Nenhuma destas pastas tem o arquivo de configuração %1: %2.")
                      .arg(QLatin1String(kArquivoIni), onde);
    } else if (!problemaIni.empty()) {
        frases << QStringLiteral("O arquivo de configuração %1 %2 (procurado em %3).")
                      .arg(ini, QString::fromStdString(problemaIni), onde);
    } else if (!faltaIni.empty()) {
        frases << QStringLiteral("O arquivo de configuração %1 não tem %2 (procurado em %3).")
                      .arg(ini, QString::fromStdString(faltaIni), onde);
    }
    if (!recusaIni.isEmpty()) {
        frases << recusaIni;
    }
    // The cast gives null for an exception that is not a db::Error, hence the null test before
    // kindOf. A missing password file is named only when the login was refused; with an
    // unreachable server it would mislead.
    const auto* erro = dynamic_cast<const db::Error*>(&falha);
    if (!achouSenha && erro != nullptr && db::kindOf(*erro) == db::ErrorKind::AccessDenied) {
        frases << QStringLiteral(
                      "O arquivo de senha %1 não foi encontrado, e o servidor não aceita "
                      "entrar sem senha.")
                      .arg(pasta + QLatin1String(kArquivoSenha));
    }
    return frases.join(QLatin1Char('\n'));
}

QString Origem::Mensagem(const std::exception& falha, const QString& texto) const {
    QStringList linhas;
    const QString ini = pasta + QLatin1String(kArquivoIni);
    if (!achouIni) {
        linhas << QStringLiteral("Nenhuma destas pastas tem o arquivo de configuração %1:")
                      .arg(QLatin1String(kArquivoIni));
        for (const QString& procurada : procuradas) {
            linhas << QStringLiteral("    ") + procurada;
        }
    } else if (!problemaIni.empty()) {
        linhas << QStringLiteral("O arquivo de configuração %1 %2.")
                      .arg(ini, QString::fromStdString(problemaIni));
    } else if (!faltaIni.empty()) {
        linhas << QStringLiteral("O arquivo de configuração %1 não tem %2.")
                      .arg(ini, QString::fromStdString(faltaIni));
    }
    // Beside settings that were found; without any, the way below says where.
    const auto* erro = dynamic_cast<const db::Error*>(&falha);
    if (achouIni && !achouSenha && erro != nullptr &&
        db::kindOf(*erro) == db::ErrorKind::AccessDenied) {
        linhas << QStringLiteral("O arquivo de senha %1 não foi encontrado,")
                      .arg(pasta + QLatin1String(kArquivoSenha))
               << QStringLiteral("e o servidor não aceita entrar sem senha.");
    }
    // Must come before the advice on "Configurar…" is added, after which linhas is never empty: a
    // failure that has nothing to do with the settings would then be told to save them again.
    if (linhas.isEmpty()) {
        return texto;
    }
    linhas << QStringLiteral("Para gravar o servidor, o banco e a senha, use \"Configurar…\":")
           << QStringLiteral("para este usuário, em %1, ou para o computador todo, em %2.")
                  .arg(QString::fromUtf8(sistema::kPastaDoUsuarioTexto),
                       QString::fromUtf8(sistema::kPastaDaMaquinaTexto));
    if (!texto.isEmpty()) {
        linhas << texto;
    }
    return linhas.join(QLatin1Char('\n'));
}

}  // namespace app::localizaconfiguracao
