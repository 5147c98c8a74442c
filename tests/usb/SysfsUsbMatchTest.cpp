// The Linux USB path resolver against the URIs CUPS writes for a queue: the
// make and model of the IEEE 1284 id (the model without a leading make), the
// 1284 serial or the USB descriptor's, each part percent-encoded.
#include "fakes/FakeSysfs.h"
#include "io/linux/SysfsUsbPaths.h"

#include <cups/http.h>
#include <gtest/gtest.h>

using qorvan::linuxos::SysfsUsbPaths;

namespace {

// Builds URIs with the CUPS library itself, so the resolver is checked against real CUPS encoding.
class SysfsMatch : public qorvan::test::FakeSysfs {
protected:
    /// The URI as CUPS assembles it from make, model and serial.
    static std::string cupsUri(const std::string& make, const std::string& model,
                               const std::string& serial) {
        char uri[1024];
        // HTTP_URI_CODING_ALL percent-encodes the make as the host, the model as the path and the
        // serial as a query value. Without a serial, the ?serial= part is left out.
        const http_uri_status_t status =
            serial.empty()
                ? httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "usb", nullptr,
                                   make.c_str(), 0, "/%s", model.c_str())
                : httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "usb", nullptr,
                                   make.c_str(), 0, "/%s?serial=%s", model.c_str(), serial.c_str());
        // Negative statuses are CUPS errors, for example an overflow of the 1024-byte buffer.
        EXPECT_GE(status, HTTP_URI_STATUS_OK) << make << "/" << model;
        return uri;
    }
};

TEST_F(SysfsMatch, UriAsCupsBuildsItFromTheDeviceId) {
    // Printer 0 repeats its make in MDL and has both a 1284 serial (P100) and a USB serial (U100),
    // so the cases expect either serial to find /dev/usb/lp0.
    addPrinter(0, "MFG:Qorvan;CMD:QCL;MDL:Qorvan Narvo100;CLS:PRINTER;SN:P100;", "U100");
    // The cases expect MANUFACTURER and MODEL to win over MFG and MDL here.
    addPrinter(1, "MFG:QRV;MANUFACTURER:Qorvan Card;MDL:QO2;MODEL:Qorvan Card Orlan 2;", "U200");
    // There is no blank between make and model, and no USB serial; the serial is given only under
    // SERN.
    addPrinter(2, "MFG:Qorvan;MDL:QorvanX;SERN:P300;", "");
    addPrinter(3, "MANUFACTURER:Qorvan;MODEL:qorvan   Narvo200;SERIALNUMBER:P400;SN:X;", "U400");
    // The blanks, the percent sign and the slash in model and serial must survive encoding and
    // decoding.
    addPrinter(4, "MFG:Qorvan;MDL:Narvo 100%/2;", "S 5");
    SysfsUsbPaths sysfs(root);
    struct Case {
        const char* what;
        std::string uri;
        const char* path; // "" for no match
    } cases[] = {
        {"make removed from the model", cupsUri("Qorvan", "Narvo100", "P100"), "/dev/usb/lp0"},
        {"the USB serial also identifies", cupsUri("Qorvan", "Narvo100", "U100"), "/dev/usb/lp0"},
        {"no serial in the URI", cupsUri("Qorvan", "Narvo100", ""), "/dev/usb/lp0"},
        {"model with its make, written by hand", cupsUri("Qorvan", "Qorvan Narvo100", "P100"),
         "/dev/usb/lp0"},
        {"another serial", cupsUri("Qorvan", "Narvo100", "P999"), ""},
        {"MANUFACTURER and MODEL before MFG and MDL", cupsUri("Qorvan Card", "Orlan 2", "U200"),
         "/dev/usb/lp1"},
        {"MFG is not the make when MANUFACTURER is there", cupsUri("QRV", "QO2", ""), ""},
        {"a make glued to the model stays", cupsUri("Qorvan", "QorvanX", "P300"), "/dev/usb/lp2"},
        {"no make cut without a blank", cupsUri("Qorvan", "X", ""), ""},
        {"SERIALNUMBER first, blanks after the make", cupsUri("Qorvan", "Narvo200", "P400"),
         "/dev/usb/lp3"},
        {"SN behind SERIALNUMBER is not the serial", cupsUri("Qorvan", "Narvo200", "X"), ""},
        {"encoded blanks, percent and slash", cupsUri("Qorvan", "Narvo 100%/2", "S 5"),
         "/dev/usb/lp4"},
        {"encoded by hand", "usb://Qorvan/Narvo%20100%25%2F2?serial=S%205", "/dev/usb/lp4"},
        {"broken escape", "usb://Qorvan/Narvo%2", ""},
        {"no make", "usb:///Narvo100", ""},
    };
    // The out path is preset so a miss can be seen to leave it untouched; find returns 1 on a
    // match and 0 otherwise.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.uri);
        std::string path = "unchanged";
        EXPECT_EQ(sysfs.find(c.uri, path), *c.path ? 1 : 0);
        EXPECT_EQ(path, *c.path ? c.path : "unchanged");
    }
}

TEST_F(SysfsMatch, PrintersCarryBothSerials) {
    addPrinter(0, "MFG:Qorvan;MDL:Qorvan Narvo100;SN:P100;", "U100");
    const auto printers = SysfsUsbPaths(root).printers();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].manufacturer, "Qorvan");
    EXPECT_EQ(printers[0].model, "Narvo100");
    // deviceModel keeps MDL as written, while model drops the leading make.
    EXPECT_EQ(printers[0].deviceModel, "Qorvan Narvo100");
    EXPECT_EQ(printers[0].serial, "P100");
    EXPECT_EQ(printers[0].usbSerial, "U100");
}

TEST(ModelWithoutMake, OnlyAWholeLeadingMakeIsCut) {
    const struct {
        const char* model;
        const char* make;
        const char* uriModel;
    } cases[] = {
        {"Qorvan Narvo100", "Qorvan", "Narvo100"},
        {"QORVAN  Narvo100", "Qorvan", "Narvo100"},
        {"QorvanNarvo", "Qorvan", "QorvanNarvo"},
        {"Qorvan", "Qorvan", "Qorvan"},
        {"Qorvan ", "Qorvan", ""},
        {"Narvo Qorvan", "Qorvan", "Narvo Qorvan"},
        {"Narvo100", "", "Narvo100"},
    };
    // Make matching ignores case and the extra blanks after the make, but only a whole leading
    // word followed by a blank is cut. QorvanNarvo, a model equal to the make, a make further in
    // and an empty make all leave the model unchanged, while "Qorvan " becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(SysfsUsbPaths::modelWithoutMake(c.model, c.make), c.uriModel) << c.model;
}

} // namespace
