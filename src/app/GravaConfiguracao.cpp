/*
 * Edits the connection's ini in place, builds its password file anew and writes the two as a pair.
 * LeAtuais supplies the present values and the raw password line; TextoDaSenha turns the chosen
 * values into the password file's text; Grava takes that text, gets the ini's from IniComValores
 * and writes both. Grava calls neither ConfereNomes nor TextoDaSenha, so its caller has to run
 * them first. Values are checked, quoted and escaped by the rules of their readers, so that they
 * come back as they were typed.
 */
#include "app/GravaConfiguracao.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/ArquivoIni.h"
#include "app/LocalizaConfiguracao.h"
#include "comum/Ini.h"
#include "comum/Texto.h"
#include "db/ArquivoSenha.h"
#include "db/Erro.h"
#include "export/Cp1252.h"
#include "sistema/Arquivo.h"
#include "sistema/ArquivoPrivado.h"
#include "sistema/Gravacao.h"
#include "sistema/Juntos.h"
#include "sistema/Pastas.h"

namespace app::configurar {

namespace {

// At the start of the ini it decides the encoding of new values: UTF-8 with it, code page 1252
// without.
constexpr char kBom[] = "\xEF\xBB\xBF";
// The reader cuts a value there.
constexpr qsizetype kMaximoIni = 255;
// Under the client library's piece of a line (about 4 KiB), with room for the key.
constexpr qsizetype kMaximoSenha = 1000;

// The groups whose options LeAtuais takes; the match is exact, letter case included.
bool grupoLido(std::string_view g) {
    return g == "client" || g == "client-server" || g == "client-mariadb";
}

// Lets ssl_ca and ssl-ca compare as the same option.
std::string semSublinhado(std::string_view chave) {
    std::string c(chave);
    std::replace(c.begin(), c.end(), '_', '-');
    return c;
}

// An option file's value as the client library takes it back: one pair of
// quotes dropped, backslash escapes read.
std::string valorDaOpcao(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Both characters of an escape are consumed together, so the second of two backslashes
        // cannot begin another escape. A lone backslash at the very end is kept.
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char c = v[++i];
            r += c == 'n' ? '\n' : c == 't' ? '\t' : c == 's' ? ' ' : c;
        } else {
            r += v[i];
        }
    }
    return r;
}

// Plain when nothing in it could be read otherwise; else in double quotes
// with backslash and quote escaped.
std::string opcao(std::string_view valor) {
    // An empty value is quoted too. So is p#1, written "p#1", since a bare # could begin a
    // comment; a"b becomes "a\"b". valorDaOpcao undoes both steps.
    const bool simples = !valor.empty() && std::all_of(valor.begin(), valor.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("._-/:@+").find(c) != std::string_view::npos;
    });
    if (simples) {
        return std::string(valor);
    }
    std::string r = "\"";
    for (const char c : valor) {
        if (c == '\\' || c == '"') {
            r += '\\';
        }
        r += c;
    }
    return r + '"';
}

// A line break inside a value would end its line in the file and turn the rest into a line of its
// own. Tabs and the other control characters are refused with it.
bool temControle(const QString& s) {
    return std::any_of(s.begin(), s.end(),
                       [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
}

// Bytes that are not valid UTF-8 decode to the replacement character; the whole value is then read
// again as code page 1252, where a lone E9 is "é".
QString texto(const std::string& bytes) {
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.contains(QChar::ReplacementCharacter) ? exportacao::cp1252::Decodifica(bytes)
                                                      : utf8;
}

// One change to the old text: tamanho bytes from de on give way to por. A tamanho of 0 inserts.
// Offsets count from the start of the file, a byte-order mark included.
struct Troca {
    std::size_t de = 0;
    std::size_t tamanho = 0;
    std::string por;
};

// The index is shared: 0 is the host and 1 the database in valores, entradas and achadas as well.
constexpr const char* kChavesDoIp[2] = {"local", "database"};

// A value as [ip] will hold it, or nothing (problema set) when the reader
// would not give it back as it is.
std::optional<std::string> valorDoIni(const QString& v, const char* nome, bool utf8,
                                      QString& problema) {
    // The limit below counts these encoded bytes, as the reader's cut does: in UTF-8 an "ã" takes
    // two of the 255.
    std::optional<std::string> bytes =
        utf8 ? std::optional<std::string>(v.toStdString()) : exportacao::cp1252::Codifica(v);
    if (v.trimmed().isEmpty() || temControle(v) || !bytes || bytes->size() > kMaximoIni) {
        problema = QStringLiteral(
                       "O valor de %1 não pode ser gravado em sistema_zul.ini: "
                       "ele precisa de 1 a %2 caracteres, sem quebras de linha%3.")
                       .arg(QLatin1String(nome))
                       .arg(kMaximoIni)
                       .arg(utf8 ? QString() : QStringLiteral(", da página de código 1252"));
        return std::nullopt;
    }
    // Blanks at the ends or surrounding quotes would be dropped by the reader.
    const auto branco = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    // 'loja' is stored as "'loja'", and the reader drops only the outer pair. The added quotes may
    // exceed the limit, because the reader removes them before it cuts. A single quote character
    // alone is no pair and stays bare.
    const bool cerca = branco(bytes->front()) || branco(bytes->back()) ||
                       ((bytes->front() == '"' || bytes->front() == '\'') &&
                        bytes->back() == bytes->front() && bytes->size() >= 2);
    return cerca ? '"' + *bytes + '"' : *bytes;
}

// Where the old text's first [ip] stands: whether there is one, where lines
// go in after its last key, and the values of local and database to replace.
struct SecaoIp {
    bool existe = false;
    // Holds an offset only once existe is true.
    std::size_t insercao = std::string_view::npos;
    // An empty place means that the key has to be added, not replaced.
    std::optional<Troca> achadas[2];
};

// corpo must be a view into antigo, not a copy: posicao finds offsets by subtracting the two
// texts' pointers, which also counts the byte-order mark that corpo leaves out.
SecaoIp achaSecaoIp(std::string_view antigo, std::string_view corpo,
                    const std::string (&valores)[2]) {
    const auto posicao = [&](std::string_view parte) {
        return static_cast<std::size_t>(parte.data() - antigo.data());
    };
    // Where a line ends, its line end included.
    const auto depoisDaLinha = [&](std::size_t dentro) {
        const std::size_t q = antigo.find('\n', dentro);
        return q == std::string_view::npos ? antigo.size() : q + 1;
    };
    // The value after "=", keeping one blank that stood before it.
    const auto troca = [&](const comum::ini::Linha& l, const std::string& valor) {
        // For "local = velho" at the start of the text, the = is at 6 and the text ends at 13, so
        // 6 bytes from 7 on become " novo", giving "local = novo". The test against fimDoTexto
        // keeps an empty value from taking a blank that lies beyond its line's text.
        const std::size_t igual = posicao(l.texto) + l.texto.find('=');
        const std::size_t fimDoTexto = posicao(l.texto) + l.texto.size();
        const bool espaco =
            igual + 1 < antigo.size() && antigo[igual + 1] == ' ' && igual + 1 < fimDoTexto;
        return Troca{igual + 1, fimDoTexto - igual - 1, (espaco ? " " : "") + valor};
    };

    SecaoIp r;
    bool primeiraSecaoAcabou = false;
    comum::ini::Varre(corpo, ";", [&](const comum::ini::Linha& l) {
        const bool ip = comum::texto::MesmoNome(l.grupo, "ip");
        if (l.ehGrupo) {
            // Another section ends the first [ip] for insertions only. A later [ip] is still
            // searched for the keys, as the reader accepts a key from any section of that name.
            if (r.existe && !ip) {
                primeiraSecaoAcabou = true;
            }
            if (ip && !r.existe) {
                r.existe = true;
                r.insercao = depoisDaLinha(posicao(l.texto));
            }
            return true;
        }
        if (!ip || l.ehComentario) {
            return true;
        }
        if (!primeiraSecaoAcabou) {
            // Moves on with each key but not with comments, so new lines follow the last key and a
            // closing comment stays below them.
            r.insercao = depoisDaLinha(posicao(l.texto));
        }
        // Only the first line with a value is replaced, since that is the one ArquivoIni returns;
        // later duplicates stay as they are.
        for (int i = 0; i < 2; ++i) {
            if (l.temValor && !r.achadas[i] && comum::texto::MesmoNome(l.chave, kChavesDoIp[i])) {
                r.achadas[i] = troca(l, valores[i]);
            }
        }
        return true;
    });
    return r;
}

// The changes applied from the end; of two at one place (a last line without
// its line end), the added lines go in first, to end up after the value.
std::string aplica(std::string_view antigo, std::vector<Troca> trocas) {
    std::string novo(antigo);
    // Offsets refer to the old text, so working from the highest down leaves those of the changes
    // still to come valid. The sort must be stable to keep the caller's order at equal offsets.
    std::stable_sort(trocas.begin(), trocas.end(),
                     [](const Troca& a, const Troca& b) { return a.de > b.de; });
    for (const Troca& t : trocas) {
        novo.replace(t.de, t.tamanho, t.por);
    }
    return novo;
}

}  // namespace

// Gives back the old text with only the two values changed or added; comments, other sections and
// other keys keep their bytes. From an empty text it makes "[ip]", "local=..." and "database=...",
// each on its own line. On a refused value it returns nothing, with the reason in problema.
std::optional<std::string> IniComValores(std::string_view antigo, const QString& local,
                                         const QString& database, QString& problema) {
    const bool utf8 = antigo.substr(0, 3) == kBom;
    const std::size_t inicio = utf8 ? 3 : 0;
    std::string valores[2];
    const QString* entradas[2] = {&local, &database};
    for (int i = 0; i < 2; ++i) {
        std::optional<std::string> valor = valorDoIni(*entradas[i], kChavesDoIp[i], utf8, problema);
        if (!valor) {
            return std::nullopt;
        }
        valores[i] = std::move(*valor);
    }

    const std::string_view corpo = antigo.substr(inicio);
    const std::size_t primeiraQuebra = corpo.find('\n');
    // New lines end as the first old line does, CRLF or LF. The test for a position above 0 guards
    // the look at the byte before it when the text opens with a line break.
    const std::string fim = primeiraQuebra != std::string_view::npos && primeiraQuebra > 0 &&
                                    corpo[primeiraQuebra - 1] == '\r'
                                ? "\r\n"
                                : "\n";
    const SecaoIp secao = achaSecaoIp(antigo, corpo, valores);

    std::vector<Troca> trocas;
    std::string faltam;
    for (int i = 0; i < 2; ++i) {
        if (!secao.achadas[i]) {
            // The parentheses make the first sum a std::string; two plain C strings cannot be
            // added.
            faltam += kChavesDoIp[i] + ("=" + valores[i]) + fim;
        }
    }
    if (!secao.existe) {
        // A last line without its line end must get one first, or [ip] would be joined to it. An
        // empty body needs none, and the size test also keeps back() from being called on an empty
        // text.
        const bool semFimDeLinha = corpo.size() > 0 && antigo.back() != '\n';
        trocas.push_back(
            {antigo.size(), 0, (semFimDeLinha ? fim : std::string()) + "[ip]" + fim + faltam});
    } else if (!faltam.empty()) {
        const bool semFimDeLinha = secao.insercao == antigo.size() && antigo.back() != '\n';
        trocas.push_back({secao.insercao, 0, (semFimDeLinha ? fim : std::string()) + faltam});
    }
    // Pushed after the added lines, the order that aplica relies on when both fall on the same
    // offset.
    for (const auto& achada : secao.achadas) {
        if (achada) {
            trocas.push_back(*achada);
        }
    }
    return aplica(antigo, std::move(trocas));
}

// An empty answer from RecusaDoIni means accepted; problema is written only on refusal.
bool ConfereNomes(const Valores& v, QString& problema) {
    const QString recusa = app::localizaconfiguracao::RecusaDoIni(
        QLatin1String(app::localizaconfiguracao::kArquivoIni), v.servidor.toStdString(),
        v.banco.toStdString());
    if (recusa.isEmpty()) {
        return true;
    }
    problema = recusa;
    return false;
}

// Builds the file's text in memory and writes nothing to disk. A refusal returns nothing and
// leaves a message for the operator in problema.
std::optional<std::string> TextoDaSenha(const Valores& v, std::string_view linhaDaSenha,
                                        QString& problema) {
    const auto recusa = [&](const QString& texto) {
        problema = texto;
        return std::nullopt;
    };
    if (v.usuario.trimmed().isEmpty() || temControle(v.usuario) || v.usuario.size() > 200) {
        return recusa(QStringLiteral("Informe a conta (usuário) do banco, sem quebras de linha."));
    }
    if (v.porta < 1 || v.porta > 65535) {
        return recusa(QStringLiteral("A porta vai de 1 a 65535."));
    }
    if (temControle(v.ca) || v.ca.size() > 1000) {
        return recusa(
            QStringLiteral("O arquivo do certificado da autoridade não pode ter "
                           "quebras de linha."));
    }
    std::string t =
        "# Gravado pelo Quadrel (Configurar conexão). Legível só pelo dono.\n"
        "[client]\n"
        "user=" +
        opcao(v.usuario.toStdString()) + "\n";
    // Three cases: no senha keeps linhaDaSenha, an empty one leaves the password out, and any
    // other is written as the new password.
    if (v.senha) {
        // The limit counts UTF-16 units. At 1000 of them the value takes at most 3000 bytes in
        // UTF-8, or 2000 if each is a quote or backslash to escape, which stays under the 4 KiB
        // piece.
        if (temControle(*v.senha) || v.senha->size() > kMaximoSenha) {
            return recusa(QStringLiteral("A senha não pode ter quebras de linha nem passar de "
                                         "%1 caracteres.")
                              .arg(kMaximoSenha));
        }
        if (!v.senha->isEmpty()) {
            t += "password=" + opcao(v.senha->toStdString()) + "\n";
        }
    } else if (!linhaDaSenha.empty()) {
        // Put back as it was read, with its own quotes and escapes; passing it through opcao would
        // escape them a second time.
        t += std::string(linhaDaSenha) + "\n";
    }
    t += "port=" + std::to_string(v.porta) + "\n";
    if (!v.ca.isEmpty()) {
        t += "ssl-ca=" + opcao(QDir::toNativeSeparators(v.ca).toStdString()) + "\n";
    }
    // With a certificate file named, the check is written as on or off explicitly. With neither,
    // no line is written and the client library's default holds.
    if (v.verifica) {
        t += "ssl-verify-server-cert=1\n";
    } else if (!v.ca.isEmpty()) {
        t += "ssl-verify-server-cert=0\n";
    }
    // What the reader would refuse is never written.
    if (const db::ConteudoSenha c = db::ConfereConteudo(t); !c.problema.empty()) {
        return recusa(QStringLiteral("O arquivo de senha não pode ser gravado assim: %1.")
                          .arg(QString::fromStdString(c.problema)));
    }
    return t;
}

// Host and database come from the ini, the rest from the password file. If that file cannot be
// opened or read, the result returns early with the first two filled in and the reason in
// problema.
Atuais LeAtuais(const QString& pasta) {
    Atuais a;
    const ArquivoIni ini(pasta + QLatin1String(app::localizaconfiguracao::kArquivoIni));
    a.valores.servidor = texto(ini.Le("ip", "local"));
    a.valores.banco = texto(ini.Le("ip", "database"));
    std::string problema;
    const std::string caminho =
        (pasta + QLatin1String(app::localizaconfiguracao::kArquivoSenha)).toStdString();
    const auto arquivo = sistema::ArquivoPrivado::Abre(caminho, problema);
    std::string conteudo;
    if (!arquivo || !arquivo->Le(conteudo, problema)) {
        a.problema = QString::fromStdString(problema);
        return a;
    }
    // The scan runs to the end, so of an option given twice the later line counts.
    comum::ini::Varre(conteudo, "#;", [&](const comum::ini::Linha& l) {
        if (!grupoLido(l.grupo) || l.ehComentario || l.ehGrupo) {
            return true;
        }
        const std::string chave = semSublinhado(l.chave);
        const QString valor = QString::fromStdString(valorDaOpcao(l.valor));
        if (chave == "password" || chave == "pass") {
            a.temSenha = l.temValor;
            // The raw line, not the decoded value, is kept for TextoDaSenha to write back.
            a.linhaDaSenha = std::string(l.texto);
        } else if (chave == "user") {
            a.valores.usuario = valor;
        } else if (chave == "port") {
            a.valores.porta = valor.toUInt();
        } else if (chave == "ssl-ca") {
            a.valores.ca = valor;
        } else if (chave == "ssl-verify-server-cert" || chave == "tls-verify-peer") {
            a.valores.verifica = valor == QLatin1String("1");
        }
        return true;
    });
    // toUInt gives 0 for text that is not a number, such as port=abc; 3306 is the database
    // server's usual port.
    if (a.valores.porta == 0) {
        a.valores.porta = 3306;
    }
    return a;
}

// Relies on the order of PastasDeConfiguracao, the user's folder first and the machine's last, and
// on the list not being empty.
QString PastaDoUsuario() {
    return QDir::toNativeSeparators(
        QString::fromStdString(sistema::PastasDeConfiguracao().front()));
}

QString PastaDaMaquina() {
    return QDir::toNativeSeparators(QString::fromStdString(sistema::PastasDeConfiguracao().back()));
}

bool PodeGravar(const QString& pasta) { return sistema::PodeGravar(pasta.toStdString()); }

bool SomenteLeitura(const QString& pasta) { return sistema::SomenteLeitura(pasta.toStdString()); }

bool PodeGravarParaAMaquina() { return sistema::Administrador() && PodeGravar(PastaDaMaquina()); }

// Returns empty text on success, else the message to show. pasta must end with its separator, as
// the file names are appended to it. Everything that can be refused beforehand is checked before
// GravaJuntos; until then at most the folder has been created.
QString Grava(const Valores& v, const std::string& textoDaSenha, const QString& pasta,
              bool daMaquina) {
    const QString nomeIni = pasta + QLatin1String(app::localizaconfiguracao::kArquivoIni);
    const QString nomeSenha = pasta + QLatin1String(app::localizaconfiguracao::kArquivoSenha);
    std::error_code erro;
    // A folder that already exists is no error here. The UTF-16 form carries accented names to the
    // system whatever its local code page.
    std::filesystem::create_directories(std::filesystem::path(pasta.toStdU16String()), erro);
    if (erro) {
        return QStringLiteral("A pasta %1 não pôde ser criada: %2.")
            .arg(pasta, QString::fromLocal8Bit(erro.message()));
    }
    // Written through, a link would change another file (maybe the
    // management system's) and leave this name pointing elsewhere.
    if (QFileInfo(nomeIni).isSymLink()) {
        return QStringLiteral(
                   "O arquivo %1 é uma ligação simbólica: o programa não grava "
                   "através dela, e nada foi gravado. Grave no arquivo a que ela leva "
                   "ou troque-a por um arquivo comum.")
            .arg(nomeIni);
    }
    // The old file whole, to keep all but the two values.
    std::string antigo;
    // Tells a missing ini from an empty one, which antigo alone cannot: GravaJuntos gets no old
    // text for the first and an empty text for the second.
    bool existia = false;
    {
        sistema::Arquivo arquivo = sistema::Arquivo::ParaLer(nomeIni.toStdString(), true);
        bool cortado = false;
        existia = arquivo.Aberto();
        // An ini above 1 MiB is refused, since writing back a cut copy would lose the rest of it.
        // The limit is the same as ArquivoIni's.
        if (existia && (!arquivo.Comum() || !arquivo.LeTudo(antigo, 1 << 20, cortado) || cortado)) {
            return QStringLiteral("O arquivo %1 não pôde ser lido, e nada foi gravado.")
                .arg(nomeIni);
        }
    }
    QString problema;
    const std::optional<std::string> ini = IniComValores(antigo, v.servidor, v.banco, problema);
    if (!ini) {
        return problema;
    }
    // Both files or neither: the server named by the ini never without its
    // password file, nor the old password beside the new server.
    const sistema::FalhaJuntos falha = sistema::GravaJuntos(
        pasta.toStdString(), {app::localizaconfiguracao::kArquivoIni, *ini, sistema::Acesso::Comum},
        {app::localizaconfiguracao::kArquivoSenha, textoDaSenha,
         daMaquina ? sistema::Acesso::DaMaquina : sistema::Acesso::SoDoDono},
        existia ? std::optional<std::string_view>(antigo) : std::nullopt);
    // arquivo follows the order of the call above: 0 is the ini, otherwise the password file.
    if (!falha.motivo.empty()) {
        return QStringLiteral("O arquivo %1 %2; os dois arquivos ficam como estavam.")
            .arg(falha.arquivo == 0 ? nomeIni : nomeSenha, QString::fromStdString(falha.motivo));
    }
    // Opens the new password file through the database code's own class. Both files are already in
    // place by now, so an error here is reported without undoing them.
    try {
        db::ArquivoSenha::Abre(nomeSenha.toStdString());
    } catch (const db::Error& e) {
        return exportacao::cp1252::DeMensagem(e.what());
    }
    return {};
}

// Takes each folder by itself, under the same two names that Grava gives GravaJuntos; the two
// calls must keep agreeing on them.
void Arruma(const QStringList& pastas) {
    for (const QString& pasta : pastas) {
        sistema::ArrumaJuntos(pasta.toStdString(), app::localizaconfiguracao::kArquivoIni,
                              app::localizaconfiguracao::kArquivoSenha);
    }
}

// Warns when a folder searched earlier would hide the one just written. With A, B and C searched
// and B written, only A is looked at. A pasta that is not in busca has every folder checked. Empty
// text means that nothing stands before it.
QString Sombra(const QString& pasta, const QStringList& busca) {
    for (const QString& antes : busca) {
        // Cleaned on both sides, so that a trailing separator does not make one folder look like
        // two.
        if (QDir::cleanPath(antes) == QDir::cleanPath(pasta)) {
            break;
        }
        if (app::localizaconfiguracao::TemIni(antes)) {
            return QStringLiteral(
                       "A pasta %1 vem antes na busca e tem o seu próprio %2: é ele "
                       "que o programa vai usar. Remova-o para valer o que foi "
                       "gravado em %3.")
                .arg(antes, QLatin1String(app::localizaconfiguracao::kArquivoIni), pasta);
        }
    }
    return {};
}

}  // namespace app::configurar
