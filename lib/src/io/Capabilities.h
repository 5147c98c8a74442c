#pragma once

#include <cstdint>

namespace qorvan {

/// The card path modes a printer model offers: bit sets of the insertion,
/// ejection and rejection modes.
struct Capabilities {
    int32_t insertion = 0;
    int32_t ejection = 0;
    int32_t rejection = 0;

    /// The capabilities of a model identifier; all 0 for models without an
    /// entry.
    static Capabilities ofModel(int32_t model);
};

} // namespace qorvan
