#include "export/Exportacao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

#include "comum/Texto.h"

namespace exportacao {

namespace {

// ISO form: the server reads "yyyymmdd 00:00:00" as an invalid datetime.
std::string dataSql(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

std::string periodo(QDate inicio, QDate fim) {
    return "\"" + dataSql(inicio) + " 00:00:00\" and \"" + dataSql(fim) + " 23:59:59\"";
}

}  // namespace

std::vector<std::string> ComandosVendas(QDate inicio, QDate fim, std::int64_t filial) {
    // Only temporary tables are dropped: a permanent v or e of the management
    // database must never be touched. The indexes keep the join of v and e linear.
    std::string vendas =
        "create temporary table v (index(produto_id)) select count(numlanc) vendas, m.produto_id, "
        "CONCAT(LPAD(MONTH(m.data_hora), 2, \"0\"), YEAR(m.data_hora)) data, p.barras, "
        "sum(m.quanti_uni) qtde, min(m.preco_unit) menor, max(m.preco_unit) maior, "
        "round(((min(m.preco_unit) + max(m.preco_unit)) / 2), 2) medio, m.preco_cad "
        "from movment m join produto p on m.produto_id = p.produto_id "
        "where m.data_hora BETWEEN ";
    vendas += periodo(inicio, fim);
    vendas +=
        " and m.oper in (2,3) and m.apagado <> \"S\" and m.cancelado <> \"S\" and m.filial_id = ";
    vendas += std::to_string(filial);
    vendas += " group by m.produto_id, data, p.barras order by data";
    std::string entrada =
        "create temporary table e (index(produto_id)) select m.produto_id, f.cgc, "
        "min(m.preco_unit) preco_entrada from movment m join fornece f on m.fornece_id = "
        "f.fornece_id join v on m.produto_id = v.produto_id group by m.produto_id";
    std::string leitura =
        "select v.*, e.cgc, COALESCE(e.preco_entrada,0) preco_entrada from v left join e on "
        "v.produto_id = e.produto_id";
    return {"drop temporary table if exists v", std::move(vendas),
            "drop temporary table if exists e", std::move(entrada), std::move(leitura)};
}

std::string ComandoCompras(QDate inicio, QDate fim) {
    return "select CONCAT(LPAD(MONTH(data_hora), 2, \"0\"), YEAR(data_hora)) data, "
           "sum(valor_tot) as Total, fornece.cgc from movment join fornece on "
           "movment.fornece_id = fornece.fornece_id where oper = 1 and movment.apagado <> \"S\" "
           "and movment.cancelado <> \"S\" and data_hora BETWEEN " +
           periodo(inicio, fim) + "group by movment.fornece_id order by data";
}

void AbreVendas(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial) {
    const auto comandos = ComandosVendas(inicio, fim, filial);
    for (std::size_t i = 0; i + 1 < comandos.size(); ++i) {
        temp.setSql(comandos[i]);
        temp.execute();
    }
    temp.setSql(comandos.back());
    temp.open();
}

void AbreCompras(db::Query& temp, QDate inicio, QDate fim) {
    temp.setSql(ComandoCompras(inicio, fim));
    temp.open();
}

std::string LinhaRS(const db::Query& temp) {
    return MontaLinhaRS({temp.fieldText("data"), temp.fieldText("barras"), temp.fieldText("qtde"),
                         temp.fieldText("menor"), temp.fieldText("medio"), temp.fieldText("maior"),
                         temp.fieldText("preco_entrada"), temp.fieldText("cgc")});
}

std::string LinhaRC(const db::Query& temp) {
    return MontaLinhaRC({temp.fieldText("data"), temp.fieldText("total"), temp.fieldText("cgc")});
}

QString NomeArquivo(const QString& pasta, const char* prefixo, const QString& codigo) {
    const std::string digitosCodigo = texto::SoNumeros(codigo.toStdString());
    return pasta + QLatin1String(prefixo) + QString::fromLatin1(digitosCodigo) +
           QStringLiteral(".txt");
}

namespace {

[[noreturn]] void falha(const QString& nome, const QString& motivo) {
    throw ErroArquivo(
        QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(nome, motivo).toStdString());
}

void escreve(QSaveFile& arquivo, const std::vector<std::string>& linhas) {
    if (!arquivo.open(QIODevice::WriteOnly)) {
        falha(arquivo.fileName(), arquivo.errorString());
    }
    for (const auto& linha : linhas) {
        if (arquivo.write(linha.data(), static_cast<qint64>(linha.size())) !=
                static_cast<qint64>(linha.size()) ||
            arquivo.write("\r\n", 2) != 2) {
            falha(arquivo.fileName(), arquivo.errorString());
        }
    }
}

std::filesystem::path caminho(const QString& nome) {
    return std::filesystem::path(QFile::encodeName(nome).toStdString());
}

// Keeps the previous RS reachable under a second name until RC has its real
// name too, so that a late failure can put it back.
class CopiaAnterior {
  public:
    explicit CopiaAnterior(const QString& nome) : original_(caminho(nome)) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(original_, ec)) {
            return;
        }
        reserva_ = original_;
        reserva_ += ".anterior";
        std::filesystem::remove(reserva_, ec);
        std::filesystem::create_hard_link(original_, reserva_, ec);
        if (ec) {
            reserva_.clear();
        }
    }
    ~CopiaAnterior() {
        std::error_code ec;
        if (!reserva_.empty()) {
            std::filesystem::remove(reserva_, ec);
        }
    }
    CopiaAnterior(const CopiaAnterior&) = delete;
    CopiaAnterior& operator=(const CopiaAnterior&) = delete;

    void restaura() {
        std::error_code ec;
        if (reserva_.empty()) {
            std::filesystem::remove(original_, ec);
        } else {
            std::filesystem::rename(reserva_, original_, ec);
            if (!ec) {
                reserva_.clear();
            }
        }
    }

  private:
    std::filesystem::path original_;
    std::filesystem::path reserva_;
};

}  // namespace

void SalvaArquivos(const QString& nomeRS, const std::vector<std::string>& linhasRS,
                   const QString& nomeRC, const std::vector<std::string>& linhasRC) {
    // Uncommitted save files remove their temporary files when destroyed.
    QSaveFile rs(nomeRS);
    QSaveFile rc(nomeRC);
    escreve(rs, linhasRS);
    escreve(rc, linhasRC);

    CopiaAnterior anterior(nomeRS);
    if (!rs.commit()) {
        falha(nomeRS, rs.errorString());
    }
    if (!rc.commit()) {
        anterior.restaura();
        falha(nomeRC, rc.errorString());
    }
}

}  // namespace exportacao
