// The export's statements on a large database, side by side in one run: each
// statement's time, the floor (bare counts over the rows the statements must
// read), the whole export through the core, and the process's peak memory
// during that export. Reads QUADREL_DB_PASSWORD and QUADREL_BENCH_DB; with
// QUADREL_BENCH_OLD=1 the statements they replaced are timed too (lax mode).
// QUADREL_BENCH_ROUNDS rounds (default 5). With QUADREL_BENCH_WRITER=1 a
// writer (a till: one INSERT into movment and one UPDATE of produto every
// 20 ms, on its own connection) runs alone and then during the export in
// each round, and its latencies are reported. QUADREL_BENCH_READER=1 runs the
// export on an account that may only read.
// The period is the last 12 months, the branch the one with the most sales.
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Servidor.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "export/Comandos.h"
#include "export/Execucao.h"

namespace {

// atoi gives 0 for text that is no number, so an unset variable, "abc", "0" and "-3" all end as 5.
// The result is at least 1, which the report needs: the best and the median are taken from lists
// that must hold a value.
int rodadas() {
    const char* r = std::getenv("QUADREL_BENCH_ROUNDS");
    const int n = r != nullptr ? std::atoi(r) : 5;
    return n > 0 ? n : 5;
}

// A line of /proc/self/status, in kB.
long statusKb(const char* campo) {
    std::ifstream in("/proc/self/status");
    std::string linha;
    // The colon makes the whole field name match, not just its beginning. From "VmRSS:   20480 kB"
    // strtol skips the blanks, reads 20480 and stops at the unit.
    const std::string chave = std::string(campo) + ":";
    while (std::getline(in, linha)) {
        if (linha.rfind(chave, 0) == 0) {
            return std::strtol(linha.c_str() + chave.size(), nullptr, 10);
        }
    }
    // Also the answer where /proc/self/status cannot be opened, since the loop then never runs.
    return -1;
}

// Peak memory starts again from the current size.
bool zeraPico() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Without the flush the text could still sit in the stream's buffer when the state is tested,
    // and a write the kernel refuses would pass as done.
    out.flush();
    return static_cast<bool>(out);
}

// 2048 kB gives 2.0. File sizes are counted in bytes, so the report divides them by 1048576 to
// reach the same unit.
double mb(double kb) { return kb / 1024.0; }

// Gives the day alone; callers add the time of day and the quotes.
std::string dataSql(QDate d) { return d.toString("yyyy-MM-dd").toStdString(); }

// Samples by name, one per round. The map sorts its names, so ordem keeps the order in which they
// first came, and the report prints in that order.
struct Tempos {
    std::map<std::string, std::vector<double>> ms;
    std::vector<std::string> ordem;
    // Appends a sample; it does not add to a total. A caller that has several parts for one name
    // sums them first.
    void soma(const std::string& nome, double valor) {
        if (ms.find(nome) == ms.end()) {
            ordem.push_back(nome);
        }
        ms[nome].push_back(valor);
    }
    // The name must have been given to soma before, or at() throws. A name's list is created
    // together with its first value, so it is not empty here.
    double minimo(const std::string& nome) const {
        const auto& v = ms.at(nome);
        return *std::min_element(v.begin(), v.end());
    }
    // Sorts a copy, so the samples stay in round order. With an even count the upper of the two
    // middle values is taken: for 10, 20, 30, 40 the index is 2 and the answer 30.
    double mediana(const std::string& nome) const {
        auto v = ms.at(nome);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// One connection with one query on it. Temporary tables and session settings belong to the
// session, so statements that build on one another must go through the same Banco.
class Banco {
  public:
    Banco(const char* banco, const char* senha, const char* usuario = "root") {
        conn.setHost(servidor());
        conn.setPort(porta());
        conn.setDatabase(banco);
        conn.setPassword(senha);
        conn.setUser(usuario);
    }
    // For statements that return no rows. The time covers the round trip to the server as well;
    // 2,500,000 ns come out as 2.5 ms.
    double executa(const std::string& sql) {
        QElapsedTimer t;
        t.start();
        q.setSql(sql);
        q.execute();
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    // For statements that return rows. The clock stops when open returns, and the result stays on
    // q for the caller to read, which is how valor gets its field.
    double abre(const std::string& sql) {
        QElapsedTimer t;
        t.start();
        q.setSql(sql);
        q.open();
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    // Uses the shared q, so a result that was open on it is gone afterwards. The time abre returns
    // is dropped.
    std::string valor(const std::string& sql, const char* campo) {
        abre(sql);
        return q.fieldText(campo);
    }

    db::Connection conn;
    // Built from conn, so it must stay declared after it: members are created in this order and
    // destroyed in the reverse one.
    db::Query q{conn, "Temp"};
};

// What each statement builds, for the report.
std::string rotulo(const std::string& sql) {
    const auto palavras = sql.substr(0, 45);
    if (sql.rfind("set", 0) == 0) return "session settings";
    if (sql.rfind("drop", 0) == 0) return "drops";
    // The blank after the name matters: "table e " must not match the statements that create ef or
    // em.
    if (sql.find("table w ") != std::string::npos) return "w (period, both summaries)";
    if (sql.find("table c ") != std::string::npos) return "c (purchases kept)";
    if (sql.find("table v ") != std::string::npos) return "v (sales)";
    if (sql.find("table ef ") != std::string::npos) return "ef (entry per supplier)";
    if (sql.find("table em ") != std::string::npos) return "em (lowest entry)";
    if (sql.find("table e ") != std::string::npos) return "e (entry supplier)";
    if (sql.rfind("select v.*", 0) == 0) return "read v + e";
    // A statement none of the tests know is reported under its first 45 characters, so its time
    // still shows.
    return palavras;
}

// The statements before they held under ONLY_FULL_GROUP_BY, with the indexes
// on the temporary tables the program had then.
std::vector<std::string> antigos(QDate inicio, QDate fim, std::int64_t filial) {
    // The end at 23:59:59 takes in the whole last day. Double quotes hold a string here as long as
    // the session's sql_mode lacks ANSI_QUOTES.
    const std::string periodo =
        "\"" + dataSql(inicio) + " 00:00:00\" and \"" + dataSql(fim) + " 23:59:59\"";
    // The order counts: the second statement reads v, and the third reads v and e. main relies on
    // it too, running the first two as builds and the other two as reads. Several selected
    // columns, such as m.preco_cad, are neither grouped nor aggregated, which ONLY_FULL_GROUP_BY
    // refuses.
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

// A till on its own connection: one INSERT into movment (an adjustment of a
// branch no summary reads) and one UPDATE of produto (a column the export
// does not read) every 20 ms; each statement's time is kept.
class Escritor {
  public:
    Escritor(const char* banco, const char* senha) {
        conn_.setHost(servidor());
        conn_.setPort(porta());
        conn_.setDatabase(banco);
        conn_.setPassword(senha);
        conn_.setUser("root");
    }
    // The flag is cleared before the thread starts, or the loop would see the last run's stop and
    // end at once. Each call needs its para() before the next one, because assigning to a thread
    // that is still joinable ends the program.
    void inicia() {
        parar_ = false;
        fio_ = std::thread([this] { laco(); });
    }
    // The join waits for the pair of statements in hand and the rest of its 20 ms. Moving the list
    // out leaves it empty, so the next run returns its own times alone.
    std::vector<double> para() {
        parar_ = true;
        fio_.join();
        std::lock_guard<std::mutex> trava(m_);
        return std::move(ms_);
    }

  private:
    void laco() {
        db::Query q(conn_, "Escritor");
        int n = 0;
        while (!parar_) {
            // Taken before the statements, so the 20 ms run from start to start. When a pair takes
            // longer, sleep_until returns at once and the next pair follows without a pause.
            const auto proximo = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            // Spreads the writes over ids 1 to 20000: n = 0, 1, 2, 3 give 1, 7920, 15839, 3758. As
            // 7919 shares no factor with 20000, an id comes back only after 20000 turns.
            const int produto = 1 + (n * 7919) % 20000;
            // The price has to change for the UPDATE to write a row. n and n * 7919 are odd or
            // even together, so odd ids go up by a cent and even ids go down.
            const std::string sinal = n % 2 == 0 ? "+" : "-";
            for (const std::string& sql :
                 {std::string("insert into movment (produto_id, data_hora, quanti_uni, preco_unit, "
                              "preco_cad, oper, apagado, cancelado, filial_id, fornece_id, "
                              "valor_tot) values (") +
                      std::to_string(produto) + ", now(), 1, 1.00, 1.00, 4, 'N', 'N', 99, 0, 1.00)",
                  "update produto set preco_cad = preco_cad " + sinal +
                      " 0.01 where produto_id = " + std::to_string(produto)}) {
                const auto t0 = std::chrono::steady_clock::now();
                q.setSql(sql);
                q.execute();
                const std::chrono::duration<double, std::milli> d =
                    std::chrono::steady_clock::now() - t0;
                // Locked after the time is taken, so a wait for the mutex is not counted as the
                // statement's.
                std::lock_guard<std::mutex> trava(m_);
                ms_.push_back(d.count());
            }
            ++n;
            std::this_thread::sleep_until(proximo);
        }
    }

    db::Connection conn_;
    std::thread fio_;
    // Atomic because the main thread sets it while the writer's loop reads it.
    std::atomic<bool> parar_ = false;
    std::mutex m_;
    std::vector<double> ms_;
};

// Takes the nearest sample, without interpolation: adding 0.5 before the cut rounds the index.
// With 10 values p50 is index 5 and p99 index 9, the largest. An empty list gives 0.
double percentil(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// Holds the whole file in memory while hashing, so main calls it after the first round's peak has
// been read. A file that cannot be opened gives an empty digest.
QByteArray resumoArquivo(const QString& nome) {
    QFile f(nome);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

int main() {
    const char* senha = std::getenv("QUADREL_DB_PASSWORD");
    const char* banco = std::getenv("QUADREL_BENCH_DB");
    if (senha == nullptr || banco == nullptr) {
        std::fprintf(stderr, "set QUADREL_DB_PASSWORD and QUADREL_BENCH_DB\n");
        return 2;
    }
    // The null test comes first, since a std::string must not be built from a null pointer. Just
    // the text "1" switches it on; "0" leaves it off.
    const bool comAntigos = std::getenv("QUADREL_BENCH_OLD") != nullptr &&
                            std::string(std::getenv("QUADREL_BENCH_OLD")) == "1";
    const QDate fim = QDate::currentDate();
    // Going to day 1 before stepping back gives twelve calendar months, the current one up to
    // today: on 17 May the period starts on 1 June of the year before.
    const QDate inicio = QDate(fim.year(), fim.month(), 1).addMonths(-11);
    const std::string periodo =
        "'" + dataSql(inicio) + " 00:00:00' and '" + dataSql(fim) + " 23:59:59'";
    // Taken before the first connection, as the starting size in the memory line.
    const long inicioKb = statusKb("VmRSS");

    // QUADREL_BENCH_READER=1: the export's account may only read (SELECT and
    // CREATE TEMPORARY TABLES), so it cannot change its session's binary log.
    const bool leitor = std::getenv("QUADREL_BENCH_READER") != nullptr &&
                        std::string(std::getenv("QUADREL_BENCH_READER")) == "1";
    if (leitor) {
        Banco raiz(banco, senha);
        // Replacing the user lets the bench run again on the same server. It gets the password of
        // the main account, so the connection below can log in with either name.
        raiz.executa("create or replace user 'leitor'@'127.0.0.1' identified by '" +
                     std::string(senha) + "'");
        // Replacing a user drops its privileges, so the grant has to follow on each run, and both
        // before b connects.
        raiz.executa("grant select, create temporary tables on `" + std::string(banco) +
                     "`.* to 'leitor'@'127.0.0.1'");
    }
    Banco b(banco, senha, leitor ? "leitor" : "root");
    // Shared by the choice of the branch and the sales count, so both look at the same rows. It
    // begins with a blank because it is put straight after "where".
    const std::string vendaSemFilial =
        " m.data_hora BETWEEN " + periodo +
        " and m.oper in (2,3) and m.apagado <> 'S' and m.cancelado <> 'S'";
    // Equal counts are settled by the lower branch number, so repeated runs on the same data pick
    // the same one. stoll needs a number, so the period must hold at least one sale.
    const std::int64_t filial =
        std::stoll(b.valor("select m.filial_id from movment m where" + vendaSemFilial +
                               " group by m.filial_id order by count(*) desc, m.filial_id limit 1",
                           "filial_id"));
    // straight_join fixes the order: movment is read first and produto looked up from it. The
    // floor then does not move with a change of the optimizer's mind.
    const std::string contaVendas =
        "select straight_join count(*) n from movment m join produto p on m.produto_id = "
        "p.produto_id where" +
        vendaSemFilial + " and m.filial_id = " + std::to_string(filial);
    // No period and no branch: the lowest supplier price is sought over all movements, so this
    // count reads them all too.
    const std::string contaEntradas =
        "select straight_join count(*) n from movment m join fornece f on m.fornece_id = "
        "f.fornece_id";
    std::printf("database %s: %s movements, branch %lld, period %s to %s\n", banco,
                b.valor("select count(*) n from movment", "n").c_str(),
                static_cast<long long>(filial), qPrintable(inicio.toString("yyyy-MM-dd")),
                qPrintable(fim.toString("yyyy-MM-dd")));
    // The statistics table has a row per column of an index, hence the distinct: an index on two
    // columns counts once.
    std::printf("indexes on movment: %s\n",
                b.valor("select count(distinct index_name) n from information_schema.statistics "
                        "where table_schema = database() and table_name = 'movment' and "
                        "index_name <> 'PRIMARY'",
                        "n")
                    .c_str());
    std::printf("rows: sales %s, entries %s\n", b.valor(contaVendas, "n").c_str(),
                b.valor(contaEntradas, "n").c_str());

    QTemporaryDir saida;
    const int kRodadas = rodadas();
    const bool comEscritor = std::getenv("QUADREL_BENCH_WRITER") != nullptr &&
                             std::string(std::getenv("QUADREL_BENCH_WRITER")) == "1";
    // Comes before the query below, so the line printed shows the session as this call left it.
    exportacao::PreparaSessao(b.q);
    b.q.setSql("select @@log_bin a, @@session.binlog_format b, @@session.tx_isolation c");
    b.q.open();
    std::printf("session: log_bin %s, binlog_format %s, %s\n", b.q.fieldText("a").c_str(),
                b.q.fieldText("b").c_str(), b.q.fieldText("c").c_str());
    b.q.setSql("show variables like 'thread_pool_size'");
    b.q.open();
    // A server without this variable returns no row, so eof is tested before the field is read.
    const std::string processadores = b.q.eof() ? "" : b.q.fieldText("Value");
    std::printf("server's processors (thread_pool_size): %s\n",
                processadores.empty() ? "not told" : processadores.c_str());
    const auto vendas = exportacao::ComandosVendas(inicio, fim, filial);
    const auto compras = exportacao::LeituraCompras();
    Tempos t;
    long picoKb = 0;
    long resultadoKb = 0;
    qint64 bytesArquivos = 0;
    std::size_t linhasRS = 0;
    std::size_t linhasRC = 0;
    QByteArray arquivosPrimeira;
    int iguais = 0;
    std::vector<double> escritorSo;
    std::vector<double> escritorExportando;
    std::unique_ptr<Escritor> escritor;
    if (comEscritor) {
        escritor = std::make_unique<Escritor>(banco, senha);
    }
    // Length in ms of the writer's first run alone, when no export has been timed yet. Later
    // rounds use the export time of the round before.
    double duracaoExportacao = 3000;
    for (int r = 0; r < kRodadas; ++r) {
        if (escritor) {
            // The writer alone, as long as an export takes.
            escritor->inicia();
            std::this_thread::sleep_for(
                std::chrono::milliseconds(static_cast<long>(duracaoExportacao)));
            const auto ms = escritor->para();
            escritorSo.insert(escritorSo.end(), ms.begin(), ms.end());
            escritor->inicia();
        }
        // The whole export through the core, as the window runs it. Memory is
        // taken in the first round, before anything else has used the heap.
        b.q.close();
        const long antesKb = statusKb("VmRSS");
        // From here VmHWM tells the peak of this run. Where the reset is refused it still includes
        // what came earlier.
        zeraPico();
        QElapsedTimer total;
        total.start();
        // The stored sales result, taken when the RS lines begin.
        struct Memoria : exportacao::Observador {
            long antesKb = 0;
            long resultadoKb = -1;
            // Called by the run as a phase begins. At GerandoRS the growth since antesKb is taken
            // as the stored result; if that phase never comes, the -1 stays.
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
        duracaoExportacao = static_cast<double>(total.nsecsElapsed()) / 1e6;
        t.soma("whole export through the core", duracaoExportacao);
        if (escritor) {
            // Stopped here, so the floor and the single statements below run without the writer
            // beside them.
            const auto ms = escritor->para();
            escritorExportando.insert(escritorExportando.end(), ms.begin(), ms.end());
        }
        if (r == 0) {
            // Read before the files are hashed below, which would raise the peak by their size.
            picoKb = statusKb("VmHWM");
        }
        bytesArquivos = QFile(feita.nomeRS).size() + QFile(feita.nomeRC).size();
        const QByteArray arquivos = resumoArquivo(feita.nomeRS) + resumoArquivo(feita.nomeRC);
        if (r == 0) {
            arquivosPrimeira = arquivos;
        }
        // The first round is compared with itself and counts as one, so full agreement over five
        // rounds prints 5 of 5.
        iguais += arquivos == arquivosPrimeira ? 1 : 0;
        linhasRS = feita.linhasRS;
        linhasRC = feita.linhasRC;
        b.q.close();
        // The floor: the rows the statements cannot avoid reading.
        const double piso = b.abre(contaVendas) + b.abre(contaEntradas);
        t.soma("floor (sales + entry counts)", piso);

        // Each statement on its own.
        double soma = 0;
        // Statements can share a label, as the drops do. They are summed here first, so a label
        // gets one sample per round and its median is that of whole rounds.
        std::map<std::string, double> porRotulo;
        for (std::size_t i = 0; i < vendas.size(); ++i) {
            // The last statement is the one that returns rows, so it is opened; the others before
            // it build or set something and are executed.
            const double ms = i + 1 < vendas.size() ? b.executa(vendas[i]) : b.abre(vendas[i]);
            porRotulo[rotulo(vendas[i])] += ms;
            soma += ms;
        }
        // After the loop and on the same connection, since a temporary table can be seen by its
        // own session alone.
        const double ms6 = b.abre(compras);
        porRotulo["read c (purchases)"] += ms6;
        soma += ms6;
        for (const auto& [nome, ms] : porRotulo) {
            // The two blanks indent the parts under the totals, and they belong to the name under
            // which the samples are kept.
            t.soma("  " + nome, ms);
        }
        t.soma("statements", soma);
    }

    std::printf("lines: %zu RS + %zu RC; files identical to the first round's in %d of %d\n",
                linhasRS, linhasRC, iguais, kRodadas);
    std::printf("%d rounds, ms:%33s %9s\n", kRodadas, "best", "median");
    for (const auto& nome : t.ordem) {
        std::printf("  %-40s %9.0f %9.0f\n", nome.c_str(), t.minimo(nome), t.mediana(nome));
    }
    // These three must repeat the names given to soma letter by letter, or at() throws.
    const char* piso = "floor (sales + entry counts)";
    const char* comandos = "statements";
    const char* exporta = "whole export through the core";
    // Divides best by best and median by median; it is not the median of the rounds' ratios.
    // Medians of 1200 and 800 ms print 1.50. The parameter b hides the connection of that name.
    auto razao = [&](const char* titulo, const char* a, const char* b, const char* alvo) {
        std::printf("%-34s %5.2f %9.2f%s\n", titulo, t.minimo(a) / t.minimo(b),
                    t.mediana(a) / t.mediana(b), alvo);
    };
    razao("statements / floor:", comandos, piso, "   (target at most 2)");
    razao("whole export / statements:", exporta, comandos, "   (target at most 1.1)");
    // The last figure keeps the process's starting size in it: a peak of 120 MB with a 60 MB
    // result and 30 MB of files leaves 30 MB. Peak and result come from the first round, the file
    // sizes from the last.
    std::printf(
        "memory: start %.1f MB, stored sales result %.1f MB, files %.1f MB, "
        "peak (VmHWM) %.1f MB; peak - (result + files) = %.1f MB (target at most 40)\n",
        mb(static_cast<double>(inicioKb)), mb(static_cast<double>(resultadoKb)),
        static_cast<double>(bytesArquivos) / 1048576.0, mb(static_cast<double>(picoKb)),
        mb(static_cast<double>(picoKb - resultadoKb)) -
            static_cast<double>(bytesArquivos) / 1048576.0);
    if (escritor) {
        auto linha = [](const char* titulo, const std::vector<double>& v) {
            std::printf("writer %-22s %6zu statements: p50 %7.2f ms, p99 %7.2f ms, max %8.2f ms\n",
                        titulo, v.size(), percentil(v, 0.5), percentil(v, 0.99),
                        v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
        };
        linha("alone:", escritorSo);
        linha("during the export:", escritorExportando);
        std::printf("writer p99 during / alone: %.2f (target at most 2)\n",
                    percentil(escritorExportando, 0.99) / percentil(escritorSo, 0.99));
    }
    // For bench/comandos: the growth from one size to the next.
    std::printf("median statements ms: %.1f\n", t.mediana(comandos));

    if (comAntigos) {
        // Once: they take long.
        Banco a(banco, senha);
        // Must come before the old statements, whose select lists a strict grouping mode refuses.
        // It holds for this connection alone, so the times above are not touched.
        a.executa("set session sql_mode = ''");
        a.executa("drop temporary table if exists v");
        a.executa("drop temporary table if exists e");
        const auto velhos = antigos(inicio, fim, filial);
        // One name per statement of antigos(), in its order, because the loop pairs them by index.
        const char* nomes[] = {"v (sales)", "e (entry supplier)", "read v + e", "purchases"};
        double soma = 0;
        std::printf("old statements, once, ms:\n");
        for (std::size_t i = 0; i < velhos.size(); ++i) {
            const double ms = i < 2 ? a.executa(velhos[i]) : a.abre(velhos[i]);
            soma += ms;
            std::printf("  %-40s %9.0f\n", nomes[i], ms);
        }
        // A single old run set against the median of the new ones, so the factor is a rough one.
        std::printf("  %-40s %9.0f (%.1f times the new median)\n", "old statements", soma,
                    soma / t.mediana(comandos));
    }
    return 0;
}
