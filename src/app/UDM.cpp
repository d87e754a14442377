#include "app/UDM.h"

TDM* DM = nullptr;

// The account and the port are the password file's, root on 3306 without it.
TDM::TDM() = default;
