// The machine code of an ELF32 relocatable object, to tell whether a mutant
// assembled to the same code as the original or as another mutant.
#pragma once

#include <string>

namespace zarn {

// The bytes of every executable section (".text", ".text.startup", ...), each
// followed by its relocations: on i386 an addend lives in the code bytes and
// the symbol in the relocation, so the two together fix what the code does.
// Throws std::runtime_error when the file is not a readable ELF32 object.
std::string read_code_bytes(const std::string &object_path);

// A 128-bit digest of some bytes, as 32 hex digits.
std::string code_digest(const std::string &bytes);

} // namespace zarn
