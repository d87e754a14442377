/*
 * Reads an RS and an RC file, cuts each line into fixed-width fields and reports, key by key, how
 * they differ from the lines the database gives. LePar loads both files through LeArquivo, which
 * throws ErroConferencia before anything is compared; ComparaPar then hands each list to Compara,
 * and Resumo words the counts. The key is taken by field position, so campos, largura, separa and
 * chave have to change together. LeArquivo checks the minimum width that separa relies on, and the
 * database's lines must respect it too.
 */
#include "export/Conferencia.h"

#include <QDir>

#include <map>

#include "export/Arquivos.h"
#include "export/Cp1252.h"
#include "export/Textos.h"
#include "sistema/Arquivo.h"
#include "sistema/Erros.h"

namespace exportacao::conferencia {

namespace {

// nome is UTF-8 text for the operator; largura counts bytes in the file, not characters.
struct Campo {
    const char* nome;
    std::size_t largura;
};

// The layouts of Linhas.cpp, field by field; the key fields first.
const std::vector<Campo>& campos(Tipo t) {
    static const std::vector<Campo> rs{{"mês", 6},
                                       {"código de barras", 13},
                                       {"quantidade", 10},
                                       {"menor preço", 12},
                                       {"preço médio", 12},
                                       {"maior preço", 12},
                                       {"menor preço de fornecedor", 12},
                                       {"CNPJ do fornecedor", 14},
                                       {"brancos", 20}};
    static const std::vector<Campo> rc{
        {"mês", 6}, {"total", 12}, {"CNPJ do fornecedor", 14}, {"brancos", 20}};
    return t == Tipo::RS ? rs : rc;
}

// The sum of the widths in campos: 6+13+10+12+12+12+12+14+20 = 111 for RS, 6+12+14+20 = 52 for RC.
// A width changed there must change here, or separa computes a wrong extra.
std::size_t largura(Tipo t) { return t == Tipo::RS ? 111 : 52; }

// A value longer than its field shifts the rest of the line: the wider field
// is taken to be the one that overflows most often (the bar code, the total).
std::vector<std::string> separa(const std::string& linha, Tipo t) {
    // The line must be at least largura(t) long: the subtraction is unsigned and would wrap. An RS
    // line of 113 bytes gives extra 2, so the bar code takes 15 bytes and the quantity starts at
    // byte 21 instead of 19.
    const std::size_t extra = linha.size() - largura(t);
    const std::size_t largo = 1;
    std::vector<std::string> out;
    std::size_t pos = 0;
    const auto& cs = campos(t);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        const std::size_t n = cs[i].largura + (i == largo ? extra : 0);
        out.push_back(linha.substr(pos, n));
        pos += n;
    }
    return out;
}

std::string chave(const std::vector<std::string>& f, Tipo t) {
    // The RC key leaves the month out, so a supplier whose month differs is reported as one
    // changed line, not as two unmatched ones.
    return t == Tipo::RS ? f[0] + " " + f[1] : f[2];
}

// A key or a field of a file, as the operator sees it: its bytes could be
// anything, a terminal's escape sequence too.
QString texto(const std::string& s) {
    return textos::Visivel(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())), 4096);
}

// The bytes of a file of the pair, or ErroConferencia naming it.
std::string conteudo(const QString& nome, const QString& visivel,
                     const std::function<bool()>& parar) {
    const auto erro = [&](const QString& texto, const QString& detalhe = {}) {
        // Both values go in through a single arg call, so a "%2" inside the file name is not taken
        // for the place of the detail.
        return ErroConferencia(
            (detalhe.isEmpty() ? texto.arg(visivel) : texto.arg(visivel, detalhe)).toStdString());
    };
    const QString grande = QStringLiteral(
        "O arquivo %1 passa de %2 MiB, mais do que um arquivo RS ou RC chega a ter.");
    const QString maximo = QString::number(kMaiorArquivo / (1024LL * 1024));
    const QString ilegivel = QStringLiteral("O arquivo %1 não pode ser lido: %2.");
    sistema::Recusa recusa = sistema::Recusa::Nenhuma;
    sistema::Arquivo f = sistema::AbreComum(nome.toStdString(), kMaiorArquivo, recusa);
    switch (recusa) {
        case sistema::Recusa::Nenhuma:
            break;
        case sistema::Recusa::Ausente:
            throw erro(QStringLiteral("O arquivo %1 não existe."));
        case sistema::Recusa::Ligacao:
            throw erro(QStringLiteral(
                "O arquivo %1 é uma ligação simbólica: só um arquivo comum é conferido."));
        case sistema::Recusa::NaoComum:
            throw erro(QStringLiteral(
                "O arquivo %1 não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo)."));
        case sistema::Recusa::Grande:
            throw erro(grande, maximo);
        case sistema::Recusa::Erro:
            throw erro(ilegivel, QString::fromStdString(sistema::erros::Descricao(f.Erro())));
    }
    std::string dados;
    bool cortado = false;
    if (!f.LeTudo(dados, static_cast<std::size_t>(kMaiorArquivo), cortado, parar)) {
        // LeTudo also fails when parar asked it to stop; that has no system error to describe, so
        // it is told apart first.
        if (f.Parado()) {
            throw erro(QStringLiteral("A leitura do arquivo %1 foi interrompida."));
        }
        throw erro(ilegivel, QString::fromStdString(sistema::erros::Descricao(f.Erro())));
    }
    if (cortado) {
        throw erro(grande, maximo);  // it grew past the cap while it was read
    }
    return dados;
}

// Compares with '0' and '9' directly, so the locale plays no part. An empty text is refused.
bool digitos(std::string_view s) {
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !s.empty();
}

}  // namespace

std::vector<std::string> LeArquivo(const QString& nome, Tipo tipo,
                                   const std::function<bool()>& parar) {
    const QString visivel = textos::Visivel(QDir::toNativeSeparators(nome), 4096);
    const std::string dados = conteudo(nome, visivel, parar);
    std::vector<std::string> linhas;
    const auto fora = [&](std::size_t n, const char* porque) {
        return ErroConferencia(
            QStringLiteral("O arquivo %1 não está no formato %2: linha %3 %4.")
                .arg(visivel, tipo == Tipo::RS ? QStringLiteral("RS") : QStringLiteral("RC"))
                .arg(n)
                .arg(QString::fromUtf8(porque))
                .toStdString());
    };
    std::size_t inicio = 0;
    while (inicio < dados.size()) {
        const std::size_t fim = dados.find("\r\n", inicio);
        if (fim == std::string::npos) {
            throw fora(linhas.size() + 1, "sem CR LF no fim");
        }
        std::string linha(dados, inicio, fim - inicio);
        inicio = fim + 2;
        // The search above stops only at the CR LF pair, so a lone CR or LF is still inside the
        // line here; "a\r\r\n" leaves "a\r" and is refused.
        if (linha.find_first_of("\r\n") != std::string::npos) {
            throw fora(linhas.size() + 1, "com uma quebra de linha no meio");
        }
        // Only a short line is refused. A longer one is legitimate, since separa gives the surplus
        // to the wide field.
        if (linha.size() < largura(tipo)) {
            throw fora(linhas.size() + 1, tipo == Tipo::RS ? "com menos de 111 caracteres"
                                                           : "com menos de 52 caracteres");
        }
        // The width check above guarantees these six bytes. Only digits are required: a month such
        // as 99 is not refused here.
        if (!digitos(std::string_view(linha).substr(0, 6))) {
            throw fora(linhas.size() + 1, "sem o mês (MMAAAA) no início");
        }
        linhas.push_back(std::move(linha));
    }
    return linhas;
}

Comparacao Compara(const QString& nome, Tipo tipo, const std::vector<std::string>& doArquivo,
                   const std::vector<std::string>& doBanco) {
    Comparacao c;
    c.nome = nome;
    // Equal lists mean equal bytes because LeArquivo accepts a file only when each line ends in CR
    // LF. The order of the lines counts as well.
    c.mesmosBytes = doArquivo == doBanco;
    if (c.mesmosBytes) {
        return c;
    }
    // By key, in the order of each side: the n-th line of a key in the file
    // against its n-th in the database (products may share a bar code).
    // The lines themselves stay where they are: a large pair is not copied.
    using Linhas = std::vector<const std::string*>;
    // The pointers lead into doArquivo and doBanco, which must stay unchanged while the map is in
    // use. The map also sorts the report by key as text, so 012024 comes before 122023.
    std::map<std::string, std::pair<Linhas, Linhas>> porChave;
    for (const auto& l : doArquivo) {
        porChave[chave(separa(l, tipo), tipo)].first.push_back(&l);
    }
    for (const auto& l : doBanco) {
        porChave[chave(separa(l, tipo), tipo)].second.push_back(&l);
    }
    QStringList soArquivo;
    QStringList soBanco;
    QStringList alteradas;
    // Limits only what is shown; the counters are raised outside it, so Resumo can tell how many
    // were left out.
    const auto mostra = [](QStringList& lista, const QString& s) {
        if (static_cast<std::size_t>(lista.size()) < kMostradas) {
            lista << s;
        }
    };
    const auto& cs = campos(tipo);
    for (const auto& [k, lados] : porChave) {
        const auto& [arquivo, banco] = lados;
        // With three lines of a key in the file and two in the database, the first two are
        // compared pair by pair and the third counts as only in the file.
        const std::size_t comuns = std::min(arquivo.size(), banco.size());
        for (std::size_t i = 0; i < comuns; ++i) {
            if (*arquivo[i] == *banco[i]) {
                continue;
            }
            const auto a = separa(*arquivo[i], tipo);
            const auto b = separa(*banco[i], tipo);
            QStringList quais;
            // The fields cover the whole line, so two lines that differ have at least one entry
            // here. The comparison uses the untrimmed bytes: a difference only in padding is
            // listed with the same text on both sides.
            for (std::size_t j = 0; j < cs.size(); ++j) {
                if (a[j] != b[j]) {
                    quais << QStringLiteral("%1 %2 no arquivo, %3 no banco")
                                 .arg(QString::fromUtf8(cs[j].nome), texto(a[j]).trimmed(),
                                      texto(b[j]).trimmed());
                }
            }
            ++c.alteradas;
            mostra(alteradas, QStringLiteral("  alterada %1: %2")
                                  .arg(texto(k), quais.join(QStringLiteral("; "))));
        }
        for (std::size_t i = comuns; i < arquivo.size(); ++i) {
            ++c.soNoArquivo;
            mostra(soArquivo, QStringLiteral("  só no arquivo %1").arg(texto(k)));
        }
        for (std::size_t i = comuns; i < banco.size(); ++i) {
            ++c.soNoBanco;
            mostra(soBanco, QStringLiteral("  só no banco %1").arg(texto(k)));
        }
    }
    // The order the operator reads: only in the file, only in the database, changed. With
    // kMostradas at 20 that is at most 60 entries.
    c.mostradas = soArquivo + soBanco + alteradas;
    return c;
}

QString Resumo(const Comparacao& c) {
    const QString nome = textos::Visivel(QDir::toNativeSeparators(c.nome), 4096);
    if (c.mesmosBytes) {
        return QStringLiteral("%1: confere").arg(nome);
    }
    // The bytes differ but each key has the same lines in the same sequence on both sides, so only
    // the order between keys can have changed.
    if (c.soNoArquivo + c.soNoBanco + c.alteradas == 0) {
        return QStringLiteral("%1: as mesmas linhas, em outra ordem").arg(nome);
    }
    QString out = QStringLiteral("%1: %2 linha(s) só no arquivo, %3 só no banco, %4 alterada(s)")
                      .arg(nome)
                      .arg(c.soNoArquivo)
                      .arg(c.soNoBanco)
                      .arg(c.alteradas);
    for (const QString& l : c.mostradas) {
        out += QLatin1Char('\n') + l;
    }
    // Cannot wrap, as each shown entry was counted too. With 3 lines only in the file and 25
    // changed, 28 are counted, 23 shown and 5 left out.
    const std::size_t omitidas =
        c.soNoArquivo + c.soNoBanco + c.alteradas - static_cast<std::size_t>(c.mostradas.size());
    if (omitidas > 0) {
        out += QStringLiteral("\n  ... e mais %1").arg(omitidas);
    }
    return out;
}

Par LePar(const QString& pasta, const QString& codigo, const std::function<bool()>& parar) {
    Par p;
    p.nomeRS = exportacao::NomeArquivo(pasta, "RS", codigo);
    p.nomeRC = exportacao::NomeArquivo(pasta, "RC", codigo);
    // The RS file is read first: when it is refused the exception leaves at once and the RC file
    // is not opened.
    p.rs = LeArquivo(p.nomeRS, Tipo::RS, parar);
    p.rc = LeArquivo(p.nomeRC, Tipo::RC, parar);
    return p;
}

ParComparado ComparaPar(const Par& arquivos, const std::vector<std::string>& rs,
                        const std::vector<std::string>& rc) {
    return {Compara(arquivos.nomeRS, Tipo::RS, arquivos.rs, rs),
            Compara(arquivos.nomeRC, Tipo::RC, arquivos.rc, rc)};
}

QString ParComparado::Resumo() const {
    // The qualified name is needed because inside the member, Resumo alone finds the member and
    // not the free function. The opening sentence is kDiferem whatever was compared, so callers
    // ask Confere() first.
    return kDiferem + QLatin1Char('\n') + exportacao::conferencia::Resumo(rs) + QLatin1Char('\n') +
           exportacao::conferencia::Resumo(rc);
}

}  // namespace exportacao::conferencia
