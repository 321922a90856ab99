/*
 * Reads whole files as raw bytes and refuses text that opens with a UTF-8 byte-order mark; reading
 * does not include that check.
 */
#include "zarncheck/base/files.hpp"

#include "zarncheck/base/errors.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zarn {

void refuse_byte_order_mark(const std::string &text, const std::string &path)
{
    // A text shorter than three bytes, even an empty one, compares unequal and passes.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        throw InputError(path + ": it starts with a byte-order mark (U+FEFF, the bytes EF BB BF), which an "
                                "editor wrote: save it without one");
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    // An empty file sets failbit on this stream, not on the input, so it yields an empty string.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("cannot read " + path + ": read error");
    return text.str();
}

} // namespace zarn
