// The LZH self-extracting program, built with MinGW-w64 by this folder's CMakeLists, taken in whole.
#include "libraries/sfx/sfx_maker.h"

asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden zt_sfx_lzh_stub\n"
    "zt_sfx_lzh_stub:\n"
    ".incbin \"" ZT_SFX_LZH_STUB "\"\n"
    ".hidden zt_sfx_lzh_stub_end\n"
    "zt_sfx_lzh_stub_end:\n"
    ".previous\n");

extern "C" const unsigned char zt_sfx_lzh_stub[], zt_sfx_lzh_stub_end[];

std::span<const unsigned char> zt::sfx::LzhStub() {
  return {zt_sfx_lzh_stub, static_cast<size_t>(zt_sfx_lzh_stub_end - zt_sfx_lzh_stub)};
}
