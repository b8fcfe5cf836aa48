// Lock and unlock of the flash's lower part, for the families that have one.
#pragma once

void Unprotect_Lower();
void Protect_Lower();
