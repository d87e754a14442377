// Shared by the settings reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <string>

#include "app/ArquivoIni.h"

namespace arquivoini {

// A settings file that cannot be read gives empty values and says why.
inline void Confere(const QString& caminho, const std::string& problema) {
    SCOPED_TRACE(caminho.toStdString());
    const app::ArquivoIni ini(caminho);
    EXPECT_EQ(ini.Problema(), problema);
    EXPECT_EQ(ini.Le("ip", "local"), problema.empty() ? "x" : "");
}

inline void Escreve(const QString& caminho, const std::string& conteudo) {
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo.data(), static_cast<qint64>(conteudo.size()));
}

}  // namespace arquivoini
