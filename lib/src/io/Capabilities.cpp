/*
 * Maps a model identifier to its insertion, ejection and rejection mode bit sets. Models 3 and 20
 * share one entry, as do 18 and 19, and any other model gets all zeros.
 */
#include "io/Capabilities.h"

namespace qorvan {

Capabilities Capabilities::ofModel(int32_t model) {
    switch (model) {
    case 2:
        return {55, 45, 13};
    case 3:
    case 20:
        return {39, 9, 9};
    case 4:
        return {38, 9, 9};
    case 8:
        return {37, 137, 137};
    case 9:
        return {61, 137, 137};
    case 18:
    case 19:
        return {87, 13, 13};
    default:
        return {};
    }
}

} // namespace qorvan
