// What can stand where the program reads one of its files, instead of the
// file: each made at a path, with the kind of refusal it must meet.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

enum class Recusa { Ligacao, NaoComum, Grande };

struct Hostil {
    const char* caso;
    std::function<bool(const QString& caminho)> faz;
    Recusa recusa;
};

// A FIFO (no writer: reading it would wait for ever), a link to /dev/zero
// (reading it never ends), a link to an ordinary file, a folder, and a
// sparse file one byte over maior (nothing of it on the disk).
inline std::vector<Hostil> Hostis(std::int64_t maior) {
    return {
        {"a FIFO",
         [](const QString& c) { return ::mkfifo(QFile::encodeName(c).constData(), 0600) == 0; },
         Recusa::NaoComum},
        {"a link to /dev/zero",
         [](const QString& c) {
             return ::symlink("/dev/zero", QFile::encodeName(c).constData()) == 0;
         },
         Recusa::Ligacao},
        {"a link to an ordinary file",
         [](const QString& c) {
             QFile f(c + ".verdadeiro");
             return f.open(QIODevice::WriteOnly) && f.write("x\r\n") == 3 &&
                    QFile::link(c + ".verdadeiro", c);
         },
         Recusa::Ligacao},
        {"a folder", [](const QString& c) { return QDir().mkdir(c); }, Recusa::NaoComum},
        {"a sparse file over the cap",
         [maior](const QString& c) {
             QFile f(c);
             return f.open(QIODevice::WriteOnly) && f.resize(maior + 1);
         },
         Recusa::Grande},
    };
}
