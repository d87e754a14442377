// The system's own scheduler: systemd on POSIX (asked through systemctl),
// the Task Scheduler's COM interface on Windows, with our tasks in a folder
// of their own. What is scheduled (the unit files, the task's XML) is made
// above; this side only hands it to the system and reads it back.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace sistema::agendador {

#ifdef _WIN32

// The tasks' folder in the Task Scheduler.
inline constexpr wchar_t kPasta[] = L"\\Quadrel";

// Registers (or replaces) the task named nome in our folder from its XML;
// as SYSTEM when conta is empty, else as that account, run only while it is
// logged on. Empty when done, else why not (the call that failed and the
// system's reason).
std::string Registra(const std::wstring& nome, const std::wstring& xml, const std::wstring& conta);

// Removes the task; also when it does not exist. Empty when done.
std::string Remove(const std::wstring& nome);

// Removes every task of our folder and the folder. Empty when done.
std::string RemoveTodas();

struct Tarefa {
    bool existe = false;
    std::wstring xml;      // as the scheduler gives it back
    std::wstring proxima;  // the next start, local time "yyyy-MM-ddTHH:mm:ss"; empty for none
    std::wstring ultima;   // the last start, same form; empty before any
    long ultimoResultado = 0;
    std::string erro;  // why it could not be read; empty when it was (or does not exist)
};
Tarefa Le(const std::wstring& nome);

#else

// Whether systemd manages this machine (as sd_booted() asks).
bool SystemdAtivo();

// Runs the program (argumentos[0], a full path) without a shell, waiting at
// most `espera`; its standard output and error, capped, in saida. The exit
// status, or -1 when it could not be run or was stopped at the limit.
int Roda(const std::vector<std::string>& argumentos, std::string& saida,
         std::chrono::seconds espera = std::chrono::seconds(60));

#endif

}  // namespace sistema::agendador
