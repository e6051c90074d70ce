#pragma once
// The bridge's web page, compiled in: the wall of cameras with their pictures, status words and
// buttons. It needs nothing from elsewhere and takes every address relative to its own, so it
// also works under a reverse proxy's sub-path.
#include <string_view>

namespace ovix {

std::string_view WebPage();

}  // namespace ovix
