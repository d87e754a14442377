/*
 * Keeps the monthly exports as one INI file per scope, the machine's or an operator's: reads it
 * into entries, judges a new entry against the ones already there and writes the file back whole.
 * A change starts with LeTodas and Confere, which need both scopes, then takes one folder's
 * entries through ComEntrada or SemFilial and hands them to Grava. Le and Confere share the checks
 * on code and account, so a rule changed there applies both to hand-edited files and to new
 * entries. No function keeps state between calls: the file holds the list. Failures come back as
 * Portuguese sentences, and an empty string means success.
 */
#include "app/Agenda.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <string>

#include "app/GravaConfiguracao.h"
#include "comum/Ini.h"
#include "sistema/Arquivo.h"
#include "sistema/Erros.h"
#include "sistema/Gravacao.h"

namespace app::agenda {

namespace {

// A few entries: anything larger is not ours.
constexpr std::size_t kTamanhoMaximo = std::size_t{64} * 1024;

// Either separator counts as an ending, so "C:/dados/" is not doubled on Windows, while
// "/srv/agenda" becomes "/srv/agenda/" and a file name can be appended directly.
QString comBarra(QString pasta) {
    if (!pasta.endsWith(QLatin1Char('/')) && !pasta.endsWith(QLatin1Char('\\'))) {
        pasta += QDir::separator();
    }
    return pasta;
}

// The code stays text and is not turned into a number: it becomes part of the file names, where
// "0123" and "123" are different.
bool codigoValido(const QString& codigo) {
    static const QRegularExpression seis(QStringLiteral("^[0-9]{1,6}$"));
    return seis.match(codigo).hasMatch();
}

// Names an account may have without changing what a unit file or a task says.
bool contaValida(const QString& conta) {
    static const QRegularExpression nome(
        QStringLiteral("^[A-Za-z0-9_.][A-Za-z0-9_.\\\\ -]{0,63}$"));
    return nome.match(conta).hasMatch();
}

// What the files' names depend on: the folder as the system compares it and the code.
QString mesmaPasta(const QString& pasta) {
    // Brings separators, "." and ".." parts and a trailing slash to one form, so that two
    // spellings of a folder compare equal. The result is for comparing; the entry keeps the folder
    // as it was written.
    QString limpa = QDir::cleanPath(QDir::fromNativeSeparators(pasta));
#ifdef _WIN32
    // Windows ignores case in file names by default: "C:\Dados\" and "c:/dados" both end up as
    // "c:/dados".
    limpa = limpa.toLower();
#endif
    return limpa;
}

}  // namespace

// Branch 7 gives "filial7". Grava uses the same name for the group in agenda.ini and Le recognises
// it with its own pattern, so the two must change together. The scope is not part of the name,
// which is why Confere refuses one branch in both scopes.
QString Entrada::Nome() const { return QStringLiteral("filial%1").arg(filial); }

// Takes the year and month of mes and ignores its day: with dia 5 and hora 06:00, any date in
// March gives 5 March at 06:00. The date exists in every month because dia stops at 28.
QDateTime Entrada::Vencimento(QDate mes) const {
    return QDateTime(QDate(mes.year(), mes.month(), dia), hora);
}

Pastas PastasPadrao() {
    const QString teste = qEnvironmentVariable("QUADREL_AGENDA");
    // A relative path in the variable is ignored and the usual folders are returned, so the result
    // does not depend on the current directory.
    if (!teste.isEmpty() && QDir::isAbsolutePath(teste)) {
        const QString base = comBarra(QDir::toNativeSeparators(teste));
        return {base + QStringLiteral("usuario") + QDir::separator(),
                base + QStringLiteral("maquina") + QDir::separator()};
    }
    return {configurar::PastaDoUsuario(), configurar::PastaDaMaquina()};
}

// The minutes need two digits and the hour may have one: "7:05" is 07:05, while "7:5" does not
// match and "24:00" matches but fails the range check. Surrounding spaces are dropped first.
std::optional<QTime> Hora(const QString& texto) {
    static const QRegularExpression formato(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const auto m = formato.match(texto.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    if (h > 23 || min > 59) {
        return std::nullopt;
    }
    return QTime(h, min);
}

// "05" gives 5; "0" and "29" have the right form but fall outside 1 to kDiaMaximo. The two-digit
// limit also keeps toInt from overflowing.
std::optional<int> Dia(const QString& texto) {
    static const QRegularExpression formato(QStringLiteral("^[0-9]{1,2}$"));
    const QString t = texto.trimmed();
    if (!formato.match(t).hasMatch()) {
        return std::nullopt;
    }
    const int d = t.toInt();
    if (d < 1 || d > kDiaMaximo) {
        return std::nullopt;
    }
    return d;
}

// Returns whatever could be read: a bad entry is skipped without giving up the rest, and a file
// that cannot be read gives an empty list. Callers that need to tell that from an empty agenda
// must pass erro.
std::vector<Entrada> Le(const QString& pasta, bool maquina, QString* erro) {
    std::vector<Entrada> entradas;
    const QString caminho = comBarra(pasta) + QLatin1String(kArquivo);
    // Appends instead of replacing, one line per problem, so LeTodas can collect the messages of
    // both files in a single string. Without erro the problems go unreported.
    auto diz = [erro, &caminho](const QString& frase) {
        if (erro != nullptr) {
            *erro += (erro->isEmpty() ? QString() : QStringLiteral("\n")) +
                     QDir::toNativeSeparators(caminho) + QStringLiteral(": ") + frase;
        }
    };
    auto arquivo = sistema::Arquivo::ParaLer(caminho.toStdString(), true);
    if (!arquivo.Aberto()) {
        // An absent file is the normal state before the first entry is made, so it yields an empty
        // list without a message.
        if (!arquivo.Ausente()) {
            diz(QStringLiteral("não pode ser lido (%1).")
                    .arg(QString::fromStdString(sistema::erros::Descricao(arquivo.Erro()))));
        }
        return entradas;
    }
    std::string conteudo;
    bool cortado = false;
    if (!arquivo.Comum()) {
        diz(QStringLiteral("não é um arquivo comum."));
        return entradas;
    }
    // A file over the limit is refused whole: parsing a cut text could take a truncated value,
    // such as half a folder name, for a real one.
    if (!arquivo.LeTudo(conteudo, kTamanhoMaximo, cortado) || cortado) {
        diz(cortado ? QStringLiteral("é grande demais e não foi lido.")
                    : QStringLiteral("não pode ser lido."));
        return entradas;
    }
    // Group by group, in the file's order.
    std::vector<std::string> ordem;
    // The map sorts by name, which would put filial10 before filial2; ordem keeps the order in
    // which the groups first appear.
    std::map<std::string, std::map<std::string, QString>> grupos;
    comum::ini::Varre(conteudo, ";#", [&](const comum::ini::Linha& l) {
        // Keys written before the first group belong to no entry and are passed over with the
        // comments.
        if (l.ehComentario || l.grupo.empty()) {
            return true;
        }
        const std::string grupo(l.grupo);
        // The group is created even if no key follows, so that an empty [filial3] is reported as
        // incomplete. A group that appears twice is merged into its first appearance.
        if (!grupos.contains(grupo)) {
            ordem.push_back(grupo);
            grupos[grupo];
        }
        if (!l.ehGrupo && l.temValor) {
            // emplace does not overwrite, so the first value of a repeated key stands.
            grupos[grupo].emplace(std::string(l.chave),
                                  QString::fromUtf8(l.valor.data(), qsizetype(l.valor.size())));
        }
        return true;
    });
    // Eighteen digits are the most that fit a qint64 whatever they are, so the conversion below
    // cannot overflow.
    static const QRegularExpression nomeDoGrupo(QStringLiteral("^filial([0-9]{1,18})$"));
    for (const std::string& g : ordem) {
        const QString grupo = QString::fromStdString(g);
        const auto m = nomeDoGrupo.match(grupo);
        // Looking up a missing key through this map adds it with an empty value, which the checks
        // below then refuse. The account is the exception in the machine's file, where it is not
        // checked.
        auto& chaves = grupos[g];
        Entrada e;
        e.maquina = maquina;
        bool ok = m.hasMatch();
        if (ok) {
            e.filial = m.captured(1).toLongLong(&ok);
        }
        const auto dia = Dia(chaves["dia"]);
        const auto hora = Hora(chaves["hora"]);
        e.codigo = chaves["codigo"];
        e.pasta = chaves["pasta"];
        e.conta = chaves["conta"];
        if (!ok || !dia || !hora || !codigoValido(e.codigo) || e.pasta.isEmpty() ||
            !QDir::isAbsolutePath(e.pasta) || (!maquina && !contaValida(e.conta))) {
            diz(QStringLiteral("a entrada [%1] está incompleta ou tem um valor inválido e foi "
                               "deixada de lado.")
                    .arg(grupo.left(40)));
            continue;
        }
        e.dia = *dia;
        e.hora = *hora;
        entradas.push_back(e);
    }
    return entradas;
}

// Both reads add to the same erro, the machine's problems first.
std::vector<Entrada> LeTodas(const Pastas& pastas, QString* erro) {
    auto todas = Le(pastas.maquina, true, erro);
    for (auto& e : Le(pastas.usuario, false, erro)) {
        todas.push_back(std::move(e));
    }
    return todas;
}

// Entries of the other scope are skipped, so a mixed list cannot move an operator's entry into the
// machine's file. Values are written raw, one per line: this relies on Confere having refused
// folders with control characters, since a line break would start a new key.
QString Grava(const QString& pasta, const std::vector<Entrada>& entradas, bool maquina) {
    std::string texto =
        "; Exportação mensal: uma entrada por filial, gravada pelo Quadrel.\r\n"
        "; Mude-a pelo Quadrel (--agendar, --desagendar ou a janela de configuração),\r\n"
        "; que também a registra no agendador do sistema.\r\n";
    for (const Entrada& e : entradas) {
        if (e.maquina != maquina) {
            continue;
        }
        texto += "\r\n[" + e.Nome().toStdString() + "]\r\n";
        texto += "codigo=" + e.codigo.toStdString() + "\r\n";
        texto += "pasta=" + e.pasta.toStdString() + "\r\n";
        texto += "dia=" + std::to_string(e.dia) + "\r\n";
        texto += "hora=" + e.hora.toString(QStringLiteral("HH:mm")).toStdString() + "\r\n";
        if (!maquina) {
            texto += "conta=" + e.conta.toStdString() + "\r\n";
        }
    }
    if (!QDir().mkpath(pasta)) {
        return QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta);
    }
    const QString caminho = comBarra(pasta) + QLatin1String(kArquivo);
    // The text is complete before the file is touched and goes out in a single call, so no entry
    // is written on its own.
    if (const std::string falha =
            sistema::GravaInteiro(caminho.toStdString(), texto, sistema::Acesso::Comum);
        !falha.empty()) {
        return QStringLiteral("%1 %2.").arg(QDir::toNativeSeparators(caminho),
                                            QString::fromStdString(falha));
    }
    return {};
}

// The checks on the text come first and the disk is asked only afterwards. todas must hold both
// scopes, or the clash between a machine entry and an operator's for one branch goes unnoticed.
// The first problem found is the one returned.
QString Confere(const Entrada& nova, const std::vector<Entrada>& todas,
                std::optional<bool> podeGravar) {
    if (nova.dia < 1 || nova.dia > kDiaMaximo) {
        return QStringLiteral("Dia do mês inválido: %1 (de 1 a %2, que todo mês tem).")
            .arg(nova.dia)
            .arg(kDiaMaximo);
    }
    if (!nova.hora.isValid()) {
        return QStringLiteral("Hora inválida (use HH:MM, de 00:00 a 23:59).");
    }
    if (!codigoValido(nova.codigo)) {
        return QStringLiteral("O código do associado tem de 1 a 6 dígitos.");
    }
    if (!nova.maquina && !contaValida(nova.conta)) {
        return QStringLiteral("A conta do operador não pôde ser identificada.");
    }
    const QString& pasta = nova.pasta;
    // A line break would split the line in agenda.ini and in the files generated from the entry;
    // the double quote is what delimits the folder in those files and in the task's arguments.
    static const QRegularExpression controle(QStringLiteral("[\\x00-\\x1f\\x7f\"]"));
    if (pasta.isEmpty() || pasta.trimmed() != pasta || pasta.contains(controle) ||
        !QDir::isAbsolutePath(pasta)) {
        return QStringLiteral(
            "Caminho inválido: a pasta é escrita por inteiro, sem aspas, "
            "sem espaços no começo ou no fim.");
    }
#ifdef _WIN32
    // The Task Scheduler expands %NAME% in a task's arguments.
    if (pasta.contains(QLatin1Char('%'))) {
        return QStringLiteral(
            "Caminho inválido: o agendador de tarefas trocaria o % do nome "
            "da pasta; escolha uma pasta sem %.");
    }
#endif
    if (!QFileInfo(pasta).isDir()) {
        return QStringLiteral("Caminho inválido: a pasta %1 não existe.")
            .arg(QDir::toNativeSeparators(pasta));
    }
    // With no value the question is left open and the entry passes; only a definite "no" refuses
    // it.
    if (podeGravar.has_value() && !*podeGravar) {
        return QStringLiteral("A conta que vai exportar não pode gravar na pasta %1.")
            .arg(QDir::toNativeSeparators(pasta));
    }
    for (const Entrada& e : todas) {
        if (e.filial == nova.filial) {
            // Both scopes would use the same scheduler name, so the second registration would land
            // on the first one's task or timer.
            if (e.maquina != nova.maquina) {
                return QStringLiteral(
                           "A filial %1 já está agendada %2: remova aquela entrada antes.")
                    .arg(e.filial)
                    .arg(e.maquina ? QStringLiteral("para o computador")
                                   : QStringLiteral("para o operador %1").arg(e.conta));
            }
            // Same branch and same scope: this is the entry ComEntrada will replace, so sharing
            // its folder and code is no conflict.
            continue;
        }
        // With branch 1 writing code 123, branch 2 may not use 123 in the same folder, as both
        // would write RS123.txt. Another code there, or the same code in another folder, is
        // accepted.
        if (mesmaPasta(e.pasta) == mesmaPasta(pasta) && e.codigo == nova.codigo) {
            return QStringLiteral(
                       "A filial %1 já grava RS%2.txt e RC%2.txt na pasta %3: as duas "
                       "exportações escreveriam os mesmos arquivos.")
                .arg(e.filial)
                .arg(e.codigo, QDir::toNativeSeparators(e.pasta));
        }
    }
    return {};
}

// Works on its own copy of the list. The old entry goes out before the new one comes in, so a
// branch does not end up twice; branches are ordered as numbers, 2 before 10.
std::vector<Entrada> ComEntrada(std::vector<Entrada> entradas, const Entrada& nova) {
    SemFilial(entradas, nova.filial);
    entradas.push_back(nova);
    std::stable_sort(entradas.begin(), entradas.end(),
                     [](const Entrada& a, const Entrada& b) { return a.filial < b.filial; });
    return entradas;
}

// Removes every entry with the branch's number, whatever its scope, so callers pass a list of one
// scope.
bool SemFilial(std::vector<Entrada>& entradas, qint64 filial) {
    const auto antes = entradas.size();
    std::erase_if(entradas, [filial](const Entrada& e) { return e.filial == filial; });
    return entradas.size() != antes;
}

}  // namespace app::agenda
