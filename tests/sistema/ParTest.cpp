// Saving the pair under faults: a full disk at any byte (a small tmpfs), a
// read-only mount, FAT and exFAT through FUSE, crashes at each step, runs at
// once, and failures injected into open, link, rename, unlink and fsync of
// this test binary (support/Desvios.h).
#undef _FORTIFY_SOURCE
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sistema/Erros.h"
#include "sistema/Par.h"
#include "sistema/interno/Marca.h"
#include "support/Arquivos.h"
#include "support/Desvios.h"

// Readable failures.
void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace {

std::string caminhoDo(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool ehPasta(int fd) {
    struct stat s {};
    return ::fstat(fd, &s) == 0 && S_ISDIR(s.st_mode);
}

bool terminaCom(const char* s, const std::string& fim) {
    const std::string t(s);
    return t.size() >= fim.size() && t.compare(t.size() - fim.size(), fim.size(), fim) == 0;
}

// ---------------------------------------------------------------- helpers

void grava(const QString& nome, const QByteArray& dados) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(dados), dados.size());
}

// Lines of 111 characters (the RS width) taking exactly `total` bytes with
// their CR LF; total is 0 or at least 2.
std::vector<std::string> linhasDe(std::size_t total, char c) {
    std::vector<std::string> out;
    while (total > 226) {
        out.emplace_back(111, c);
        total -= 113;
    }
    if (total >= 2) {
        out.emplace_back(total - 2, c);
    }
    return out;
}

QByteArray arquivoDe(const std::vector<std::string>& linhas) {
    QByteArray out;
    for (const auto& l : linhas) {
        out += QByteArray::fromStdString(l) + "\r\n";
    }
    return out;
}

// What a failed save reports: the file it names and the system's reason.
std::string mensagem(const QString& nome, int erro) {
    return nome.toStdString() + ": " + sistema::erros::Descricao(erro);
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// What a save attempt said, as mensagem: empty when it succeeded. Both files
// are in one folder.
std::string salva(const QString& rs, const std::vector<std::string>& linhasRS, const QString& rc,
                  const std::vector<std::string>& linhasRC) {
    const QFileInfo infoRS(rs);
    const QFileInfo infoRC(rc);
    EXPECT_EQ(infoRS.path(), infoRC.path());
    try {
        sistema::GravaPar(utf8(infoRS.path()), utf8(infoRS.fileName()), linhasRS,
                          utf8(infoRC.fileName()), linhasRC);
    } catch (const sistema::ErroPar& e) {
        const QString nome = !e.Oculto().empty()
                                 ? infoRS.path() + "/" + QString::fromStdString(e.Oculto())
                                 : (e.Arquivo() == 1 ? rc : rs);
        return nome.toStdString() + ": " + e.what();
    }
    return {};
}

// A tmpfs of a few pages mounted over a temporary folder, in a mount namespace
// of this process only, so that nothing stays mounted if the test dies.
class Tmpfs {
  public:
    static std::string impedimento() {
        static const std::string motivo = [] {
            if (::geteuid() != 0) {
                return std::string("mounting a small tmpfs needs root");
            }
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return std::string("no private mount namespace: ") + std::strerror(errno);
            }
            return std::string();
        }();
        return motivo;
    }

    explicit Tmpfs(const char* tamanho) {
        const std::string opcoes = std::string("size=") + tamanho + ",mode=0755";
        montado_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                           MS_NOSUID | MS_NODEV, opcoes.c_str()) == 0;
        erro_ = errno;
    }
    ~Tmpfs() {
        if (montado_) {
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
        }
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool montado() const { return montado_; }
    std::string erro() const { return std::strerror(erro_); }
    QString pasta() const { return dir_.path() + "/"; }

    std::size_t livre() const {
        struct statvfs s {};
        ::statvfs(QFile::encodeName(dir_.path()).constData(), &s);
        return static_cast<std::size_t>(s.f_bavail) * s.f_frsize;
    }

    bool somenteLeitura() {
        return ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    QTemporaryDir dir_;
    bool montado_ = false;
    int erro_ = 0;
};

#define EXIGE_TMPFS()                                                     \
    if (const std::string motivo = Tmpfs::impedimento(); !motivo.empty()) \
    GTEST_SKIP() << "skipped: " << motivo

// ---------------------------------------------------------------- tests

TEST(Erros, ReasonInPortugueseWhereTheSystemHasIt) {
    const locale_t pt = newlocale(LC_MESSAGES_MASK, "pt_BR.UTF-8", static_cast<locale_t>(nullptr));
    if (pt == static_cast<locale_t>(nullptr)) {
        GTEST_SKIP() << "the pt_BR.UTF-8 locale is not installed (scripts/setup generates it)";
    }
    freelocale(pt);
    EXPECT_EQ(sistema::erros::Descricao(ENOSPC), "Não há espaço disponível no dispositivo");
    EXPECT_EQ(sistema::erros::Descricao(EROFS), "Sistema de arquivos somente para leitura");
    EXPECT_EQ(sistema::erros::Descricao(EACCES), "Permissão negada");
}

TEST(Salvamento, DiskFullAtAnyByte) {
    EXIGE_TMPFS();
    const std::size_t pagina = 4096;
    const struct {
        const char* what;
        std::size_t (*rs)(std::size_t livre);
        std::size_t (*rc)(std::size_t livre);
        const char* falha;  // the file named, or nothing when both fit
    } cases[] = {
        {"space ends inside RS, mid-record", [](std::size_t l) { return l + 500; },
         [](std::size_t) { return std::size_t{300}; }, "RS"},
        {"RS takes exactly the space left", [](std::size_t l) { return l; },
         [](std::size_t) { return std::size_t{300}; }, "RC"},
        {"space ends inside RC", [](std::size_t) { return std::size_t{4096}; },
         [](std::size_t l) { return l - 4096 + 700; }, "RC"},
        // The marker naming both new files takes a page of its own.
        {"RC takes exactly the space left", [](std::size_t) { return std::size_t{4096}; },
         [](std::size_t l) { return l - 4096; }, "RC"},
        {"RC leaves a page for the marker", [](std::size_t) { return std::size_t{4096}; },
         [](std::size_t l) { return l - std::size_t{2} * 4096; }, nullptr},
    };
    for (const auto& c : cases) {
        for (const bool anterior : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (anterior ? ", earlier pair" : ", no earlier pair"));
            Tmpfs fs("32k");
            ASSERT_TRUE(fs.montado()) << fs.erro();
            const QString rs = fs.pasta() + "RS5.txt";
            const QString rc = fs.pasta() + "RC5.txt";
            if (anterior) {
                grava(rs, "rs antigo\r\n");
                grava(rc, "rc antigo\r\n");
            }
            const QStringList antes = EntradasDe(fs.pasta());
            const std::size_t livre = fs.livre();
            ASSERT_GE(livre, 4 * pagina);
            const auto linhasRS = linhasDe(c.rs(livre), 'S');
            const auto linhasRC = linhasDe(c.rc(livre), 'C');

            const std::string dito = salva(rs, linhasRS, rc, linhasRC);
            if (c.falha == nullptr) {
                EXPECT_EQ(dito, "");
                EXPECT_EQ(LeArquivo(rs), arquivoDe(linhasRS));
                EXPECT_EQ(LeArquivo(rc), arquivoDe(linhasRC));
                EXPECT_EQ(EntradasDe(fs.pasta()), (QStringList{"RC5.txt", "RS5.txt"}));
            } else {
                EXPECT_EQ(dito, mensagem(std::string(c.falha) == "RS" ? rs : rc, ENOSPC));
                EXPECT_EQ(LeArquivo(rs), anterior ? "rs antigo\r\n" : "<missing>");
                EXPECT_EQ(LeArquivo(rc), anterior ? "rc antigo\r\n" : "<missing>");
                EXPECT_EQ(EntradasDe(fs.pasta()), antes);
                EXPECT_EQ(fs.livre(), livre);
            }
        }
    }
}

TEST(Salvamento, ReadOnlyFileSystem) {
    EXIGE_TMPFS();
    Tmpfs fs("32k");
    ASSERT_TRUE(fs.montado()) << fs.erro();
    const QString rs = fs.pasta() + "RS5.txt";
    const QString rc = fs.pasta() + "RC5.txt";
    grava(rs, "rs antigo\r\n");
    grava(rc, "rc antigo\r\n");
    ASSERT_TRUE(fs.somenteLeitura());
    EXPECT_EQ(salva(rs, {"novo"}, rc, {"novo"}), mensagem(rs, EROFS));
    EXPECT_EQ(LeArquivo(rs), "rs antigo\r\n");
    EXPECT_EQ(LeArquivo(rc), "rc antigo\r\n");
    EXPECT_EQ(EntradasDe(fs.pasta()), (QStringList{"RC5.txt", "RS5.txt"}));
}

// An injected failure with the given reason; every seamed call after it
// changes errno before the save reports (support/Desvios.h).
int falha(int erro) {
    desvioFalhou();
    errno = erro;
    return -1;
}

// A seam for fsync that fails for the file whose path holds `parte`.
std::function<int(int)> fsyncFalhaEm(const std::string& parte, int erro = EIO) {
    return [parte, erro](int fd) {
        if (!ehPasta(fd) && caminhoDo(fd).find(parte) != std::string::npos) {
            return falha(erro);
        }
        return fsyncReal(fd);
    };
}

// A seam for rename that fails for the given target.
std::function<int(const char*, const char*)> renameFalhaEm(const std::string& alvo,
                                                           int erro = EIO) {
    return [alvo, erro](const char* de, const char* para) {
        if (terminaCom(para, alvo)) {
            return falha(erro);
        }
        return renameReal(de, para);
    };
}

// Links refused, as on FAT and exFAT: the earlier files are copied instead.
int semLinks(const char*, const char*) {
    errno = EPERM;
    return -1;
}

// One step of a save failing for its own reason: which file the message
// names, and whether the step is only taken where the earlier files are
// copied.
struct Etapa {
    const char* what;
    std::function<int(const char*, const char*)> rename;
    std::function<int(int)> fsync;
    int erro;
    const char* falha;
    bool soComCopia;
};

std::vector<Etapa> etapas(const QString& pasta) {
    const std::string rc = QFile::encodeName(pasta + "RC5.txt").toStdString();
    return {
        {"RS's new file fails to reach the disk", nullptr,
         fsyncFalhaEm(".RS5.txt.quadrel-novo-", EIO), EIO, "RS", false},
        {"RC's new file fails to reach the disk", nullptr,
         fsyncFalhaEm(".RC5.txt.quadrel-novo-", ENOSPC), ENOSPC, "RC", false},
        {"the copy of the earlier RS fails", nullptr,
         fsyncFalhaEm(".RS5.txt.quadrel-antigo-", EDQUOT), EDQUOT, "RS", true},
        {"the copy of the earlier RC fails", nullptr, fsyncFalhaEm(".RC5.txt.quadrel-antigo-", EIO),
         EIO, "RC", true},
        {"the marker fails to reach the disk", nullptr, fsyncFalhaEm(".quadrel-gravando", ENOSPC),
         ENOSPC, "RC", false},
        {"RS's own rename fails", renameFalhaEm("/RS5.txt", EIO), nullptr, EIO, "RS", false},
        {"RC's rename fails after RS's", renameFalhaEm("/RC5.txt", EACCES), nullptr, EACCES, "RC",
         false},
        {"the folder's flush after the renames fails", nullptr,
         [rc](int fd) {
             if (ehPasta(fd) && LeArquivo(QFile::decodeName(rc.c_str())) == "rc novo\r\n") {
                 return falha(EIO);
             }
             return fsyncReal(fd);
         },
         EIO, "RC", false},
    };
}

// Every step failing in turn, with and without an earlier pair: the message
// names the file and the reason of the call that failed, though calls made
// after it (the undo, the cleanup) changed errno; the earlier pair is as it
// was and nothing else is left.
void falhaEmCadaEtapa(const QString& pasta, bool comLinks) {
    const QString rs = pasta + "RS5.txt";
    const QString rc = pasta + "RC5.txt";
    for (const Etapa& e : etapas(pasta)) {
        for (const bool anterior : {true, false}) {
            if (e.soComCopia && (comLinks || !anterior)) {
                continue;
            }
            SCOPED_TRACE(std::string(e.what) + (anterior ? ", earlier pair" : ", no earlier pair"));
            QFile::remove(rs);
            QFile::remove(rc);
            if (anterior) {
                grava(rs, "rs antigo\r\n");
                grava(rc, "rc antigo\r\n");
            }
            const QStringList antes = EntradasDe(pasta);
            std::string dito;
            int depois = 0;
            {
                Desvios desvios;
                desvioRename = e.rename;
                desvioFsync = e.fsync;
                if (!comLinks) {
                    desvioLink = semLinks;
                }
                dito = salva(rs, {"rs novo"}, rc, {"rc novo"});
                depois = chamadasAposFalha();
            }
            EXPECT_EQ(dito, mensagem(std::string(e.falha) == "RS" ? rs : rc, e.erro));
            EXPECT_GT(depois, 0) << "no call between the failure and its report";
            EXPECT_EQ(LeArquivo(rs), anterior ? "rs antigo\r\n" : "<missing>");
            EXPECT_EQ(LeArquivo(rc), anterior ? "rc antigo\r\n" : "<missing>");
            EXPECT_EQ(EntradasDe(pasta), antes);
        }
    }
}

TEST(Salvamento, InjectedFailuresLeaveTheEarlierPair) {
    for (const bool comLinks : {true, false}) {
        SCOPED_TRACE(comLinks ? "with links" : "links refused");
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/";
        // Files of the operator's: the old helper copy's name, and hidden
        // names like ours that are not ours.
        grava(pasta + "RS5.txt.anterior", "do operador");
        grava(pasta + ".RS5.txt.aB3dE9", "do operador");
        grava(pasta + ".RS5.txt.quadrel-novo-abc", "do operador");
        falhaEmCadaEtapa(pasta, comLinks);
        EXPECT_EQ(LeArquivo(pasta + "RS5.txt.anterior"), "do operador");
        EXPECT_EQ(LeArquivo(pasta + ".RS5.txt.aB3dE9"), "do operador");
        EXPECT_EQ(LeArquivo(pasta + ".RS5.txt.quadrel-novo-abc"), "do operador");
    }
}

TEST(Salvamento, FolderRemovedBeforeTheRenames) {
    QTemporaryDir dir;
    const QString pasta = dir.path() + "/saida/";
    ASSERT_TRUE(QDir().mkpath(pasta));
    grava(pasta + "RS5.txt", "rs antigo\r\n");
    std::string dito;
    {
        Desvios desvios;
        desvioRename = [&](const char* de, const char* para) {
            QDir(pasta).removeRecursively();
            desvioRename = nullptr;
            return renameReal(de, para);
        };
        dito = salva(pasta + "RS5.txt", {"a"}, pasta + "RC5.txt", {"b"});
    }
    EXPECT_EQ(dito, mensagem(pasta + "RS5.txt", ENOENT));
    EXPECT_FALSE(QDir(pasta).exists());
    EXPECT_EQ(EntradasDe(dir.path()), QStringList{});
}

TEST(Salvamento, SuccessKeepsTheOperatorsFilesAndLeavesNothingElse) {
    QTemporaryDir dir;
    const QString pasta = dir.path() + "/";
    grava(pasta + "RS5.txt.anterior", "do operador");
    grava(pasta + "RS5.txt", "rs antigo\r\n");
    EXPECT_EQ(salva(pasta + "RS5.txt", {"rs novo"}, pasta + "RC5.txt", {}), "");
    EXPECT_EQ(LeArquivo(pasta + "RS5.txt"), "rs novo\r\n");
    EXPECT_EQ(LeArquivo(pasta + "RC5.txt"), "");
    EXPECT_EQ(LeArquivo(pasta + "RS5.txt.anterior"), "do operador");
    EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC5.txt", "RS5.txt", "RS5.txt.anterior"}));
}

mode_t modoDe(const QString& nome) {
    struct stat s {};
    return ::lstat(QFile::encodeName(nome).constData(), &s) == 0 ? s.st_mode & 07777 : 0;
}

// The replaced file's permissions carry over, as an editor keeps them, but
// only its own (never those behind a symbolic link), never more than read and
// write for everyone, never setuid, setgid or sticky.
TEST(Salvamento, NewFilesTakeTheEarlierFilesMode) {
    const mode_t mascara = ::umask(022);
    ::umask(mascara);
    const mode_t padrao = 0666 & ~mascara;
    const struct {
        const char* what;
        mode_t anterior;  // 0: no earlier file
        bool ligacao;     // the earlier RS is a symbolic link to a file of that mode
        mode_t novo;
    } cases[] = {
        {"no earlier file", 0, false, padrao},
        {"rw for the owner only", 0600, false, 0600},
        {"read for all", 0644, false, 0644},
        {"rw for all", 0666, false, 0666},
        {"execute bits dropped", 0755, false, 0644},
        {"setuid, setgid and sticky dropped", 07755, false, 0644},
        {"through a symbolic link: the link's own, none", 04755, true, padrao},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/";
        const QString rs = pasta + "RS5.txt";
        if (c.anterior != 0) {
            const QString real = c.ligacao ? pasta + "programa" : rs;
            grava(real, "rs antigo\r\n");
            ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), c.anterior), 0);
            if (c.ligacao) {
                ASSERT_TRUE(QFile::link(real, rs));
            }
        }
        EXPECT_EQ(salva(rs, {"rs novo"}, pasta + "RC5.txt", {"rc novo"}), "");
        EXPECT_EQ(modoDe(rs), c.novo);
        EXPECT_EQ(modoDe(pasta + "RC5.txt"), padrao);
        if (c.ligacao) {
            EXPECT_EQ(modoDe(pasta + "programa"), c.anterior);
            EXPECT_EQ(LeArquivo(pasta + "programa"), "rs antigo\r\n");
        }
    }
}

// A save undone on a file system without links (the earlier files were
// copied): the earlier RS is back with its content and its mode, whatever the
// umask.
TEST(Salvamento, UndoWithoutLinksKeepsTheEarlierMode) {
    const mode_t mascara = ::umask(022);
    for (const mode_t modo : {mode_t{0600}, mode_t{0640}, mode_t{0664}, mode_t{0666}}) {
        SCOPED_TRACE(modo);
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/";
        const QString rs = pasta + "RS5.txt";
        const QString rc = pasta + "RC5.txt";
        grava(rs, "rs antigo\r\n");
        grava(rc, "rc antigo\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(rs).constData(), modo), 0);
        {
            Desvios desvios;
            desvioLink = semLinks;
            desvioRename = renameFalhaEm("/RC5.txt");
            EXPECT_EQ(salva(rs, {"rs novo"}, rc, {"rc novo"}), mensagem(rc, EIO));
        }
        EXPECT_EQ(LeArquivo(rs), "rs antigo\r\n");
        EXPECT_EQ(LeArquivo(rc), "rc antigo\r\n");
        EXPECT_EQ(modoDe(rs), modo);
        EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC5.txt", "RS5.txt"}));
    }
    ::umask(mascara);
}

// A hidden name the save picked is already taken by a file that is not ours:
// that file is left alone, never emptied, never renamed over a target.
TEST(Salvamento, HiddenNamesAlreadyTakenAreLeftAlone) {
    const struct {
        const char* what;
        const char* nome;  // part of the name taken
        bool comLinks;
    } cases[] = {
        {"RS's new file", ".RS5.txt.quadrel-novo-", true},
        {"RC's new file", ".RC5.txt.quadrel-novo-", true},
        {"the link to the earlier RS", ".RS5.txt.quadrel-antigo-", true},
        {"the link to the earlier RC", ".RC5.txt.quadrel-antigo-", true},
        {"the copy of the earlier RS", ".RS5.txt.quadrel-antigo-", false},
        {"the copy of the earlier RC", ".RC5.txt.quadrel-antigo-", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/";
        grava(pasta + "RS5.txt", "rs antigo\r\n");
        grava(pasta + "RC5.txt", "rc antigo\r\n");
        // The first name tried is taken just before the save uses it.
        std::string tomado;
        auto toma = [&](const char* caminho) {
            if (tomado.empty() && std::strstr(caminho, c.nome) != nullptr) {
                tomado = caminho;
                const int fd = openReal(caminho, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                EXPECT_EQ(::write(fd, "do operador", 11), 11);
                ::close(fd);
            }
        };
        std::string dito;
        {
            Desvios desvios;
            desvioOpen = [&](const char* caminho, int flags, mode_t modo) {
                if ((flags & O_EXCL) != 0) {
                    toma(caminho);
                }
                return openReal(caminho, flags, modo);
            };
            desvioLink = [&](const char* de, const char* para) {
                if (!c.comLinks) {
                    return semLinks(de, para);
                }
                toma(para);
                return linkReal(de, para);
            };
            dito = salva(pasta + "RS5.txt", {"rs novo"}, pasta + "RC5.txt", {"rc novo"});
        }
        ASSERT_FALSE(tomado.empty());
        const QString nomeTomado = QFile::decodeName(tomado.c_str());
        EXPECT_EQ(dito, "");
        EXPECT_EQ(LeArquivo(pasta + "RS5.txt"), "rs novo\r\n");
        EXPECT_EQ(LeArquivo(pasta + "RC5.txt"), "rc novo\r\n");
        EXPECT_EQ(LeArquivo(nomeTomado), "do operador");
        EXPECT_EQ(EntradasDe(pasta),
                  (QStringList{QFileInfo(nomeTomado).fileName(), "RC5.txt", "RS5.txt"}));
    }
}

// ---------------------------------------------------------------- crashes
// A save forked off and stopped at a step by _exit, as a crash or a power cut
// would stop it: no destructor, no cleanup. Then the next run puts the folder
// in order.

struct Parada {
    const char* what;
    // Installs the seams that end the forked save at its step.
    std::function<void(const QString& pasta)> arma;
    bool novo;           // after the next run the folder holds the new pair
    bool soComAnterior;  // the step exists only where there was an earlier pair
};

std::vector<Parada> paradas() {
    auto naChamada = [](int n) {
        return [n](const QString&) {
            auto conta = std::make_shared<int>(0);
            desvioRename = [conta, n](const char* de, const char* para) {
                if (++*conta == n) {
                    ::_exit(0);
                }
                return renameReal(de, para);
            };
        };
    };
    return {
        {"after the new files, before the marker",
         [](const QString&) {
             desvioOpen = [](const char* caminho, int flags, mode_t modo) {
                 if (std::strstr(caminho, ".quadrel-gravando") != nullptr) {
                     ::_exit(0);
                 }
                 return openReal(caminho, flags, modo);
             };
         },
         false, false},
        {"after the marker, before the renames", naChamada(1), false, false},
        {"after RS's rename", naChamada(2), true, false},
        {"after RC's rename, before the cleanup",
         [](const QString& pasta) {
             const QString rc = pasta + "RC5.txt";
             desvioFsync = [rc](int fd) {
                 if (ehPasta(fd) && LeArquivo(rc) == "rc novo\r\n") {
                     ::_exit(0);
                 }
                 return fsyncReal(fd);
             };
         },
         true, false},
        {"undoing after RC's rename failed, before RS is put back",
         [](const QString&) {
             auto conta = std::make_shared<int>(0);
             desvioRename = [conta](const char* de, const char* para) {
                 ++*conta;
                 if (*conta == 2) {
                     errno = EIO;
                     return -1;
                 }
                 if (*conta == 4) {
                     ::_exit(0);
                 }
                 return renameReal(de, para);
             };
         },
         false, true},
    };
}

TEST(Salvamento, ACrashLeavesAWholePairForTheNextRun) {
    for (const bool comLinks : {true, false}) {
        for (const Parada& p : paradas()) {
            for (const bool anterior : {true, false}) {
                if (p.soComAnterior && !anterior) {
                    continue;
                }
                SCOPED_TRACE(std::string(p.what) +
                             (anterior ? ", earlier pair" : ", no earlier pair") +
                             (comLinks ? ", with links" : ", links refused"));
                QTemporaryDir dir;
                const QString pasta = dir.path() + "/";
                const QString rs = pasta + "RS5.txt";
                const QString rc = pasta + "RC5.txt";
                // Files of the operator's, some with hidden names close to ours.
                grava(pasta + "RS5.txt.anterior", "do operador");
                grava(pasta + ".RS5.txt.aB3dE9", "do operador");
                grava(pasta + ".quadrel-outro", "do operador");
                if (anterior) {
                    grava(rs, "rs antigo\r\n");
                    grava(rc, "rc antigo\r\n");
                }
                const QStringList antes = EntradasDe(pasta);
                const QStringList depois = (QStringList{".RS5.txt.aB3dE9", ".quadrel-outro",
                                                        "RC5.txt", "RS5.txt", "RS5.txt.anterior"});

                std::cout.flush();
                const pid_t filho = ::fork();
                ASSERT_GE(filho, 0);
                if (filho == 0) {
                    if (!comLinks) {
                        desvioLink = semLinks;
                    }
                    p.arma(pasta);
                    salva(rs, {"rs novo"}, rc, {"rc novo"});
                    ::_exit(3);  // the step was never reached
                }
                int estado = 0;
                ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
                ASSERT_TRUE(WIFEXITED(estado));
                ASSERT_EQ(WEXITSTATUS(estado), 0) << "the save did not reach the step";
                EXPECT_NE(EntradasDe(pasta), antes) << "the crash left nothing to put in order";

                ASSERT_NO_THROW(
                    sistema::RecuperaPasta(QFile::encodeName(dir.path()).toStdString()));
                if (p.novo) {
                    EXPECT_EQ(LeArquivo(rs), "rs novo\r\n");
                    EXPECT_EQ(LeArquivo(rc), "rc novo\r\n");
                } else {
                    EXPECT_EQ(LeArquivo(rs), anterior ? "rs antigo\r\n" : "<missing>");
                    EXPECT_EQ(LeArquivo(rc), anterior ? "rc antigo\r\n" : "<missing>");
                }
                EXPECT_EQ(EntradasDe(pasta), p.novo || anterior ? depois : antes);

                // And the next save, window or unattended, works as ever.
                EXPECT_EQ(salva(rs, {"rs seguinte"}, rc, {"rc seguinte"}), "");
                EXPECT_EQ(LeArquivo(rs), "rs seguinte\r\n");
                EXPECT_EQ(LeArquivo(rc), "rc seguinte\r\n");
                EXPECT_EQ(EntradasDe(pasta), depois);
            }
        }
    }
}

// A crash that a second save meets directly: it puts the folder in order
// itself before writing.
TEST(Salvamento, TheNextSaveFinishesAnInterruptedOne) {
    QTemporaryDir dir;
    const QString pasta = dir.path() + "/";
    const QString rs = pasta + "RS5.txt";
    const QString rc = pasta + "RC5.txt";
    grava(rs, "rs antigo\r\n");
    grava(rc, "rc antigo\r\n");
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        auto conta = std::make_shared<int>(0);
        desvioRename = [conta](const char* de, const char* para) {
            if (++*conta == 2) {
                ::_exit(0);
            }
            return renameReal(de, para);
        };
        salva(rs, {"rs novo"}, rc, {"rc novo"});
        ::_exit(3);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
    ASSERT_EQ(WEXITSTATUS(estado), 0);
    EXPECT_EQ(LeArquivo(rs), "rs novo\r\n");
    EXPECT_EQ(LeArquivo(rc), "rc antigo\r\n");
    // The second save fails at its own RS rename: the folder still holds the
    // first one's whole pair, and nothing hidden.
    {
        Desvios desvios;
        desvioRename = renameFalhaEm("/RS5.txt");
        EXPECT_EQ(salva(rs, {"rs seguinte"}, rc, {"rc seguinte"}), mensagem(rs, EIO));
    }
    EXPECT_EQ(LeArquivo(rs), "rs novo\r\n");
    EXPECT_EQ(LeArquivo(rc), "rc novo\r\n");
    EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC5.txt", "RS5.txt"}));
}

// An interrupted first save whose undo had removed everything else: its undo
// note is all that is left. The next run, or the recovery alone, removes it
// and leaves the operator's files as they are.
TEST(Salvamento, AnUndoNoteAloneIsPutInOrder) {
    for (const bool soRecupera : {true, false}) {
        SCOPED_TRACE(soRecupera ? "recovery" : "the next save");
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/";
        grava(pasta + "RS5.txt.anterior", "do operador");
        const std::array<sistema::marca::Item, 2> itens{
            sistema::marca::Item{"RS5.txt",
                                 sistema::marca::Sorteia("RS5.txt", sistema::marca::kNovo), ""},
            sistema::marca::Item{"RC5.txt",
                                 sistema::marca::Sorteia("RC5.txt", sistema::marca::kNovo), ""}};
        grava(pasta + sistema::marca::kDesfaz,
              QByteArray::fromStdString(sistema::marca::Texto(itens)));
        if (soRecupera) {
            ASSERT_NO_THROW(sistema::RecuperaPasta(QFile::encodeName(dir.path()).toStdString()));
            EXPECT_EQ(EntradasDe(pasta), (QStringList{"RS5.txt.anterior"}));
        } else {
            EXPECT_EQ(salva(pasta + "RS5.txt", {"rs novo"}, pasta + "RC5.txt", {"rc novo"}), "");
            EXPECT_EQ(LeArquivo(pasta + "RS5.txt"), "rs novo\r\n");
            EXPECT_EQ(LeArquivo(pasta + "RC5.txt"), "rc novo\r\n");
            EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC5.txt", "RS5.txt", "RS5.txt.anterior"}));
        }
        EXPECT_EQ(LeArquivo(pasta + "RS5.txt.anterior"), "do operador");
    }
}

// Recovery checks its flushes: while the folder cannot be flushed after the
// renames, the reason is reported and the marker stays, so that the next run
// does it all again.
TEST(Salvamento, RecoveryReportsAFlushThatFails) {
    QTemporaryDir dir;
    const QString pasta = dir.path() + "/";
    // What a crash between the renames leaves: RS replaced, RC not yet.
    grava(pasta + "RS5.txt", "rs novo\r\n");
    grava(pasta + ".RS5.txt.quadrel-antigo-aaaaaa", "rs antigo\r\n");
    grava(pasta + "RC5.txt", "rc antigo\r\n");
    grava(pasta + ".RC5.txt.quadrel-antigo-bbbbbb", "rc antigo\r\n");
    grava(pasta + ".RC5.txt.quadrel-novo-cccccc", "rc novo\r\n");
    grava(pasta + ".quadrel-gravando",
          "quadrel 1\nRS5.txt\n.RS5.txt.quadrel-novo-dddddd\n.RS5.txt.quadrel-antigo-aaaaaa\n"
          "RC5.txt\n.RC5.txt.quadrel-novo-cccccc\n.RC5.txt.quadrel-antigo-bbbbbb\nfim\n");
    {
        Desvios desvios;
        desvioFsync = [](int fd) { return ehPasta(fd) ? falha(EIO) : fsyncReal(fd); };
        try {
            sistema::RecuperaPasta(QFile::encodeName(dir.path()).toStdString());
            ADD_FAILURE() << "a flush that failed went unreported";
        } catch (const sistema::ErroPar& e) {
            EXPECT_EQ(e.what(), sistema::erros::Descricao(EIO));
            EXPECT_EQ(e.Arquivo(), 1);
        }
    }
    EXPECT_TRUE(QFile::exists(pasta + ".quadrel-gravando"));
    ASSERT_NO_THROW(sistema::RecuperaPasta(QFile::encodeName(dir.path()).toStdString()));
    EXPECT_EQ(LeArquivo(pasta + "RS5.txt"), "rs novo\r\n");
    EXPECT_EQ(LeArquivo(pasta + "RC5.txt"), "rc novo\r\n");
    EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC5.txt", "RS5.txt"}));
}

// ---------------------------------------------------------------- two runs

// One run holds the folder from its first file to its last rename: a second
// run waits for it, or gives up with a clear message, writing nothing.
TEST(Salvamento, TwoRunsIntoOneFolder) {
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        std::chrono::milliseconds pausa;   // the first run, stopped at its first rename
        std::chrono::milliseconds espera;  // how long the second waits
        bool segundoGrava;
    } cases[] = {
        {"the second waits for the first", 400ms, 5000ms, true},
        {"the first keeps the folder too long", 1500ms, 300ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string pasta = QFile::encodeName(dir.path()).toStdString();
        const QString rs = dir.path() + "/RS5.txt";
        const QString rc = dir.path() + "/RC5.txt";
        grava(rs, "rs antigo\r\n");
        grava(rc, "rc antigo\r\n");
        std::atomic<bool> parado{false};
        std::string erroPrimeiro = "not run";
        {
            Desvios desvios;
            std::thread::id idPrimeiro;
            std::atomic<bool> pronto{false};
            desvioRename = [&](const char* de, const char* para) {
                if (pronto && std::this_thread::get_id() == idPrimeiro && !parado) {
                    parado = true;
                    std::this_thread::sleep_for(c.pausa);
                }
                return renameReal(de, para);
            };
            std::thread primeiro([&] {
                try {
                    sistema::GravaPar(pasta, "RS5.txt", {"rs um"}, "RC5.txt", {"rc um"});
                    erroPrimeiro.clear();
                } catch (const sistema::ErroPar& e) {
                    erroPrimeiro = e.what();
                }
            });
            idPrimeiro = primeiro.get_id();
            pronto = true;
            while (!parado) {
                std::this_thread::sleep_for(1ms);
            }
            std::string erroSegundo;
            bool ocupada = false;
            try {
                sistema::GravaPar(pasta, "RS5.txt", {"rs dois"}, "RC5.txt", {"rc dois"}, c.espera);
            } catch (const sistema::ErroPar& e) {
                erroSegundo = e.what();
                ocupada = e.Ocupada();
                EXPECT_EQ(e.Arquivo(), 0);
            }
            primeiro.join();
            EXPECT_EQ(erroPrimeiro, "");
            if (c.segundoGrava) {
                EXPECT_EQ(erroSegundo, "");
                EXPECT_EQ(LeArquivo(rs), "rs dois\r\n");
                EXPECT_EQ(LeArquivo(rc), "rc dois\r\n");
            } else {
                EXPECT_EQ(erroSegundo, "Outra exportação está gravando nesta pasta");
                EXPECT_TRUE(ocupada);
                EXPECT_EQ(LeArquivo(rs), "rs um\r\n");
                EXPECT_EQ(LeArquivo(rc), "rc um\r\n");
            }
        }
        EXPECT_EQ(EntradasDe(dir.path()), (QStringList{"RC5.txt", "RS5.txt"}));
    }
}

// Which run a thread of a test is, for the seams to tell them apart.
thread_local char corrida = 0;

// Steps one thread waits for another to reach.
class Sinais {
  public:
    void da(const std::string& nome) {
        {
            const std::lock_guard<std::mutex> trava(m_);
            dados_.push_back(nome);
        }
        cv_.notify_all();
    }
    // False when it never came (the test fails on it, never hangs).
    bool espera(const std::string& nome) {
        std::unique_lock<std::mutex> trava(m_);
        return cv_.wait_for(trava, std::chrono::seconds(20), [&] {
            return std::find(dados_.begin(), dados_.end(), nome) != dados_.end();
        });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> dados_;
};

// The lock race: run B opens the lock's file while run A holds it; A ends,
// removing that file, and a third run C makes a new one and is saving. B's
// flock then succeeds on the removed file: that must not count as the lock,
// or B would save beside C (and put C's half-made files "in order"). B waits
// for C instead, here longer than it may.
TEST(Salvamento, ALockFileRemovedUnderAWaitingRunIsNotHeld) {
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const std::string pasta = QFile::encodeName(dir.path()).toStdString();
    const QString rs = dir.path() + "/RS5.txt";
    const QString rc = dir.path() + "/RC5.txt";
    grava(rs, "rs antigo\r\n");
    grava(rc, "rc antigo\r\n");
    Sinais sinais;
    auto roda = [&](char quem, std::chrono::milliseconds espera, std::string& erro, bool& ocupada) {
        corrida = quem;
        const std::string marca(1, quem);
        try {
            sistema::GravaPar(pasta, "RS5.txt", {"rs " + marca}, "RC5.txt", {"rc " + marca},
                              espera);
            erro.clear();
        } catch (const sistema::ErroPar& e) {
            erro = e.what();
            ocupada = e.Ocupada();
        }
    };
    std::string erroA = "not run";
    std::string erroB = "not run";
    std::string erroC = "not run";
    bool ocupadaA = false;
    bool ocupadaB = false;
    bool ocupadaC = false;
    {
        Desvios desvios;
        // A and C stop at their first rename, holding the folder, until let go.
        auto parouA = std::make_shared<bool>(false);
        auto parouC = std::make_shared<bool>(false);
        desvioRename = [&, parouA, parouC](const char* de, const char* para) {
            const std::shared_ptr<bool>& parou = corrida == 'A' ? parouA : parouC;
            if ((corrida == 'A' || corrida == 'C') && !*parou) {
                *parou = true;
                sinais.da(std::string(1, corrida) + " saving");
                EXPECT_TRUE(sinais.espera(std::string("let ") + corrida + " go"));
            }
            return renameReal(de, para);
        };
        // B's first opening of the lock's file is held until C is saving.
        auto abriuB = std::make_shared<bool>(false);
        desvioOpen = [&, abriuB](const char* caminho, int flags, mode_t modo) {
            const int fd = openReal(caminho, flags, modo);
            if (corrida == 'B' && !*abriuB && terminaCom(caminho, "/.quadrel-trava")) {
                *abriuB = true;
                sinais.da("B opened the lock");
                EXPECT_TRUE(sinais.espera("let B go"));
            }
            return fd;
        };
        std::thread a(roda, 'A', 5000ms, std::ref(erroA), std::ref(ocupadaA));
        EXPECT_TRUE(sinais.espera("A saving"));
        std::thread b(roda, 'B', 300ms, std::ref(erroB), std::ref(ocupadaB));
        EXPECT_TRUE(sinais.espera("B opened the lock"));
        sinais.da("let A go");
        a.join();
        std::thread c(roda, 'C', 5000ms, std::ref(erroC), std::ref(ocupadaC));
        EXPECT_TRUE(sinais.espera("C saving"));
        sinais.da("let B go");
        b.join();
        sinais.da("let C go");
        c.join();
    }
    EXPECT_EQ(erroA, "");
    EXPECT_EQ(erroB, "Outra exportação está gravando nesta pasta");
    EXPECT_TRUE(ocupadaB);
    EXPECT_EQ(erroC, "");
    EXPECT_EQ(LeArquivo(rs), "rs C\r\n");
    EXPECT_EQ(LeArquivo(rc), "rc C\r\n");
    EXPECT_EQ(EntradasDe(dir.path()), (QStringList{"RC5.txt", "RS5.txt"}));
}

// Two runs saving over and over into one folder: every save reports success
// and the pair is always one run's whole pair.
TEST(Salvamento, RunsAtOnceNeverMixThePair) {
    QTemporaryDir dir;
    const std::string pasta = QFile::encodeName(dir.path()).toStdString();
    std::atomic<int> falhas{0};
    auto corre = [&](const std::string& quem) {
        for (int i = 0; i < 15; ++i) {
            const std::string marca = quem + std::to_string(i);
            try {
                sistema::GravaPar(pasta, "RS5.txt", {"rs " + marca}, "RC5.txt", {"rc " + marca});
            } catch (const sistema::ErroPar&) {
                ++falhas;
            }
        }
    };
    std::thread a(corre, "a");
    std::thread b(corre, "b");
    a.join();
    b.join();
    EXPECT_EQ(falhas, 0);
    const QByteArray rs = LeArquivo(dir.path() + "/RS5.txt");
    const QByteArray rc = LeArquivo(dir.path() + "/RC5.txt");
    EXPECT_EQ(rs.mid(3), rc.mid(3));
    EXPECT_EQ(EntradasDe(dir.path()), (QStringList{"RC5.txt", "RS5.txt"}));
}

// ---------------------------------------------------------------- FAT and exFAT

// A FAT or exFAT image made by the test, mounted through FUSE in this
// process's own mount namespace. Such file systems refuse links and
// RENAME_NOREPLACE, as pharmacies' USB sticks do.
class Fuse {
  public:
    enum Tipo { kFat, kExfat };

    static std::string impedimento(Tipo tipo) {
        if (std::string motivo = Tmpfs::impedimento(); !motivo.empty()) {
            return motivo;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            return "no /dev/fuse";
        }
        for (const char* programa :
             tipo == kFat ? std::vector<const char*>{"mkfs.vfat", "fusefat"}
                          : std::vector<const char*>{"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            if (comando(std::string("command -v ") + programa) != 0) {
                return std::string(programa) + " is not installed (scripts/setup installs it)";
            }
        }
        return {};
    }

    explicit Fuse(Tipo tipo) {
        const std::string raiz = QFile::encodeName(dir_.path()).toStdString();
        const std::string imagem = raiz + "/imagem";
        ponto_ = raiz + "/ponto";
        ::mkdir(ponto_.c_str(), 0755);
        if (comando("truncate -s 16M " + imagem) != 0) {
            erro_ = "truncate failed";
            return;
        }
        if (tipo == kFat) {
            if (comando("mkfs.vfat " + imagem) != 0 ||
                comando("fusefat -o rw+ " + imagem + " " + ponto_) != 0) {
                erro_ = "mkfs.vfat or fusefat failed";
                return;
            }
        } else {
            if (comando("mkfs.exfat " + imagem) != 0) {
                erro_ = "mkfs.exfat failed";
                return;
            }
            // exfat-fuse wants a block device.
            FILE* p = ::popen(("losetup -f --show " + imagem + " 2>/dev/null").c_str(), "r");
            char buf[256] = {};
            if (p == nullptr || std::fgets(buf, sizeof buf, p) == nullptr) {
                if (p != nullptr) {
                    ::pclose(p);
                }
                erro_ = "no loop device";
                return;
            }
            ::pclose(p);
            loop_ = std::string(buf);
            loop_.erase(loop_.find_last_not_of('\n') + 1);
            if (comando("mount.exfat-fuse " + loop_ + " " + ponto_) != 0) {
                erro_ = "mount.exfat-fuse failed";
                return;
            }
        }
        montado_ = true;
    }
    ~Fuse() {
        if (montado_) {
            comando("fusermount -u " + ponto_);
        }
        if (!loop_.empty()) {
            comando("losetup -d " + loop_);
        }
    }
    Fuse(const Fuse&) = delete;
    Fuse& operator=(const Fuse&) = delete;

    const std::string& erro() const { return erro_; }
    bool montado() const { return montado_; }
    QString pasta() const { return QFile::decodeName(ponto_.c_str()) + "/"; }

  private:
    static int comando(const std::string& c) {
        return std::system((c + " >/dev/null 2>&1").c_str());
    }

    QTemporaryDir dir_;
    std::string ponto_;
    std::string loop_;
    std::string erro_;
    bool montado_ = false;
};

void salvaEmFuse(Fuse::Tipo tipo) {
    Fuse fs(tipo);
    if (!fs.montado()) {
        GTEST_SKIP() << "skipped: " << fs.erro();
    }
    const QString pasta = fs.pasta();
    const QString rs = pasta + "RS5.txt";
    const QString rc = pasta + "RC5.txt";
    // The file system really refuses links.
    grava(pasta + "a", "a");
    ASSERT_NE(::link(QFile::encodeName(pasta + "a").constData(),
                     QFile::encodeName(pasta + "b").constData()),
              0);
    QFile::remove(pasta + "a");

    // Twice in a row: without, then with an earlier pair.
    const auto um = linhasDe(50000, 'S');
    EXPECT_EQ(salva(rs, um, rc, {"rc um"}), "");
    EXPECT_EQ(LeArquivo(rs), arquivoDe(um));
    EXPECT_EQ(LeArquivo(rc), "rc um\r\n");
    EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC5.txt", "RS5.txt"}));
    EXPECT_EQ(salva(rs, {"rs dois"}, rc, {"rc dois"}), "");
    EXPECT_EQ(LeArquivo(rs), "rs dois\r\n");
    EXPECT_EQ(LeArquivo(rc), "rc dois\r\n");
    EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC5.txt", "RS5.txt"}));

    // A failure at each step leaves the earlier pair.
    falhaEmCadaEtapa(pasta, false);
}

TEST(Salvamento, OnAFatStick) {
    if (const std::string motivo = Fuse::impedimento(Fuse::kFat); !motivo.empty()) {
        GTEST_SKIP() << "skipped: " << motivo;
    }
    salvaEmFuse(Fuse::kFat);
}

TEST(Salvamento, OnAnExfatStick) {
    if (const std::string motivo = Fuse::impedimento(Fuse::kExfat); !motivo.empty()) {
        GTEST_SKIP() << "skipped: " << motivo;
    }
    salvaEmFuse(Fuse::kExfat);
}

}  // namespace
