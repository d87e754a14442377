#include "export/Exportacao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

#include "comum/Texto.h"

namespace exportacao {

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
