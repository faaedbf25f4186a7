#pragma once
// Whether a text holds a marker, at about one compare per byte for the
// lengths markers have: blocks of positions are sifted at once by the
// marker's first and last bytes, and only where both agree is the rest
// compared.

#include <string_view>

namespace veltrane {

// True when `text` holds `marker` anywhere; an empty marker is held
// everywhere, as std::string_view::find has it.
bool HoldsMarker(std::string_view text, std::string_view marker);

}  // namespace veltrane
