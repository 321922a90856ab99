/*
 * Reduces an ELF32 object to the bytes of its executable sections with their relocations, and
 * hashes such bytes into a short digest, so that objects can be compared by machine code alone.
 * Data sections, symbols and debug information do not enter the result. The file is read into
 * memory whole, and reads at offsets go through read_at or slice, which throw instead of running
 * past the end.
 */
#include "zarncheck/mutate/elf.hpp"

#include <elf.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace zarn {

namespace {

template <typename T> T read_at(const std::string &file, std::size_t offset, const std::string &path)
{
    // Testing the offset first keeps the subtraction from wrapping; offset + sizeof(T) could
    // overflow on a corrupt header.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        throw std::runtime_error(fmt::format("{}: truncated ELF file", path));
    T value;
    // Copied rather than cast, because the offset need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

std::string slice(const std::string &file, std::size_t offset, std::size_t size, const std::string &path)
{
    if (offset > file.size() || file.size() - offset < size)
        throw std::runtime_error(fmt::format("{}: section beyond the end of the file", path));
    return file.substr(offset, size);
}

} // namespace

std::string read_code_bytes(const std::string &object_path)
{
    std::ifstream in(object_path, std::ios::binary);
    if (!in)
        throw std::runtime_error(fmt::format("{}: cannot open", object_path));
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto header = read_at<Elf32_Ehdr>(file, 0, object_path);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32)
        throw std::runtime_error(fmt::format("{}: not an ELF32 file", object_path));
    if (header.e_shentsize != sizeof(Elf32_Shdr))
        throw std::runtime_error(fmt::format("{}: unexpected section header size", object_path));

    // With e_shnum 0 the list stays empty and so does the result.
    std::vector<Elf32_Shdr> sections;
    for (unsigned i = 0; i < header.e_shnum; ++i)
        sections.push_back(read_at<Elf32_Shdr>(file, header.e_shoff + std::size_t(i) * sizeof(Elf32_Shdr), object_path));

    std::string code;
    for (unsigned i = 0; i < sections.size(); ++i) {
        const auto &s = sections[i];
        if (s.sh_type != SHT_PROGBITS || !(s.sh_flags & SHF_EXECINSTR))
            continue;
        // The label keeps section boundaries visible: the same bytes divided differently between
        // sections compare unequal.
        code += fmt::format("[section {} size {}]", i, s.sh_size);
        code += slice(file, s.sh_offset, s.sh_size, object_path);
        // sh_info is the index of the section a relocation table applies to. Without these
        // entries, calls to two different external functions could have equal bytes and pass for
        // the same code.
        for (const auto &r : sections) {
            if ((r.sh_type == SHT_REL || r.sh_type == SHT_RELA) && r.sh_info == i)
                code += slice(file, r.sh_offset, r.sh_size, object_path);
        }
    }
    return code;
}

std::string code_digest(const std::string &bytes)
{
    // Two FNV-1a passes with different offset bases: plenty against chance
    // collisions among a few ten thousand mutants.
    std::uint64_t a = 1469598103934665603ull, b = 0x84222325cbf29ce4ull;
    // Unsigned, so that a byte from 0x80 up is not sign-extended before the XOR.
    for (unsigned char c : bytes) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ c) * 0x100000001b3ull;
        // Multiplication carries only towards higher bits; the shift brings high bits back down,
        // so b is more than the first pass with another start.
        b ^= b >> 29;
    }
    return fmt::format("{:016x}{:016x}", a, b);
}

} // namespace zarn
