// The Windows side's own pieces, shared by its files and by its tests.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace sistema::windows {

// UTF-8 and UTF-16 (the "W" functions), both ways.
std::wstring Largo(std::string_view utf8);
std::string Utf8(std::wstring_view largo);

// A path with either separator in Windows' own form (backslashes).
std::wstring Nativo(std::string_view caminho);

// The folder part, with its final separator ("" when there is none), and the name.
std::wstring PastaDe(const std::wstring& caminho);
std::wstring NomeDe(const std::wstring& caminho);

// The calls that writing files and saving the pair make, replaceable so that
// a test can make any one fail as the disk or the network would.
struct Chamadas {
    decltype(&::CreateFileW) criaArquivo = ::CreateFileW;
    decltype(&::WriteFile) grava = ::WriteFile;
    decltype(&::FlushFileBuffers) descarrega = ::FlushFileBuffers;
    decltype(&::CloseHandle) fecha = ::CloseHandle;
    decltype(&::SetFileAttributesW) atributos = ::SetFileAttributesW;
    decltype(&::MoveFileExW) move = ::MoveFileExW;
    decltype(&::CreateHardLinkW) vinculo = ::CreateHardLinkW;
    decltype(&::CopyFileW) copia = ::CopyFileW;
    decltype(&::DeleteFileW) apaga = ::DeleteFileW;
};
Chamadas& ChamadasAtuais();

// The rule OpenSSH for Windows applies to private keys: the owner is the
// running user, SYSTEM or the Administrators group, and no allowed entry of
// the access list grants anything to anyone else. Empty when the file
// passes; else what is wrong, in the words of the message.
std::string ProblemaDeAcesso(PSID dono, PACL acesso, bool acessoPresente, PSID usuario);

// The running user's SID, for the rule above.
std::vector<BYTE> UsuarioAtual();

// "DOMÍNIO\nome" of a SID, or its S-1-… text when it has no name here.
std::string NomeDaConta(PSID sid);

}  // namespace sistema::windows
