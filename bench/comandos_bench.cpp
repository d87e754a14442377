// The export's statements on a large database, side by side in one run: each
// statement's time, the floor (bare counts over the rows the statements must
// read), the whole export through the core, and the process's peak memory
// during that export. Reads QUADREL_DB_PASSWORD and QUADREL_BENCH_DB; with
// QUADREL_BENCH_OLD=1 the statements they replaced are timed too (lax mode).
// The period is the last 12 months, the branch the one with the most sales.
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "db/Database.h"
#include "export/Execucao.h"
#include "export/Exportacao.h"

namespace {

constexpr int kRodadas = 3;

// A line of /proc/self/status, in kB.
long statusKb(const char* campo) {
    std::ifstream in("/proc/self/status");
    std::string linha;
    const std::string chave = std::string(campo) + ":";
    while (std::getline(in, linha)) {
        if (linha.rfind(chave, 0) == 0) {
            return std::strtol(linha.c_str() + chave.size(), nullptr, 10);
        }
    }
    return -1;
}

// Peak memory starts again from the current size.
bool zeraPico() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

double mb(double kb) { return kb / 1024.0; }

std::string dataSql(QDate d) { return d.toString("yyyy-MM-dd").toStdString(); }

struct Tempos {
    std::map<std::string, std::vector<double>> ms;
    std::vector<std::string> ordem;
    void soma(const std::string& nome, double valor) {
        if (ms.find(nome) == ms.end()) {
            ordem.push_back(nome);
        }
        ms[nome].push_back(valor);
    }
    double minimo(const std::string& nome) const {
        const auto& v = ms.at(nome);
        return *std::min_element(v.begin(), v.end());
    }
    double mediana(const std::string& nome) const {
        auto v = ms.at(nome);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

class Banco {
  public:
    Banco(const char* banco, const char* senha) {
        conn.setHost("127.0.0.1");
        conn.setDatabase(banco);
        conn.setPassword(senha);
        conn.setUser("root");
    }
    double executa(const std::string& sql) {
        QElapsedTimer t;
        t.start();
        q.setSql(sql);
        q.execute();
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    double abre(const std::string& sql) {
        QElapsedTimer t;
        t.start();
        q.setSql(sql);
        q.open();
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    std::string valor(const std::string& sql, const char* campo) {
        abre(sql);
        return q.fieldText(campo);
    }

    db::Connection conn;
    db::Query q{conn, "Temp"};
};

// What each statement builds, for the report.
std::string rotulo(const std::string& sql) {
    const auto palavras = sql.substr(0, 45);
    if (sql.rfind("set session", 0) == 0) return "session size";
    if (sql.rfind("drop", 0) == 0) return "drops";
    if (sql.find("table v ") != std::string::npos) return "v (sales)";
    if (sql.find("table ef ") != std::string::npos) return "ef (entry per supplier)";
    if (sql.find("table em ") != std::string::npos) return "em (lowest entry)";
    if (sql.find("table e ") != std::string::npos) return "e (entry supplier)";
    if (sql.rfind("select v.*", 0) == 0) return "read v + e";
    return palavras;
}

// The statements before they held under ONLY_FULL_GROUP_BY, with the indexes
// on the temporary tables the program had then.
std::vector<std::string> antigos(QDate inicio, QDate fim, std::int64_t filial) {
    const std::string periodo =
        "\"" + dataSql(inicio) + " 00:00:00\" and \"" + dataSql(fim) + " 23:59:59\"";
    return {
        "create temporary table v (index(produto_id)) select count(numlanc) vendas, m.produto_id, "
        "CONCAT(LPAD(MONTH(m.data_hora), 2, \"0\"), YEAR(m.data_hora)) data, p.barras, "
        "sum(m.quanti_uni) qtde, min(m.preco_unit) menor, max(m.preco_unit) maior, "
        "round(((min(m.preco_unit) + max(m.preco_unit)) / 2), 2) medio, m.preco_cad "
        "from movment m join produto p on m.produto_id = p.produto_id where m.data_hora "
        "BETWEEN " +
            periodo +
            " and m.oper in (2,3) and m.apagado <> \"S\" and m.cancelado <> \"S\" and "
            "m.filial_id = " +
            std::to_string(filial) + " group by m.produto_id, data, p.barras order by data",
        "create temporary table e (index(produto_id)) select m.produto_id, f.cgc, "
        "min(m.preco_unit) preco_entrada "
        "from movment m join fornece f on m.fornece_id = f.fornece_id join v on m.produto_id = "
        "v.produto_id group by m.produto_id",
        "select v.*, e.cgc, COALESCE(e.preco_entrada,0) preco_entrada from v left join e on "
        "v.produto_id = e.produto_id",
        "select CONCAT(LPAD(MONTH(data_hora), 2, \"0\"), YEAR(data_hora)) data, "
        "sum(valor_tot) as Total, fornece.cgc from movment join fornece on "
        "movment.fornece_id = fornece.fornece_id where oper = 1 and movment.apagado <> \"S\" "
        "and movment.cancelado <> \"S\" and data_hora BETWEEN " +
            periodo + "group by movment.fornece_id order by data",
    };
}

}  // namespace

int main() {
    const char* senha = std::getenv("QUADREL_DB_PASSWORD");
    const char* banco = std::getenv("QUADREL_BENCH_DB");
    if (senha == nullptr || banco == nullptr) {
        std::fprintf(stderr, "set QUADREL_DB_PASSWORD and QUADREL_BENCH_DB\n");
        return 2;
    }
    const bool comAntigos = std::getenv("QUADREL_BENCH_OLD") != nullptr &&
                            std::string(std::getenv("QUADREL_BENCH_OLD")) == "1";
    const QDate fim = QDate::currentDate();
    const QDate inicio = QDate(fim.year(), fim.month(), 1).addMonths(-11);
    const std::string periodo =
        "'" + dataSql(inicio) + " 00:00:00' and '" + dataSql(fim) + " 23:59:59'";
    const long inicioKb = statusKb("VmRSS");

    Banco b(banco, senha);
    const std::string vendaSemFilial =
        " m.data_hora BETWEEN " + periodo +
        " and m.oper in (2,3) and m.apagado <> 'S' and m.cancelado <> 'S'";
    const std::int64_t filial =
        std::stoll(b.valor("select m.filial_id from movment m where" + vendaSemFilial +
                               " group by m.filial_id order by count(*) desc, m.filial_id limit 1",
                           "filial_id"));
    const std::string contaVendas =
        "select straight_join count(*) n from movment m join produto p on m.produto_id = "
        "p.produto_id where" +
        vendaSemFilial + " and m.filial_id = " + std::to_string(filial);
    const std::string contaEntradas =
        "select straight_join count(*) n from movment m join fornece f on m.fornece_id = "
        "f.fornece_id";
    std::printf("database %s: %s movements, branch %lld, period %s to %s\n", banco,
                b.valor("select count(*) n from movment", "n").c_str(),
                static_cast<long long>(filial), qPrintable(inicio.toString("yyyy-MM-dd")),
                qPrintable(fim.toString("yyyy-MM-dd")));
    std::printf("indexes on movment: %s\n",
                b.valor("select count(distinct index_name) n from information_schema.statistics "
                        "where table_schema = database() and table_name = 'movment' and "
                        "index_name <> 'PRIMARY'",
                        "n")
                    .c_str());
    std::printf("rows: sales %s, entries %s\n", b.valor(contaVendas, "n").c_str(),
                b.valor(contaEntradas, "n").c_str());

    QTemporaryDir saida;
    const auto vendas = exportacao::ComandosVendas(inicio, fim, filial);
    const auto compras = exportacao::ComandoCompras(inicio, fim);
    Tempos t;
    long picoKb = 0;
    long resultadoKb = 0;
    qint64 bytesArquivos = 0;
    std::size_t linhasRS = 0;
    std::size_t linhasRC = 0;
    for (int r = 0; r < kRodadas; ++r) {
        // The whole export through the core, as the window runs it. Memory is
        // taken in the first round, before anything else has used the heap.
        b.q.close();
        const long antesKb = statusKb("VmRSS");
        zeraPico();
        QElapsedTimer total;
        total.start();
        // The stored sales result, taken when the RS lines begin.
        struct Memoria : exportacao::Observador {
            long antesKb = 0;
            long resultadoKb = -1;
            void Inicio(exportacao::Fase fase) override {
                if (fase == exportacao::Fase::GerandoRS) resultadoKb = statusKb("VmRSS") - antesKb;
            }
        } memoria;
        memoria.antesKb = antesKb;
        const auto feita = exportacao::Executa(
            b.conn, b.q, {inicio, fim, filial, saida.path() + "/", "1"}, memoria);
        if (r == 0) {
            resultadoKb = memoria.resultadoKb;
        }
        t.soma("whole export through the core", static_cast<double>(total.nsecsElapsed()) / 1e6);
        if (r == 0) {
            picoKb = statusKb("VmHWM");
        }
        bytesArquivos = QFile(feita.nomeRS).size() + QFile(feita.nomeRC).size();
        linhasRS = feita.linhasRS;
        linhasRC = feita.linhasRC;
        b.q.close();
        // The floor: the rows the statements cannot avoid reading.
        const double piso = b.abre(contaVendas) + b.abre(contaEntradas);
        t.soma("floor (sales + entry counts)", piso);

        // Each statement on its own.
        double soma = 0;
        std::map<std::string, double> porRotulo;
        for (std::size_t i = 0; i < vendas.size(); ++i) {
            const double ms = i + 1 < vendas.size() ? b.executa(vendas[i]) : b.abre(vendas[i]);
            porRotulo[rotulo(vendas[i])] += ms;
            soma += ms;
        }
        const double ms6 = b.abre(compras);
        porRotulo["purchases"] += ms6;
        soma += ms6;
        for (const auto& [nome, ms] : porRotulo) {
            t.soma("  " + nome, ms);
        }
        t.soma("statements", soma);

        // With the session's limit for the server's own grouping tables raised
        // too: the program leaves it as the server has it unless this pays.
        b.executa("set session tmp_table_size = 268435456");
        double comAjuste = 0;
        for (std::size_t i = 0; i < vendas.size(); ++i) {
            comAjuste += i + 1 < vendas.size() ? b.executa(vendas[i]) : b.abre(vendas[i]);
        }
        comAjuste += b.abre(compras);
        t.soma("statements, tmp_table_size 256 MiB", comAjuste);
        b.executa("set session tmp_table_size = DEFAULT");
    }

    std::printf("lines: %zu RS + %zu RC\n", linhasRS, linhasRC);
    std::printf("%d rounds, ms:%33s %9s\n", kRodadas, "best", "median");
    for (const auto& nome : t.ordem) {
        std::printf("  %-40s %9.0f %9.0f\n", nome.c_str(), t.minimo(nome), t.mediana(nome));
    }
    const char* piso = "floor (sales + entry counts)";
    const char* comandos = "statements";
    const char* exporta = "whole export through the core";
    const char* ajuste = "statements, tmp_table_size 256 MiB";
    auto razao = [&](const char* titulo, const char* a, const char* b, const char* alvo) {
        std::printf("%-34s %5.2f %9.2f%s\n", titulo, t.minimo(a) / t.minimo(b),
                    t.mediana(a) / t.mediana(b), alvo);
    };
    razao("statements / floor:", comandos, piso, "   (target at most 3)");
    razao("whole export / statements:", exporta, comandos, "   (target at most 1.1)");
    razao("tmp_table_size 256 MiB / server's:", ajuste, comandos, "");
    std::printf(
        "memory: start %.1f MB, stored sales result %.1f MB, files %.1f MB, "
        "peak (VmHWM) %.1f MB; peak - (result + files) = %.1f MB (target at most 40)\n",
        mb(static_cast<double>(inicioKb)), mb(static_cast<double>(resultadoKb)),
        static_cast<double>(bytesArquivos) / 1048576.0, mb(static_cast<double>(picoKb)),
        mb(static_cast<double>(picoKb - resultadoKb)) -
            static_cast<double>(bytesArquivos) / 1048576.0);

    if (comAntigos) {
        // Once: they take long.
        Banco a(banco, senha);
        a.executa("set session sql_mode = ''");
        a.executa("drop temporary table if exists v");
        a.executa("drop temporary table if exists e");
        const auto velhos = antigos(inicio, fim, filial);
        const char* nomes[] = {"v (sales)", "e (entry supplier)", "read v + e", "purchases"};
        double soma = 0;
        std::printf("old statements, once, ms:\n");
        for (std::size_t i = 0; i < velhos.size(); ++i) {
            const double ms = i < 2 ? a.executa(velhos[i]) : a.abre(velhos[i]);
            soma += ms;
            std::printf("  %-40s %9.0f\n", nomes[i], ms);
        }
        std::printf("  %-40s %9.0f (%.1f times the new median)\n", "old statements", soma,
                    soma / t.mediana(comandos));
    }
    return 0;
}
