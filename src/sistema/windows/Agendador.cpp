/*
 * Registers, removes and reads tasks in one folder of the Windows Task Scheduler through its COM
 * interface. Each public function stands alone: it starts COM for the thread, connects to the
 * service, finds the folder, does its job and lets the local wrappers release what was taken.
 * Failures come back as text built by falha, and an empty string means success; Le puts that text
 * in the erro of its result. A missing folder or task is not an error, and Registra creates the
 * folder when it needs it.
 */
#include "sistema/Agendador.h"

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

#include <cstdio>
#include <string>

#include "sistema/Erros.h"
#include "sistema/windows/Windows.h"

namespace sistema::agendador {

namespace {

// One COM pointer, released when it goes.
template <typename T>
class Com {
  public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    // For out-parameters: the callee writes the pointer straight into p_. What was there is not
    // released first, so a wrapper is to be filled while still null.
    T** operator&() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

  private:
    T* p_ = nullptr;
};

class Bstr {
  public:
    explicit Bstr(const std::wstring& texto)
        : b_(::SysAllocStringLen(texto.data(), UINT(texto.size()))) {}
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { ::SysFreeString(b_); }
    operator BSTR() const { return b_; }
    BSTR* operator&() { return &b_; }
    std::wstring Texto() const {
        // The length comes from the BSTR's own prefix, so a zero character inside the text does
        // not cut it.
        return b_ == nullptr ? std::wstring() : std::wstring(b_, ::SysStringLen(b_));
    }

  private:
    BSTR b_ = nullptr;
};

// COM for this thread, as long as the call lasts (the window's thread has it already).
class Apartamento {
  public:
    Apartamento() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    Apartamento(const Apartamento&) = delete;
    Apartamento& operator=(const Apartamento&) = delete;
    ~Apartamento() {
        // S_FALSE, when the thread had COM in this mode already, is a success too and needs its
        // matching CoUninitialize. RPC_E_CHANGED_MODE took no reference, so nothing is given back.
        if (SUCCEEDED(hr_)) {
            ::CoUninitialize();
        }
    }

  private:
    HRESULT hr_;
};

// Names the call and its code, with words added when the HRESULT wraps a Win32 error. For
// 0x80070005 the facility is 7 (FACILITY_WIN32) and the code 5, so the text ends in "falhou
// (0x80070005: Permissão negada)".
std::string falha(const char* chamada, HRESULT hr) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "0x%08lX", static_cast<unsigned long>(hr));
    std::string texto = std::string(chamada) + " falhou (" + codigo;
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        texto += ": " + erros::Descricao(HRESULT_CODE(hr));
    }
    return texto + ")";
}

bool naoExiste(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// VT_EMPTY is how an optional argument is left out in these calls.
VARIANT vazio() {
    VARIANT v;
    ::VariantInit(&v);
    return v;
}

std::string conecta(Com<ITaskService>& servico) {
    HRESULT hr = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskService, reinterpret_cast<void**>(&servico));
    if (FAILED(hr)) {
        return falha("CoCreateInstance(TaskScheduler)", hr);
    }
    // Four empty arguments mean this computer and the account the caller runs under.
    hr = servico->Connect(vazio(), vazio(), vazio(), vazio());
    if (FAILED(hr)) {
        return falha("ITaskService::Connect", hr);
    }
    return {};
}

// Our folder; made when cria and it is missing. Without it, pasta stays null.
std::string nossaPasta(ITaskService* servico, Com<ITaskFolder>& pasta, bool cria) {
    HRESULT hr = servico->GetFolder(Bstr(kPasta), &pasta);
    // Only a missing folder with cria set goes on to be created. Missing with cria false gives an
    // empty string and a null pasta, so callers that pass false test the pointer as well as the
    // text.
    if (SUCCEEDED(hr) || !naoExiste(hr) || !cria) {
        return SUCCEEDED(hr) || naoExiste(hr) ? std::string()
                                              : falha("ITaskService::GetFolder", hr);
    }
    Com<ITaskFolder> raiz;
    hr = servico->GetFolder(Bstr(L"\\"), &raiz);
    if (FAILED(hr)) {
        return falha("ITaskService::GetFolder", hr);
    }
    hr = raiz->CreateFolder(Bstr(kPasta), vazio(), &pasta);
    if (FAILED(hr)) {
        return falha("ITaskFolder::CreateFolder", hr);
    }
    return {};
}

// DATE counts days and keeps the time as a fraction, so a value ending in .75 gives T18:00:00.
// Zero stands for no time known and gives an empty string, as does a value that cannot be
// converted.
std::wstring data(DATE d) {
    SYSTEMTIME s{};
    if (d == 0 || !::VariantTimeToSystemTime(d, &s)) {
        return {};
    }
    wchar_t texto[32];
    std::swprintf(texto, 32, L"%04u-%02u-%02uT%02u:%02u:%02u", s.wYear, s.wMonth, s.wDay, s.wHour,
                  s.wMinute, s.wSecond);
    return texto;
}

}  // namespace

std::string Registra(const std::wstring& nome, const std::wstring& xml, const std::wstring& conta) {
    // Declared first so that it is destroyed last: the COM pointers below must be released before
    // CoUninitialize.
    Apartamento com;
    Com<ITaskService> servico;
    if (std::string e = conecta(servico); !e.empty()) {
        return e;
    }
    Com<ITaskFolder> pasta;
    if (std::string e = nossaPasta(servico.get(), pasta, true); !e.empty()) {
        return e;
    }
    VARIANT usuario = vazio();
    usuario.vt = VT_BSTR;
    // The VARIANT only borrows this string: quem owns and frees it, and has to outlive the call,
    // so usuario is not cleared.
    Bstr quem(conta.empty() ? std::wstring(L"SYSTEM") : conta);
    usuario.bstrVal = quem;
    Com<IRegisteredTask> registrada;
    // A task of the same name is updated. Without conta it runs as SYSTEM, a service account that
    // has no password; otherwise it uses the interactive token of conta, so no password is passed
    // either.
    const HRESULT hr = pasta->RegisterTask(
        Bstr(nome), Bstr(xml), TASK_CREATE_OR_UPDATE, usuario, vazio(),
        conta.empty() ? TASK_LOGON_SERVICE_ACCOUNT : TASK_LOGON_INTERACTIVE_TOKEN, vazio(),
        &registrada);
    if (FAILED(hr)) {
        return falha("ITaskFolder::RegisterTask", hr);
    }
    return {};
}

std::string Remove(const std::wstring& nome) {
    Apartamento com;
    Com<ITaskService> servico;
    if (std::string e = conecta(servico); !e.empty()) {
        return e;
    }
    Com<ITaskFolder> pasta;
    if (std::string e = nossaPasta(servico.get(), pasta, false);
        !e.empty() || pasta.get() == nullptr) {
        return e;
    }
    const HRESULT hr = pasta->DeleteTask(Bstr(nome), 0);
    if (FAILED(hr) && !naoExiste(hr)) {
        return falha("ITaskFolder::DeleteTask", hr);
    }
    return {};
}

std::string RemoveTodas() {
    Apartamento com;
    Com<ITaskService> servico;
    if (std::string e = conecta(servico); !e.empty()) {
        return e;
    }
    Com<ITaskFolder> pasta;
    if (std::string e = nossaPasta(servico.get(), pasta, false);
        !e.empty() || pasta.get() == nullptr) {
        return e;
    }
    Com<IRegisteredTaskCollection> tarefas;
    HRESULT hr = pasta->GetTasks(TASK_ENUM_HIDDEN, &tarefas);
    if (FAILED(hr)) {
        return falha("ITaskFolder::GetTasks", hr);
    }
    LONG quantas = 0;
    tarefas->get_Count(&quantas);
    // From the end: the collection is the folder's as it was read.
    for (LONG i = quantas; i >= 1; --i) {
        VARIANT indice = vazio();
        // The collection is indexed from 1 by a VT_I4 value: with three tasks, 3, 2 and 1 are
        // asked for.
        indice.vt = VT_I4;
        indice.lVal = i;
        Com<IRegisteredTask> tarefa;
        if (FAILED(tarefas->get_Item(indice, &tarefa))) {
            continue;
        }
        Bstr nome;
        if (SUCCEEDED(tarefa->get_Name(&nome))) {
            hr = pasta->DeleteTask(nome, 0);
            if (FAILED(hr) && !naoExiste(hr)) {
                return falha("ITaskFolder::DeleteTask", hr);
            }
        }
    }
    Com<ITaskFolder> raiz;
    hr = servico->GetFolder(Bstr(L"\\"), &raiz);
    if (FAILED(hr)) {
        return falha("ITaskService::GetFolder", hr);
    }
    hr = raiz->DeleteFolder(Bstr(kPasta + 1), 0);
    if (FAILED(hr) && !naoExiste(hr)) {
        return falha("ITaskFolder::DeleteFolder", hr);
    }
    return {};
}

Tarefa Le(const std::wstring& nome) {
    Tarefa t;
    Apartamento com;
    Com<ITaskService> servico;
    if (t.erro = conecta(servico); !t.erro.empty()) {
        return t;
    }
    Com<ITaskFolder> pasta;
    if (t.erro = nossaPasta(servico.get(), pasta, false);
        !t.erro.empty() || pasta.get() == nullptr) {
        return t;
    }
    Com<IRegisteredTask> tarefa;
    HRESULT hr = pasta->GetTask(Bstr(nome), &tarefa);
    if (naoExiste(hr)) {
        return t;
    }
    if (FAILED(hr)) {
        t.erro = falha("ITaskFolder::GetTask", hr);
        return t;
    }
    // Set before the XML is read, so a failure from here on still tells that the task is there.
    t.existe = true;
    Bstr xml;
    hr = tarefa->get_Xml(&xml);
    if (FAILED(hr)) {
        t.erro = falha("IRegisteredTask::get_Xml", hr);
        return t;
    }
    t.xml = xml.Texto();
    // What the scheduler has not computed (or cannot tell) stays empty.
    DATE d = 0;
    if (SUCCEEDED(tarefa->get_NextRunTime(&d))) {
        t.proxima = data(d);
    }
    // Cleared so that a success code that writes no time cannot pass the next run off as the last
    // one.
    d = 0;
    if (SUCCEEDED(tarefa->get_LastRunTime(&d))) {
        t.ultima = data(d);
    }
    LONG resultado = 0;
    if (SUCCEEDED(tarefa->get_LastTaskResult(&resultado))) {
        t.ultimoResultado = resultado;
    }
    return t;
}

}  // namespace sistema::agendador
