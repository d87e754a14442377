// Reading back what a test wrote or the program saved.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// The file's bytes, or "<missing>" when there is none to read.
inline QByteArray LeArquivo(const QString& nome) {
    QFile f(nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The files of a folder, hidden ones too, by name.
inline QStringList ArquivosDe(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Everything in a folder, files and folders, hidden ones too, by name.
inline QStringList EntradasDe(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                 QDir::Name);
}
