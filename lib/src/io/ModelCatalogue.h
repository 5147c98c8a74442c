#pragma once

#include <cstdint>
#include <string>

namespace qorvan {

/// Model identifiers of the catalogue (0 = not recognised).
enum Model : int32_t {
    ModelUnknown = 0,
    ModelQorvanHalden2 = 1,
    ModelQorvanOrlan = 3,
    ModelQorvanSarenta = 17,
    ModelQorvanOrlan2 = 20,
    ModelNarvo100 = 21,
    ModelNarvo200 = 22,
    ModelKeltoVelmo = 28,
    ModelCount = 28,
};

/// Brand identifiers (0 = not recognised).
enum Brand : int32_t {
    BrandUnknown = 0,
    BrandQorvan = 1,
    BrandNarvo = 2,
    BrandPelmar = 3,
    BrandBrelling = 4,
    BrandVantoly = 5,
};

/// Compares two model or brand names: underscore and blank are alike, ASCII
/// letters are compared without case. Zero when equal, non-zero otherwise.
int sameModelName(const std::string& a, const std::string& b);

/// The model identifier of a driver or printer model name (lower-cased and
/// trimmed first), 0 when not recognised. The manufacturer does not change
/// the result.
int32_t modelFromName(const std::string& name, const std::string& manufacturer = std::string());

/// The brand name of a model; empty for an unknown identifier.
std::string brandNameOfModel(int32_t model);

/// The identifier of a brand name (neither lower-cased nor trimmed), 0 when
/// not recognised.
int32_t brandFromName(const std::string& brand);

/// The brand identifier of a model: brandFromName(brandNameOfModel(model)).
int32_t brandOfModel(int32_t model);

/// The catalogue name of a model with blanks for underscores; empty when unknown.
std::string modelName(int32_t model);

} // namespace qorvan
