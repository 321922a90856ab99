// The built bundle of the mutation report viewer (mutation-testing-elements,
// third_party/), linked into the tool so that a page made from it needs
// neither the network nor the repository.
#pragma once

#include <string_view>

namespace zarn::html {

std::string_view viewer_bundle();
std::string_view viewer_version(); // e.g. "3.9.0"

} // namespace zarn::html
