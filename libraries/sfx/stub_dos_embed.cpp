// The DOS self-extracting program, assembled with nasm by this folder's CMakeLists, taken in whole.
#include "libraries/sfx/sfx_maker.h"

asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden zt_sfx_dos_stub\n"
    "zt_sfx_dos_stub:\n"
    ".incbin \"" ZT_SFX_DOS_STUB "\"\n"
    ".hidden zt_sfx_dos_stub_end\n"
    "zt_sfx_dos_stub_end:\n"
    ".previous\n");

extern "C" const unsigned char zt_sfx_dos_stub[], zt_sfx_dos_stub_end[];

std::span<const unsigned char> zt::sfx::DosStub() {
  return {zt_sfx_dos_stub, static_cast<size_t>(zt_sfx_dos_stub_end - zt_sfx_dos_stub)};
}
