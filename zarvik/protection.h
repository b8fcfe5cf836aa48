// Lock and unlock of the flash's lower part, for the families that have one.
#pragma once

void unprotect_lower();
void protect_lower();
