// Filling the device records of the C interface.
#include "c/DeviceRecords.h"
#include "io/WindowsDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A WindowsDevice on a TCPMON.DLL port with model 22 that is not managed, so the record's fixed
// fields are known in advance.
std::shared_ptr<qorvan::WindowsDevice> deviceWith(const std::string& id, const std::u16string& name,
                                                  const std::u16string& port) {
    qorvan::sys::PrinterRecord printer{name, port, u"Narvo200"};
    qorvan::sys::PortRecord portRecord{port, std::u16string(u"TCPMON.DLL")};
    return std::make_shared<qorvan::WindowsDevice>(printer, portRecord, id, 22, false);
}

/// True when every byte of the range is zero.
bool zeros(const void* from, std::size_t count) {
    // A byte view of any range, such as the tail of a text field after its cut.
    const auto* bytes = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(DeviceRecords, TextsAreCutTerminatedAndZeroFilled) {
    struct Case {
        std::size_t idLength;
        std::size_t nameLength;
        std::size_t addressLength;
    } cases[] = {{40, 5, 9}, {127, 255, 511}, {128, 256, 512}, {300, 1000, 2000}, {0, 1, 0}};
    for (const Case& c : cases) {
        const std::string id(c.idLength, 'F');
        // A non-ASCII character checks that names are kept as 16-bit units.
        const std::u16string name(c.nameLength, u'\u0142');
        const std::u16string port(c.addressLength, u'P');
        qorvan_device_t record;
        // Filling with 0xAA makes any byte that the fill leaves unwritten show up.
        std::memset(&record, 0xAA, sizeof record);
        qorvan::fillDeviceRecord(record, *deviceWith(id, name, port));

        const std::size_t idCut = std::min<std::size_t>(c.idLength, 127);
        const std::size_t nameCut = std::min<std::size_t>(c.nameLength, 255);
        const std::size_t addressCut = std::min<std::size_t>(c.addressLength, 511);
        EXPECT_EQ(id.substr(0, idCut), std::string(record.id));
        EXPECT_TRUE(zeros(record.id + idCut, sizeof record.id - idCut));
        EXPECT_EQ(name.substr(0, nameCut), std::u16string(record.name));
        // sizeof counts bytes and each char16_t takes 2, so the cut is doubled.
        EXPECT_TRUE(zeros(record.name + nameCut, sizeof record.name - 2 * nameCut));
        EXPECT_EQ(std::string(addressCut, 'P'), std::string(record.address));
        EXPECT_TRUE(zeros(record.address + addressCut, sizeof record.address - addressCut));
        EXPECT_EQ(22, record.model);
        EXPECT_NE(0, record.brand);
        EXPECT_FALSE(record.managed);
        EXPECT_EQ(1, record.portType);
        // The padding behind managed holds no stale bytes either.
        EXPECT_TRUE(zeros(&record.managed + 1, offsetof(qorvan_device_t, portType) -
                                                   offsetof(qorvan_device_t, managed) - 1));
    }
}

TEST(DeviceRecords, ArrayOfNoDeviceIsNull) {
    // An empty device list gives a null array rather than an empty one.
    EXPECT_EQ(nullptr, qorvan::makeDeviceArray({}));
}
