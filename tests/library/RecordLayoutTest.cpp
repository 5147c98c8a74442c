// The records of the C interface keep the field order and sizes that
// applications built against any version of the header rely on.
#include "qorvan/qorvan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

// name is a char16_t array, so 256 code units take 512 bytes.
static_assert(sizeof(char16_t) == 2, "names are UTF-16 code units");
static_assert(std::is_standard_layout<qorvan_device_t>::value, "plain C record");
static_assert(std::is_standard_layout<qorvan_status_t>::value, "plain C record");

static_assert(sizeof(qorvan_device_t::id) == 128, "id: 128 narrow characters");
static_assert(sizeof(qorvan_device_t::name) == 512, "name: 256 UTF-16 code units");
static_assert(sizeof(qorvan_device_t::address) == 512, "address: 512 narrow characters");
static_assert(sizeof(qorvan_device_t::managed) == 1, "managed: one byte");
static_assert(offsetof(qorvan_device_t, id) == 0, "");
// id ends at 128, name at 128 + 512 = 640 and address at 640 + 512 = 1152, where the int32 fields
// begin.
static_assert(offsetof(qorvan_device_t, name) == 128, "");
static_assert(offsetof(qorvan_device_t, address) == 640, "");
static_assert(offsetof(qorvan_device_t, brand) == 1152, "");
static_assert(offsetof(qorvan_device_t, model) == 1156, "");
static_assert(offsetof(qorvan_device_t, managed) == 1160, "");
// managed takes one byte at 1160; three padding bytes align portType to 1164, and 1164 + 4 gives
// the size of 1168.
static_assert(offsetof(qorvan_device_t, portType) == 1164, "");
static_assert(sizeof(qorvan_device_t) == 1168, "");

static_assert(offsetof(qorvan_status_t, cfg) == 0, "");
static_assert(offsetof(qorvan_status_t, inf) == 4, "");
static_assert(offsetof(qorvan_status_t, def) == 8, "");
static_assert(offsetof(qorvan_status_t, err) == 12, "");
static_assert(offsetof(qorvan_status_t, ext) == 16, "");
static_assert(sizeof(qorvan_status_t::ext) == 16, "four extension words");
// Four 32-bit words fill 0 to 16 and ext fills 16 to 32, so sessionId sits at 32; two padding
// bytes round the size up to 36.
static_assert(offsetof(qorvan_status_t, sessionId) == 32, "");
static_assert(sizeof(qorvan_status_t::sessionId) == 2, "");
static_assert(sizeof(qorvan_status_t) == 36, "");

// The field types are checked as test expectations, so a mismatch fails this test instead of the
// build. The double parentheses keep the comma inside is_same from splitting the macro argument.
TEST(RecordLayout, FieldTypes) {
    EXPECT_TRUE((std::is_same<decltype(qorvan_device_t::brand), int32_t>::value));
    EXPECT_TRUE((std::is_same<decltype(qorvan_device_t::model), int32_t>::value));
    EXPECT_TRUE((std::is_same<decltype(qorvan_device_t::portType), int32_t>::value));
    EXPECT_TRUE((std::is_same<decltype(qorvan_device_t::managed), bool>::value));
    EXPECT_TRUE((std::is_same<decltype(qorvan_status_t::cfg), uint32_t>::value));
    EXPECT_TRUE((std::is_same<decltype(qorvan_status_t::sessionId), uint16_t>::value));
}
