#pragma once

#include <cstdint>
#include <string>

namespace qorvan {

/// One printer known to the spooler. Devices are held by shared ownership.
class Device {
public:
    virtual ~Device();

    /// The device kind (1: a spooler printer, WindowsDevice).
    virtual int type() const = 0;

    virtual void setId(const std::string& id);
    virtual void setName(const std::u16string& name);
    virtual void setDriverName(const std::u16string& driverName);
    virtual void setModel(int32_t model);
    virtual void setManaged(bool managed);
    virtual void setPortType(int32_t portType);
    virtual void setAddress(const std::string& address);

    /// Printer identifier: 40 upper-case hexadecimal digits, or empty.
    const std::string& id() const { return _id; }
    /// The spooler's printer (queue) name.
    const std::u16string& name() const { return _name; }
    /// The name narrowed one byte per code unit.
    std::string narrowName() const;
    const std::u16string& driverName() const { return _driverName; }
    int32_t model() const { return _model; }
    /// The brand of the model; 0 when unknown.
    int32_t brand() const;
    /// The printer's "PrinterIsManaged" value; true when absent.
    bool managed() const { return _managed; }
    /// 0 unknown, 1 network, 2 USB, 3 local port.
    int32_t portType() const { return _portType; }
    const std::string& address() const { return _address; }

    enum PortType : int32_t {
        PortUnknown = 0,
        PortNetwork = 1,
        PortUsb = 2,
        PortLocal = 3,
    };

protected:
    Device() = default;

private:
    std::string _id;
    std::u16string _name;
    std::u16string _driverName;
    int32_t _model = 0;
    bool _managed = false;
    int32_t _portType = 0;
    std::string _address;
};

} // namespace qorvan
