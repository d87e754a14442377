// Saving under faults: a full disk at any byte (a small tmpfs), a read-only
// mount, and failures injected into rename and fsync of this test binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sistema/Erros.h"
#include "export/Exportacao.h"

// Readable failures.
void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral(", ")).toStdString() << '}';
}

// ---------------------------------------------------------------- seams
// The saving code calls rename and fsync; these definitions stand in front of
// the C library's, so that a test can make one call fail.

namespace {
std::function<int(const char*, const char*)> desvioRename;
std::function<int(int)> desvioFsync;

int renameReal(const char* de, const char* para) {
    static auto* real =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    return real(de, para);
}

int fsyncReal(int fd) {
    static auto* real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
}  // namespace

extern "C" int rename(const char* de, const char* para) noexcept {
    return desvioRename ? desvioRename(de, para) : renameReal(de, para);
}

extern "C" int fsync(int fd) { return desvioFsync ? desvioFsync(fd) : fsyncReal(fd); }

namespace {

struct Desvios {
    ~Desvios() {
        desvioRename = nullptr;
        desvioFsync = nullptr;
    }
};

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

QByteArray conteudo(const QString& nome) {
    QFile f(nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entradas(const QString& pasta) {
    return QDir(pasta).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                 QDir::Name);
}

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

std::string mensagem(const QString& nome, int erro) {
    return QStringLiteral("Não foi possível gravar o arquivo %1: %2")
        .arg(nome, QString::fromStdString(erros::Descricao(erro)))
        .toStdString();
}

// What a save attempt said: empty when it succeeded.
std::string salva(const QString& rs, const std::vector<std::string>& linhasRS, const QString& rc,
                  const std::vector<std::string>& linhasRC) {
    try {
        exportacao::SalvaArquivos(rs, linhasRS, rc, linhasRC);
    } catch (const exportacao::ErroArquivo& e) {
        return e.what();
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
    EXPECT_EQ(erros::Descricao(ENOSPC), "Não há espaço disponível no dispositivo");
    EXPECT_EQ(erros::Descricao(EROFS), "Sistema de arquivos somente para leitura");
    EXPECT_EQ(erros::Descricao(EACCES), "Permissão negada");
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
        {"RC takes exactly the space left", [](std::size_t) { return std::size_t{4096}; },
         [](std::size_t l) { return l - 4096; }, nullptr},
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
            const QStringList antes = entradas(fs.pasta());
            const std::size_t livre = fs.livre();
            ASSERT_GE(livre, 4 * pagina);
            const auto linhasRS = linhasDe(c.rs(livre), 'S');
            const auto linhasRC = linhasDe(c.rc(livre), 'C');

            const std::string dito = salva(rs, linhasRS, rc, linhasRC);
            if (c.falha == nullptr) {
                EXPECT_EQ(dito, "");
                EXPECT_EQ(conteudo(rs), arquivoDe(linhasRS));
                EXPECT_EQ(conteudo(rc), arquivoDe(linhasRC));
                EXPECT_EQ(entradas(fs.pasta()), (QStringList{"RC5.txt", "RS5.txt"}));
            } else {
                EXPECT_EQ(dito, mensagem(std::string(c.falha) == "RS" ? rs : rc, ENOSPC));
                EXPECT_EQ(conteudo(rs), anterior ? "rs antigo\r\n" : "<missing>");
                EXPECT_EQ(conteudo(rc), anterior ? "rc antigo\r\n" : "<missing>");
                EXPECT_EQ(entradas(fs.pasta()), antes);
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
    EXPECT_EQ(conteudo(rs), "rs antigo\r\n");
    EXPECT_EQ(conteudo(rc), "rc antigo\r\n");
    EXPECT_EQ(entradas(fs.pasta()), (QStringList{"RC5.txt", "RS5.txt"}));
}

TEST(Salvamento, InjectedFailuresLeaveTheEarlierPair) {
    const struct {
        const char* what;
        std::function<int(const char*, const char*)> rename;
        std::function<int(int)> fsync;
        const char* falha;
        int erro;
    } cases[] = {
        {"RC's rename fails after RS's",
         [](const char* de, const char* para) {
             if (terminaCom(para, "/RC5.txt")) {
                 errno = EIO;
                 return -1;
             }
             return renameReal(de, para);
         },
         nullptr, "RC", EIO},
        {"RS's flush to the disk fails", nullptr,
         [](int fd) {
             if (!ehPasta(fd) && caminhoDo(fd).find("RS5.txt") != std::string::npos) {
                 errno = EIO;
                 return -1;
             }
             return fsyncReal(fd);
         },
         "RS", EIO},
        {"the folder's flush after the renames fails", nullptr,
         [](int fd) {
             if (ehPasta(fd)) {
                 errno = EIO;
                 return -1;
             }
             return fsyncReal(fd);
         },
         "RC", EIO},
    };
    for (const auto& c : cases) {
        for (const bool anterior : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (anterior ? ", earlier pair" : ", no earlier pair"));
            QTemporaryDir dir;
            const QString pasta = dir.path() + "/";
            const QString rs = pasta + "RS5.txt";
            const QString rc = pasta + "RC5.txt";
            // A file of the operator's with the name the old helper copy used.
            grava(pasta + "RS5.txt.anterior", "do operador");
            if (anterior) {
                grava(rs, "rs antigo\r\n");
                grava(rc, "rc antigo\r\n");
            }
            const QStringList antes = entradas(pasta);
            std::string dito;
            {
                Desvios desvios;
                desvioRename = c.rename;
                desvioFsync = c.fsync;
                dito = salva(rs, {"rs novo"}, rc, {"rc novo"});
            }
            EXPECT_EQ(dito, mensagem(std::string(c.falha) == "RS" ? rs : rc, c.erro));
            EXPECT_EQ(conteudo(rs), anterior ? "rs antigo\r\n" : "<missing>");
            EXPECT_EQ(conteudo(rc), anterior ? "rc antigo\r\n" : "<missing>");
            EXPECT_EQ(conteudo(pasta + "RS5.txt.anterior"), "do operador");
            EXPECT_EQ(entradas(pasta), antes);
        }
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
    EXPECT_EQ(entradas(dir.path()), QStringList{});
}

TEST(Salvamento, SuccessKeepsTheOperatorsFilesAndLeavesNothingElse) {
    QTemporaryDir dir;
    const QString pasta = dir.path() + "/";
    grava(pasta + "RS5.txt.anterior", "do operador");
    grava(pasta + "RS5.txt", "rs antigo\r\n");
    QFile::setPermissions(pasta + "RS5.txt", QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(salva(pasta + "RS5.txt", {"rs novo"}, pasta + "RC5.txt", {}), "");
    EXPECT_EQ(conteudo(pasta + "RS5.txt"), "rs novo\r\n");
    EXPECT_EQ(conteudo(pasta + "RC5.txt"), "");
    EXPECT_EQ(conteudo(pasta + "RS5.txt.anterior"), "do operador");
    EXPECT_EQ(entradas(pasta), (QStringList{"RC5.txt", "RS5.txt", "RS5.txt.anterior"}));
    // The replaced file's permissions carry over.
    struct stat s {};
    ASSERT_EQ(::stat(QFile::encodeName(pasta + "RS5.txt").constData(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0644u);
}

}  // namespace
