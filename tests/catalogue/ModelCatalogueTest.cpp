/*
 * Tests of the model catalogue: lookup of a model id by name, name by id, brand by model, and
 * brand by name. A parameterised suite feeds each name to modelFromName with three different
 * manufacturer strings and expects the same id every time. A round trip over ids 1 to ModelCount
 * checks that each row's own name finds that row.
 */
#include "io/ModelCatalogue.h"

#include <gtest/gtest.h>

namespace {

// One input name and the model id it must give, with 0 where no row matches.
struct NameCase {
    const char* name;
    int32_t model;
};

class ModelFromName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ModelFromName, RecognisesWholeNamesOnly) {
    const NameCase& c = GetParam();
    EXPECT_EQ(qorvan::modelFromName(c.name, ""), c.model) << '"' << c.name << '"';
    // The manufacturer never changes the answer.
    EXPECT_EQ(qorvan::modelFromName(c.name, "Qorvan Card Printer"), c.model);
    EXPECT_EQ(qorvan::modelFromName(c.name, "  some OTHER maker\t"), c.model);
}

// "Qorvan Orlan2" and "Qorvan  Orlan" give 0, so a separator must be present and runs of
// whitespace are not merged. Leading and trailing whitespace, including \r\n\v\f, is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ModelFromName,
    ::testing::Values(NameCase{"QORVAN_ORLAN", 3}, NameCase{"qorvan orlan", 3},
                      NameCase{"Qorvan Orlan\t", 3}, NameCase{" \r\n\v\fQorvan_Orlan ", 3},
                      NameCase{"Qorvan Orlan 2", 20}, NameCase{"Qorvan_Orlan_2", 20},
                      NameCase{"Qorvan_Orlan 2", 20}, NameCase{"Qorvan Orlan2", 0},
                      NameCase{"Qorvan  Orlan", 0}, NameCase{"Narvo100", 21},
                      NameCase{"narvo200", 22}, NameCase{"Narvo 100", 0}, NameCase{"", 0},
                      NameCase{"   ", 0}, NameCase{"Narvo10", 0}, NameCase{"Narvo1000", 0},
                      NameCase{"Qorvan_Halden2", 1}, NameCase{"Kelto_Velmo", 28},
                      NameCase{"Qorvan Kiro Max", 14}, NameCase{"Qorvan_Kiro", 0},
                      NameCase{"Brelling_Pyra5000", 26}, NameCase{"Narvo\xE9", 0}));

TEST(ModelCatalogue, EveryRowIsFoundByItsOwnName) {
    for (int32_t id = 1; id <= qorvan::ModelCount; ++id) {
        const std::string name = qorvan::modelName(id);
        ASSERT_FALSE(name.empty()) << id;
        EXPECT_EQ(qorvan::modelFromName(name), id) << name;
    }
    // Ids 0 and 29 lie outside the rows and give an empty name.
    EXPECT_EQ(qorvan::modelName(0), "");
    EXPECT_EQ(qorvan::modelName(29), "");
    EXPECT_EQ(qorvan::modelName(20), "Qorvan Orlan 2");
}

TEST(ModelCatalogue, BrandComesFromTheBrandTableNotTheName) {
    // Models 27 and 28 share brand 5 although model 28's name starts with "Kelto". Ids 0, 29 and
    // -1 give an empty brand name and brand 0.
    struct {
        int32_t model;
        const char* brandName;
        int32_t brand;
    } const cases[] = {
        {1, "Qorvan", 1},    {21, "Narvo", 2},   {22, "Narvo", 2},   {23, "Pelmar", 3},
        {26, "Brelling", 4}, {27, "Vantoly", 5}, {28, "Vantoly", 5}, {0, "", 0},
        {29, "", 0},         {-1, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qorvan::brandNameOfModel(c.model), c.brandName) << c.model;
        EXPECT_EQ(qorvan::brandOfModel(c.model), c.brand) << c.model;
    }
}

// Brand names match without regard to case, but surrounding spaces are kept, so " Narvo" finds
// nothing.
TEST(ModelCatalogue, BrandNamesAreNeitherLoweredNorTrimmedBeforeComparison) {
    EXPECT_EQ(qorvan::brandFromName("narvo"), 2);
    EXPECT_EQ(qorvan::brandFromName("VANTOLY"), 5);
    EXPECT_EQ(qorvan::brandFromName(" Narvo"), 0);
    EXPECT_EQ(qorvan::brandFromName("Narvo "), 0);
    EXPECT_EQ(qorvan::brandFromName(""), 0);
}

// A result of 0 means equal. Underscore and space match each other, a hyphen does not, and
// differing lengths never match.
TEST(ModelCatalogue, SameModelNameTreatsSeparatorsAlikeAndLengthsMatter) {
    EXPECT_EQ(qorvan::sameModelName("a_b", "A B"), 0);
    EXPECT_EQ(qorvan::sameModelName("a b", "a_b"), 0);
    EXPECT_NE(qorvan::sameModelName("ab", "ab "), 0);
    EXPECT_NE(qorvan::sameModelName("ab ", "ab"), 0);
    EXPECT_NE(qorvan::sameModelName("a-b", "a_b"), 0);
    EXPECT_EQ(qorvan::sameModelName("", ""), 0);
}

} // namespace
