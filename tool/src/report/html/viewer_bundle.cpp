#include "zarncheck/report/html/viewer_bundle.hpp"

// The assembler copies the files in at build time; CMake names them
// (ZARN_VIEWER_DIR) and rebuilds this object when they change.
asm(".section .rodata\n"
    ".global zarn_viewer_bundle_begin, zarn_viewer_bundle_end, zarn_viewer_version_begin, zarn_viewer_version_end\n"
    "zarn_viewer_bundle_begin:\n"
    ".incbin \"" ZARN_VIEWER_DIR "/mutation-test-elements.js\"\n"
    "zarn_viewer_bundle_end:\n"
    "zarn_viewer_version_begin:\n"
    ".incbin \"" ZARN_VIEWER_DIR "/VERSION\"\n"
    "zarn_viewer_version_end:\n"
    ".previous\n");

extern "C" const char zarn_viewer_bundle_begin[], zarn_viewer_bundle_end[];
extern "C" const char zarn_viewer_version_begin[], zarn_viewer_version_end[];

namespace zarn::html {

std::string_view viewer_bundle()
{
    return {zarn_viewer_bundle_begin, std::size_t(zarn_viewer_bundle_end - zarn_viewer_bundle_begin)};
}

std::string_view viewer_version()
{
    std::string_view v(zarn_viewer_version_begin, std::size_t(zarn_viewer_version_end - zarn_viewer_version_begin));
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.remove_suffix(1);
    return v;
}

} // namespace zarn::html
