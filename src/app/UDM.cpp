#include "app/UDM.h"

TDM* DM = nullptr;

TDM::TDM() {
    Conexao.setUser("root");
    Conexao.setPort(3306);
}
