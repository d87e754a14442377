/*
 * Asks the server about the account, its privileges, the binary log and the tables, and composes
 * the GRANT statements an operator may need. The functions share the caller's query object, and
 * each new statement replaces the last result, so values are copied out before the next one.
 * ContaAtual supplies the Conta that PrivilegiosAlem and ConcessaoDoLog take.
 */
#include "export/Diagnostico.h"

#include <QRegularExpression>

#include "export/Cp1252.h"

namespace exportacao::diagnostico {

namespace {

QString de(const std::string& s) { return cp1252::DeMensagem(s); }

// The grantee as a single-quoted literal: quotes doubled, backslashes too
// (the server's default mode reads them as escapes).
std::string literal(const Conta& c) {
    const std::string quem = "'" + c.usuario + "'@'" + c.maquina + "'";
    std::string r = "'";
    for (const char ch : quem) {
        // The grantee column holds the quotes themselves, so 'quadrel'@'%' has to be sent as
        // '''quadrel''@''%'''.
        r += ch == '\'' ? std::string("''") : ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    }
    return r + "'";
}

}  // namespace

QString Versao(db::Query& q) {
    q.setSql("select version() v");
    q.open();
    return de(q.fieldText("v"));
}

QString Conta::sql() const {
    return QStringLiteral("'%1'@'%2'")
        .arg(cp1252::Decodifica(usuario), cp1252::Decodifica(maquina));
}

Conta ContaAtual(db::Query& q) {
    q.setSql("select current_user() conta");
    q.open();
    const std::string c = q.fieldText("conta");
    // Splits at the last @, since a user name may contain one: a@b@% gives user a@b and host %.
    const auto arroba = c.rfind('@');
    return arroba == std::string::npos ? Conta{c, "%"}
                                       : Conta{c.substr(0, arroba), c.substr(arroba + 1)};
}

std::set<std::string> PrivilegiosAlem(db::Query& q, const Conta& c) {
    const std::string quem = literal(c);
    std::string sql;
    // One view per level at which a privilege can be granted. The set below removes the repeats
    // that union all keeps.
    for (const char* tabela :
         {"user_privileges", "schema_privileges", "table_privileges", "column_privileges"}) {
        sql += std::string(sql.empty() ? "" : " union all ") +
               "select privilege_type p from information_schema." + tabela +
               " where grantee = " + quem;
    }
    q.setSql(sql);
    q.open();
    std::set<std::string> r;
    for (q.first(); !q.eof(); q.next()) {
        const std::string p = q.fieldText("p");
        if (p != "SELECT" && p != "CREATE TEMPORARY TABLES" && p != "USAGE") {
            r.insert(p);
        }
    }
    return r;
}

QStringList ContaSoDeLeitura(const QString& banco) {
    // A backtick inside a quoted identifier is written twice, or it would end the name early.
    const QString nome = QString(banco).replace(QLatin1Char('`'), QStringLiteral("``"));
    return {QStringLiteral("CREATE USER 'quadrel'@'%' IDENTIFIED BY 'senha';"),
            QStringLiteral("GRANT SELECT ON `%1`.* TO 'quadrel'@'%';").arg(nome),
            QStringLiteral("GRANT CREATE TEMPORARY TABLES ON `%1`.* TO 'quadrel'@'%';").arg(nome)};
}

QString ConcessaoDoLog(const QString& versao, const Conta& c) {
    const QRegularExpression numeros(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
    const auto m = numeros.match(versao);
    // A version that does not match leaves the captures empty, so all three numbers become 0 and
    // SUPER is chosen.
    const int maior = m.captured(1).toInt();
    const int menor = m.captured(2).toInt();
    const int ajuste = m.captured(3).toInt();
    QString privilegio;
    if (versao.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive)) {
        // True from 10.5.2 on: 10.5.1 and 10.4.30 give SUPER, 10.5.2 and 10.11.0 give BINLOG
        // ADMIN.
        const bool novo = maior > 10 || (maior == 10 && (menor > 5 || (menor == 5 && ajuste >= 2)));
        privilegio = novo ? QStringLiteral("BINLOG ADMIN") : QStringLiteral("SUPER");
    } else {
        privilegio =
            maior >= 8 ? QStringLiteral("SESSION_VARIABLES_ADMIN") : QStringLiteral("SUPER");
    }
    return QStringLiteral("GRANT %1 ON *.* TO %2;").arg(privilegio, c.sql());
}

RegistroBinario PreparaRegistro(db::Query& q) {
    q.setSql("select @@log_bin l, @@session.binlog_format f");
    q.open();
    RegistroBinario r;
    r.ligado = q.fieldText("l") == "1";
    r.formato = de(q.fieldText("f"));
    // Has to come last: it may change the binlog_format read above and runs its own statements on
    // q.
    r.sessao = PreparaSessao(q);
    return r;
}

QStringList TabelasQueFaltam(db::Query& q) {
    // Names are lowered to match kTabelasLidas. With no current database, database() is NULL, no
    // row matches and all the tables are reported missing.
    q.setSql(
        "select lower(table_name) t from information_schema.tables where "
        "table_schema = database()");
    q.open();
    std::set<std::string> tabelas;
    for (q.first(); !q.eof(); q.next()) {
        tabelas.insert(q.fieldText("t"));
    }
    QStringList faltam;
    for (const std::string_view t : kTabelasLidas) {
        if (tabelas.count(std::string(t)) == 0) {
            faltam << QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
        }
    }
    return faltam;
}

}  // namespace exportacao::diagnostico
