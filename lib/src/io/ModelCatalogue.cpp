/*
 * Maps model names, model identifiers and brand names to one another through two fixed tables.
 * Name lookups go through compareNames, which treats underscore and blank alike and ignores ASCII
 * case, so the trimmed and lower-cased driver name "qorvan kiro100" matches the row written
 * "Qorvan_Kiro100". A model's brand is its row's brand text, looked up again in the brand table.
 * modelName returns the row name with blanks instead of underscores.
 */
#include "io/ModelCatalogue.h"

#include <array>
#include <cstring>

namespace qorvan {

namespace {

// id is the Model value; brand must be spelled as in kBrands for brandOfModel to find it.
struct ModelRow {
    int32_t id;
    const char* name; // as written, with underscores
    const char* brand;
};

// Names are written with underscores and stored with blanks; since the
// comparison treats both alike, the stored form is what modelName returns.
const std::array<ModelRow, 28> kModels = {{
    {1, "Qorvan_Halden2", "Qorvan"},     {2, "Qorvan_Velmo", "Qorvan"},
    {3, "Qorvan_Orlan", "Qorvan"},       {4, "Qorvan_Tarsin", "Qorvan"},
    {5, "Qorvan_Quenta", "Qorvan"},      {6, "Qorvan_Kiro100", "Qorvan"},
    {7, "Qorvan_Kiro100B", "Qorvan"},    {8, "Qorvan_Kiro200", "Qorvan"},
    {9, "Qorvan_Kiro200B", "Qorvan"},    {10, "Qorvan_Kimo500B", "Qorvan"},
    {11, "Qorvan_Kimo2000B", "Qorvan"},  {12, "Qorvan_Kiro_Essential", "Qorvan"},
    {13, "Qorvan_Kiro_Prime", "Qorvan"}, {14, "Qorvan_Kiro_Max", "Qorvan"},
    {15, "Qorvan_Dorval", "Qorvan"},     {16, "Qorvan_Lamination_Module", "Qorvan"},
    {17, "Qorvan_Sarenta", "Qorvan"},    {18, "Qorvan_Moravi", "Qorvan"},
    {19, "Qorvan_Pentaro", "Qorvan"},    {20, "Qorvan_Orlan_2", "Qorvan"},
    {21, "Narvo100", "Narvo"},           {22, "Narvo200", "Narvo"},
    {23, "Pelmar_Access", "Pelmar"},     {24, "Pelmar_Flex", "Pelmar"},
    {25, "Pelmar_Duplex", "Pelmar"},     {26, "Brelling_Pyra5000", "Brelling"},
    {27, "Kelto_Orlan", "Vantoly"},      {28, "Kelto_Velmo", "Vantoly"},
}};

struct BrandRow {
    int32_t id;
    const char* name;
};

const std::array<BrandRow, 5> kBrands = {{
    {1, "Qorvan"},
    {2, "Narvo"},
    {3, "Pelmar"},
    {4, "Brelling"},
    {5, "Vantoly"},
}};

// Every model row names the same driver manufacturer. It is compared but
// never decides: drivers of other manufacturers are accepted as well.
const char* const kManufacturer = "Qorvan_Card_Printer";

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSeparator(char c) {
    return c == '_' || c == ' ';
}

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks both strings together. A pair of separators is skipped even when the two differ; otherwise
// the lowered bytes decide as unsigned values. Separators are not collapsed: "Kiro__Max" against
// "kiro max" matches '_' with ' ', then differs at '_' against 'm'. Checking for NUL only after
// the bytes are equal means both strings ended together.
int compareNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (isSeparator(*a) && isSeparator(*b))
            continue;
        const int diff =
            static_cast<unsigned char>(lowerAscii(*a)) - static_cast<unsigned char>(lowerAscii(*b));
        if (diff != 0)
            return diff;
        if (*a == '\0')
            return 0;
    }
}

// Trims the C whitespace set at both ends and lowers ASCII letters only; bytes above 127 are kept
// as they are.
std::string lowerTrimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    std::string result = text.substr(begin, end - begin);
    for (char& c : result)
        c = lowerAscii(c);
    return result;
}

std::string stored(const char* written) {
    std::string name(written);
    for (char& c : name) {
        if (c == '_')
            c = ' ';
    }
    return name;
}

} // namespace

int sameModelName(const std::string& a, const std::string& b) {
    // Names are C strings: the comparison stops at the first NUL.
    return compareNames(a.c_str(), b.c_str());
}

// Linear search; the first row with a matching name wins. Example: "  Qorvan Kiro Max\n" becomes
// "qorvan kiro max" and gives 14.
int32_t modelFromName(const std::string& name, const std::string& manufacturer) {
    const std::string wanted = lowerTrimmed(name);
    for (const ModelRow& row : kModels) {
        if (sameModelName(row.name, wanted) != 0)
            continue;
        if (!manufacturer.empty()) {
            // Recognised but not a condition: any manufacturer is accepted.
            (void)sameModelName(kManufacturer, lowerTrimmed(manufacturer));
        }
        return row.id;
    }
    return 0;
}

// Every id from 1 to 28 has a row; any other id gives an empty name.
std::string brandNameOfModel(int32_t model) {
    for (const ModelRow& row : kModels) {
        if (row.id == model)
            return row.brand;
    }
    return std::string();
}

// The brand is neither trimmed nor lowered here, but compareNames ignores case, so "pelmar" gives
// 3 while " Pelmar" gives 0.
int32_t brandFromName(const std::string& brand) {
    for (const BrandRow& row : kBrands) {
        if (sameModelName(row.name, brand) == 0)
            return row.id;
    }
    return 0;
}

// An unknown model gives an empty name, which matches no brand row, so the result is 0.
int32_t brandOfModel(int32_t model) {
    return brandFromName(brandNameOfModel(model));
}

// Example: 12 returns "Qorvan Kiro Essential".
std::string modelName(int32_t model) {
    for (const ModelRow& row : kModels) {
        if (row.id == model)
            return stored(row.name);
    }
    return std::string();
}

} // namespace qorvan
