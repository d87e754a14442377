#include "app/UDM.h"

// The account and the port are the password file's, root on 3306 without it.
TDM::TDM() = default;
