// Lock and unlock of the flash's lower part, for the families that have one.
#pragma once

#include <cstdint>

// 1 when the flash's protection is as asked afterwards (also when it was
// so before, or the family has none); 0, with a line on standard error, when
// the flash did not take the status write.
uint8_t unprotect_lower();
uint8_t protect_lower();
