// Wiping of secrets that the compiler may not drop as a dead store.
#include "crypto/password_cipher.h"

namespace zbx {

void secureWipe(void* memory, size_t size) {
    if (!memory) return;
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(memory);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : : "r"(memory) : "memory");
#endif
}

}  // namespace zbx
