// The operator's texts of a run and of the login, the same in the window and
// in the unattended export.
#pragma once

#include <QString>

namespace exportacao::textos {

inline const QString kCaminhoInvalido = QStringLiteral("Caminho inválido");
inline const QString kPeriodoInvalido =
    QStringLiteral("A data inicial não pode ser maior que a data final.");
inline const QString kDefinaFilial = QStringLiteral("Defina uma filial.");
inline const QString kSemDados = QStringLiteral("Não existem dados para essa seleção");
inline const QString kSucesso = QStringLiteral("Arquivos gerados com sucesso!!!");
inline const QString kProcessando = QStringLiteral("Processando dados. Aguarde...");
inline const QString kLoginInvalido = QStringLiteral("Usuário ou senha inválido.");
inline const QString kDefinaUsuario = QStringLiteral("Defina um usuário");

// Status lines of the two line-building phases; the code is padded to six
// digits. The blanks stand where they always stood.
QString GerandoRS(const QString& codigo);
QString GerandoRC(const QString& codigo);

// A text fit to be quoted in one line of a message: control characters
// written as escapes (\n, \t, \x1b...), at most maximo characters, the rest
// replaced by "...".
QString Visivel(const QString& texto, qsizetype maximo = 100);

}  // namespace exportacao::textos
