#include "app/TesteDeConexao.h"

#include <QRegularExpression>

#include <set>

#include "app/Configuracao.h"
#include "db/Enlace.h"
#include "db/Politica.h"
#include "export/Cadastro.h"
#include "export/Cp1252.h"
#include "export/Exportacao.h"

namespace app::configurar {

namespace {

// The tables the export and the window read.
const char* const kTabelas[] = {"filial", "fornece", "movment", "produto", "usuario"};

std::string bytes(const QString& s) {
    return exportacao::cp1252::Codifica(s).value_or(s.toStdString());
}

QString de(const std::string& s) { return exportacao::cp1252::DeMensagem(s); }

// 'nome'@'máquina' of the account the server logged us in as.
struct Conta {
    std::string usuario;
    std::string maquina;
    QString sql() const {
        return QStringLiteral("'%1'@'%2'")
            .arg(exportacao::cp1252::Decodifica(usuario), exportacao::cp1252::Decodifica(maquina));
    }
};

Conta conta(db::Query& q) {
    q.setSql("select current_user() conta");
    q.open();
    const std::string c = q.fieldText("conta");
    const auto arroba = c.rfind('@');
    return arroba == std::string::npos ? Conta{c, "%"}
                                       : Conta{c.substr(0, arroba), c.substr(arroba + 1)};
}

// Privileges beyond reading (and the temporary tables the export builds).
std::set<std::string> alem(db::Query& q, const Conta& c) {
    std::string quem = "'" + c.usuario + "'@'" + c.maquina + "'";
    std::string literal = "'";
    for (const char ch : quem) {
        literal += ch == '\''   ? std::string("''")
                   : ch == '\\' ? std::string("\\\\")
                                : std::string(1, ch);
    }
    literal += "'";
    std::string sql;
    for (const char* tabela :
         {"user_privileges", "schema_privileges", "table_privileges", "column_privileges"}) {
        sql += std::string(sql.empty() ? "" : " union all ") +
               "select privilege_type p from information_schema." + tabela +
               " where grantee = " + literal;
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

// The grant that lets a session leave the statement-format log, by server.
QString concessaoDoLog(const QString& versao) {
    const QRegularExpression numeros(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
    const auto m = numeros.match(versao);
    const int maior = m.captured(1).toInt();
    const int menor = m.captured(2).toInt();
    const int ajuste = m.captured(3).toInt();
    if (versao.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive)) {
        const bool novo = maior > 10 || (maior == 10 && (menor > 5 || (menor == 5 && ajuste >= 2)));
        return novo ? QStringLiteral("BINLOG ADMIN") : QStringLiteral("SUPER");
    }
    return maior >= 8 ? QStringLiteral("SESSION_VARIABLES_ADMIN") : QStringLiteral("SUPER");
}

QString decimal(double valor) {
    return QString::number(valor, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The link as measured on the test's own session, and what the export does over it.
QString linhaDoEnlace(db::Connection& c) {
    if (c.compressed()) {
        return QStringLiteral(
            "Rede: não medida; a exportação usa compressão, como pede o arquivo de senha "
            "(compress=1).");
    }
    const db::Enlace e = db::MedeEnlace(c);
    const QString medida = QStringLiteral("Rede: ida e volta de %1 ms, %2 Mbit/s; ")
                               .arg(decimal(static_cast<double>(e.idaEVolta.count()) / 1000.0),
                                    decimal(e.taxa * 8 / 1e6));
    if (c.fileCompression() == 0) {
        return medida + QStringLiteral(
                            "a exportação não usa compressão, como pede o arquivo de senha "
                            "(compress=0).");
    }
    return medida + (db::Comprime(e, -1) ? QStringLiteral("a exportação usará compressão.")
                                         : QStringLiteral("a exportação não usará compressão."));
}

}  // namespace

QString FalhaDoConnect(const db::Error& e, const Valores& v) {
    const QString texto = exportacao::cp1252::DeMensagem(e.what());
    switch (db::kindOf(e)) {
        case db::ErrorKind::AccessDenied:
            return QStringLiteral("O servidor recusou a conta %1 ou a senha.").arg(v.usuario);
        case db::ErrorKind::UnknownDatabase:
            return QStringLiteral("O banco de dados %1 não existe no servidor.").arg(v.banco);
        case db::ErrorKind::DatabaseAccessDenied:
            return QStringLiteral("A conta %1 não tem acesso ao banco de dados %2.")
                .arg(v.usuario, v.banco);
        case db::ErrorKind::Unreachable:
            return QStringLiteral("O servidor %1 não foi alcançado na porta %2 (%3).")
                .arg(v.servidor)
                .arg(v.porta)
                .arg(texto);
        case db::ErrorKind::Tls:
            if (texto.contains(QLatin1String("support"), Qt::CaseInsensitive)) {
                return QStringLiteral(
                           "O servidor não oferece conexão cifrada (TLS), que foi "
                           "pedida (%1).")
                    .arg(texto);
            }
            return QStringLiteral("O certificado do servidor foi recusado: %1.").arg(texto);
        case db::ErrorKind::Other:
            break;
    }
    return QStringLiteral("A conexão falhou: %1.").arg(texto);
}

Teste::Teste(const Valores& v, const std::string& textoDaSenha) {
    std::string problema;
    senha_ = sistema::CopiaDeSegredo::Cria(textoDaSenha, problema);
    if (!senha_) {
        relatorio_.linhas << QStringLiteral("O arquivo de senha do teste %1.")
                                 .arg(QString::fromStdString(problema));
        terminou_ = true;
        return;
    }
    conexao_.setHost(bytes(v.servidor));
    conexao_.setDatabase(bytes(v.banco));
    conexao_.setOptionFile(senha_->Caminho());
    vigia_ = std::make_unique<comum::Vigia>(kLimite, [this] { abandona(); });
    trabalho_ = std::thread([this, v] { trabalha(v); });
}

Teste::~Teste() {
    Cancela();
    if (trabalho_.joinable()) {
        trabalho_.join();
    }
    vigia_.reset();
}

void Teste::Cancela() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelado_ = true;
    }
    fim_.notify_all();
    if (vigia_) {
        vigia_->Antecipa();
    }
}

bool Teste::Espera(std::chrono::milliseconds quanto) {
    std::unique_lock<std::mutex> lock(mutex_);
    return fim_.wait_for(lock, quanto, [this] { return terminou_.load(); });
}

void Teste::abandona() {
    if (!cancelado_) {
        esgotado_ = true;
    }
    // Again and again: a connect that starts just after one abandon is
    // given up by the next.
    do {
        conexao_.abandon();
    } while (!vigia_->Espera(std::chrono::milliseconds(100)));
}

void Teste::trabalha(const Valores& v) {
    Relatorio r;
    const auto interrompido = [&] {
        r.ok = false;
        r.linhas << (esgotado_ ? QStringLiteral("O teste passou de %1 segundos e foi interrompido.")
                                     .arg(kLimite.count())
                               : QStringLiteral("Teste cancelado."));
    };
    try {
        if (cancelado_) {
            throw db::Stopped("cancelado");
        }
        try {
            conexao_.connect();
        } catch (const db::Error& e) {
            if (cancelado_ || esgotado_) {
                throw;
            }
            r.linhas << FalhaDoConnect(e, v);
            throw;
        }
        db::Query q(conexao_);
        q.setSql("select version() v");
        q.open();
        const QString versao = de(q.fieldText("v"));
        r.linhas << QStringLiteral("Servidor %1, porta %2: versão %3.")
                        .arg(v.servidor)
                        .arg(v.porta)
                        .arg(versao);

        const bool cifrada = !conexao_.cipher().empty();
        const bool verificada =
            cifrada && db::DecideTls(db::LeOpcoes(senha_->Caminho())).verificada;
        r.linhas << QStringLiteral("Conexão: %1.")
                        .arg(!cifrada     ? QStringLiteral("sem cifra")
                             : verificada ? QStringLiteral("cifrada, certificado verificado")
                                          : QStringLiteral("cifrada, certificado não verificado"));
        r.linhas << linhaDoEnlace(conexao_);

        const Conta c = conta(q);
        const std::set<std::string> demais = alem(q, c);
        if (demais.empty()) {
            r.linhas << QStringLiteral("Conta %1: só leitura.").arg(c.sql());
        } else {
            const QString banco = QString(v.banco).replace(QLatin1Char('`'), QStringLiteral("``"));
            r.linhas << QStringLiteral(
                            "Conta %1: pode alterar o banco de gestão. Uma conta só de "
                            "leitura para a exportação (troque a senha):")
                            .arg(c.sql())
                     << QStringLiteral("CREATE USER 'quadrel'@'%' IDENTIFIED BY 'senha';")
                     << QStringLiteral("GRANT SELECT ON `%1`.* TO 'quadrel'@'%';").arg(banco)
                     << QStringLiteral("GRANT CREATE TEMPORARY TABLES ON `%1`.* TO 'quadrel'@'%';")
                            .arg(banco);
        }

        q.setSql("select @@log_bin l, @@session.binlog_format f");
        q.open();
        const bool ligado = q.fieldText("l") == "1";
        const QString formato = de(q.fieldText("f"));
        const exportacao::EstadoLog log = exportacao::PreparaSessao(q);
        if (!ligado) {
            r.linhas << QStringLiteral(
                "Registro binário: desligado; a exportação não faz o caixa "
                "esperar.");
        } else if (!exportacao::LeituraSemTravas(log)) {
            r.linhas << QStringLiteral(
                            "Registro binário: no formato %1, que esta conta não pode "
                            "trocar; durante uma exportação o caixa espera. Para "
                            "evitar: GRANT %2 ON *.* TO %3;")
                            .arg(formato, concessaoDoLog(versao), c.sql());
        } else if (formato.compare(QLatin1String("STATEMENT"), Qt::CaseInsensitive) == 0) {
            r.linhas << QStringLiteral(
                "Registro binário: no formato STATEMENT, que esta conta "
                "troca durante a exportação; o caixa não espera.");
        } else {
            r.linhas << QStringLiteral(
                            "Registro binário: no formato %1; a exportação não faz o "
                            "caixa esperar.")
                            .arg(formato);
        }

        q.setSql(
            "select lower(table_name) t from information_schema.tables where "
            "table_schema = database()");
        q.open();
        std::set<std::string> tabelas;
        for (q.first(); !q.eof(); q.next()) {
            tabelas.insert(q.fieldText("t"));
        }
        QStringList faltam;
        for (const char* t : kTabelas) {
            if (tabelas.count(t) == 0) {
                faltam << QLatin1String(t);
            }
        }
        if (!faltam.isEmpty()) {
            r.linhas << (faltam.size() == 1
                             ? QStringLiteral("Banco %1: falta a tabela %2, que a exportação lê.")
                             : QStringLiteral("Banco %1: faltam as tabelas %2, que a exportação "
                                              "lê."))
                            .arg(v.banco, faltam.join(QStringLiteral(", ")));
        } else {
            const auto filiais = exportacao::Filiais(q);
            r.linhas << QStringLiteral(
                            "Banco %1: as cinco tabelas da exportação estão lá; %2 "
                            "filial(is) cadastrada(s).")
                            .arg(v.banco)
                            .arg(filiais.size());
            r.ok = true;
        }
    } catch (const std::exception& e) {
        if (cancelado_ || esgotado_) {
            interrompido();
        } else if (r.ok || r.linhas.isEmpty() || conexao_.connected()) {
            r.ok = false;
            r.linhas << QStringLiteral("O teste falhou: %1.")
                            .arg(exportacao::cp1252::DeMensagem(e.what()));
        }
    }
    conexao_.disconnect();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        relatorio_ = std::move(r);
        terminou_ = true;
    }
    fim_.notify_all();
    vigia_->Termina();
}

}  // namespace app::configurar
