#include "app/UDM.h"

// Nothing to set: host and database come from the settings when a front end
// configures Conexao, the account, port and TLS rule from the password file.
TDM::TDM() = default;
