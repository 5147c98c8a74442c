/*
 * Runs qorvanctl's five commands on top of the printer library's C interface and turns each result
 * into either aligned text or one JSON object through Output. run picks the command from the
 * parsed line. The commands that name a printer first call _open, which finds and opens it through
 * a PrinterHandle; the handle closes the printer when the command returns. Buffers the library
 * hands out (device lists, JSON text) are copied into std::string or Poco objects and then freed
 * at once. Every command returns the process exit status, and failures go through Output::fail, so
 * JSON mode still prints exactly one object.
 */
#include "Commands.h"

#include "PrinterHandle.h"
#include "ProgressView.h"

#include "qorvan/qorvan.h"
#include "qorvan/qorvan_ext.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Gives the word used in both the table's PORT column and the JSON "port" member; a port type not
// listed here shows as "unknown" instead of failing.
const char* portTypeName(int32_t portType) {
    switch (portType) {
    case QORVAN_PORT_NETWORK:
        return "network";
    case QORVAN_PORT_USB:
        return "usb";
    case QORVAN_PORT_LOCAL:
        return "local";
    default:
        return "unknown";
    }
}

// Always ten characters, for example 1234 gives "0x000004D2", so the 16-byte buffer leaves room
// for the terminator.
std::string hexWord(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// An empty string means the library had no name (a result of zero or less); list then shows "?" or
// "-" in its place.
std::string modelName(int32_t model) {
    char name[128];
    return qorvan_model_name(model, name, sizeof name) > 0 ? name : "";
}

std::string brandName(int32_t brand) {
    char name[128];
    return qorvan_brand_name(brand, name, sizeof name) > 0 ? name : "";
}

// The device record's fixed char fields need not end in a terminator, so strnlen never reads past
// capacity; Output::text then keeps bytes that are not UTF-8 valid for JSON.
std::string field(const char* text, std::size_t capacity) {
    return Output::text(std::string(text, strnlen(text, capacity)));
}

/// Prints rows as columns separated by two blanks.
void printTable(const std::vector<std::vector<std::string>>& rows) {
    // Each column's width is its widest cell over all rows, the header row included; rows may
    // differ in length, so widths grows to fit the longest row.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Only cells before the last are padded, to the column width plus two blanks, so lines
            // never end in blanks; with a width of 4, cell "ab" gets 4 blanks after it.
            if (i + 1 < row.size())
                line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::cout << line << "\n";
    }
}

/// A record's members as "name: value" lines under a heading.
void printRecord(const std::string& heading, const Object::Ptr& record) {
    std::cout << heading << "\n";
    if (!record) {
        std::cout << "  not available\n";
        return;
    }
    // The names come in the record's own order (the parser keeps it).
    const std::vector<std::string> names = record->getNames();
    // The longest member name sets the indent, so every value starts two blanks after it.
    std::size_t width = 0;
    for (const std::string& name : names)
        width = std::max(width, name.size());
    for (const std::string& name : names) {
        const Poco::Dynamic::Var value = record->get(name);
        // A null member comes back as an empty Var and prints as nothing rather than being
        // converted.
        std::cout << "  " << name << std::string(width - name.size() + 2, ' ')
                  << (value.isEmpty() ? "" : value.convert<std::string>()) << "\n";
    }
}

/// One information record, parsed; null when the library gave none.
Object::Ptr readInfo(qorvan_handle_t handle, int32_t kind, bool force) {
    char* json = nullptr;
    // A non-zero result and a null text both mean no record, and there is then nothing to free.
    if (qorvan_get_info_json(handle, kind, force, &json) != 0 || !json)
        return nullptr;
    Object::Ptr record;
    try {
        // The record's members keep the library's order.
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
        // extract throws when the text is an array or a scalar rather than an object; the catch
        // turns that into the null result, the same as no record at all.
        record = parser.parse(json).extract<Object::Ptr>();
    } catch (const std::exception&) {
        record = nullptr; // not a record: shown as not available
    }
    // The text is freed on the success and the failure path alike, once the parser has built its
    // own objects from it.
    qorvan_free_text(json);
    return record;
}

// Only two codes get their own sentence; any other becomes, for example, "failed (code -7)".
// Callers put "the download " or "the command " in front.
std::string failureText(int result) {
    switch (result) {
    case QORVAN_ERROR_RESERVED:
        return "the printer is held by another session";
    case QORVAN_ERROR_NO_SESSION:
        return "the printer could not be reserved (another client holds it)";
    default:
        return "failed (code " + std::to_string(result) + ")";
    }
}

} // namespace

// args.at throws std::out_of_range when a command has fewer arguments than it reads here, so the
// count must be checked before run; any name not matched falls through to command().
int Commands::run() {
    const std::string& name = _line.command();
    const auto& args = _line.arguments();
    if (name == "list")
        return list();
    if (name == "status")
        return status(args.at(0));
    if (name == "info")
        return info(args.at(0));
    if (name == "update")
        return update(args.at(0), args.at(1));
    return command(args.at(0), args.at(1));
}

// Maps each lookup result to an exit status: NotFound to ExitNotFound (3), ListFailed and any
// other failure to ExitFailure (1). The printer text is passed on as the user typed it, for the
// JSON "printer" member.
bool Commands::_open(PrinterHandle& handle, const std::string& printer, int& exitStatus) {
    switch (handle.open(printer, _line.supervised())) {
    case PrinterHandle::Opened:
        return true;
    case PrinterHandle::NotFound:
        exitStatus = _out.fail(ExitNotFound, "printer not found: " + printer, printer);
        return false;
    case PrinterHandle::ListFailed:
        exitStatus = _out.fail(ExitFailure, "cannot list the printers", printer);
        return false;
    default:
        exitStatus = _out.fail(ExitFailure, "cannot open printer: " + printer, printer);
        return false;
    }
}

int Commands::list() {
    qorvan_device_t* devices = nullptr;
    const int count = qorvan_get_devices(&devices, 0);
    // Only a negative count is a failure; zero printers goes on and prints an empty result.
    if (count < 0)
        return _out.fail(ExitFailure, "cannot list the printers");
    const auto& models = _line.models();
    Array::Ptr printers = new Array;
    std::vector<std::vector<std::string>> rows = {
        {"NAME", "MODEL", "BRAND", "PORT", "ADDRESS", "IDENTIFIER"}};
    for (int i = 0; i < count; ++i) {
        const qorvan_device_t& device = devices[i];
        // With no --model every printer is kept; otherwise its model must equal one of the given
        // identifiers.
        if (!models.empty() &&
            std::find(models.begin(), models.end(), device.model) == models.end())
            continue;
        const std::string name = PrinterHandle::nameOf(device);
        const std::string id = field(device.id, sizeof device.id);
        const std::string address = field(device.address, sizeof device.address);
        Object::Ptr printer = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
        printer->set("name", name);
        printer->set("model", device.model);
        printer->set("modelName", modelName(device.model));
        printer->set("brand", device.brand);
        printer->set("brandName", brandName(device.brand));
        printer->set("portType", device.portType);
        printer->set("port", portTypeName(device.portType));
        printer->set("address", address);
        printer->set("id", id);
        printer->set("managed", device.managed);
        printers->add(printer);
        // The model number always shows, so a model without a name reads "? (5)"; an empty brand,
        // address or identifier shows as "-".
        const std::string model = modelName(device.model);
        rows.push_back({name,
                        (model.empty() ? "?" : model) + " (" + std::to_string(device.model) + ")",
                        brandName(device.brand).empty() ? "-" : brandName(device.brand),
                        portTypeName(device.portType), address.empty() ? "-" : address,
                        id.empty() ? "-" : id});
    }
    // Freed only after the loop, since name, id and address were copied out of each record.
    qorvan_free_devices(devices);
    // JSON mode always prints {"printers": [...]}, even when empty; text mode prints "no printers"
    // in place of a table that would hold only the header.
    if (_out.json()) {
        Object::Ptr result = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
        result->set("printers", printers);
        _out.printJson(result);
    } else if (printers->size() == 0) {
        std::cout << "no printers\n";
    } else {
        printTable(rows);
    }
    return ExitSuccess;
}

int Commands::status(const std::string& printer) {
    PrinterHandle handle;
    int exitStatus = ExitFailure;
    if (!_open(handle, printer, exitStatus))
        return exitStatus;
    // Both reads are tried on their own, and the structs start zeroed so that nothing unread is
    // left undefined.
    qorvan_status_t words{};
    const bool haveWords = qorvan_status(handle.get(), &words) == 0;
    qorvan_state_t state{};
    const bool haveState = qorvan_get_state(handle.get(), &state) == 0;
    // The command fails outright only when neither read worked; a printer that gives just its
    // state is still shown.
    if (!haveWords && !haveState)
        return _out.fail(ExitFailure, "cannot read the printer's status: " + handle.name(),
                         handle.name());

    if (_out.json()) {
        Object::Ptr result = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
        result->set("printer", handle.name());
        // "online" means the status words could be read.
        result->set("online", haveWords);
        if (haveWords) {
            result->set("cfg", words.cfg);
            result->set("inf", words.inf);
            result->set("def", words.def);
            result->set("err", words.err);
            Array::Ptr ext = new Array;
            // JSON gets every ext word, while the text form prints exactly the first four.
            for (const uint32_t word : words.ext)
                ext->add(word);
            result->set("ext", ext);
            result->set("sessionId", words.sessionId);
        }
        if (haveState) {
            Object::Ptr named = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
            named->set("major", state.major);
            named->set("majorName", std::string(state.majorName));
            named->set("minor", state.minor);
            named->set("minorName", std::string(state.minorName));
            result->set("state", named);
        }
        _out.printJson(result);
    } else {
        std::vector<std::vector<std::string>> rows = {{"printer", handle.name()}};
        if (haveState)
            rows.push_back({"state", std::string(state.majorName) + " " + state.minorName});
        if (haveWords) {
            rows.push_back({"cfg", hexWord(words.cfg)});
            rows.push_back({"inf", hexWord(words.inf)});
            rows.push_back({"def", hexWord(words.def)});
            rows.push_back({"err", hexWord(words.err)});
            rows.push_back({"ext", hexWord(words.ext[0]) + " " + hexWord(words.ext[1]) + " " +
                                       hexWord(words.ext[2]) + " " + hexWord(words.ext[3])});
            rows.push_back({"session", std::to_string(words.sessionId)});
        }
        printTable(rows);
    }
    // When only the state was read, the output above is still printed, and then the warning and
    // exit status 1 follow.
    if (!haveWords) {
        _out.warn("cannot read the printer's status words: " + handle.name());
        return ExitFailure;
    }
    return ExitSuccess;
}

int Commands::info(const std::string& printer) {
    PrinterHandle handle;
    int exitStatus = ExitFailure;
    if (!_open(handle, printer, exitStatus))
        return exitStatus;
    struct Kind {
        int32_t kind;
        const char* member;
        const char* heading;
    };
    // Pairs each information kind with its JSON member and its text heading; this order sets the
    // order of both outputs.
    const Kind kinds[] = {{QORVAN_INFO_PRINTER, "printerInfos", "Printer"},
                          {QORVAN_INFO_RIBBON, "ribbonInfos", "Ribbon"},
                          {QORVAN_INFO_CLEANING, "cleaningInfos", "Cleaning"}};
    Object::Ptr result = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    result->set("printer", handle.name());
    std::vector<std::string> missing;
    std::vector<Object::Ptr> records;
    for (const Kind& kind : kinds) {
        // Each kind is read on its own, so one missing record does not hide the others; --force is
        // passed on to each read.
        Object::Ptr record = readInfo(handle.get(), kind.kind, _line.force());
        if (!record)
            missing.push_back(kind.member);
        // A missing record becomes a JSON null, so the three members are always present.
        result->set(kind.member, record ? Poco::Dynamic::Var(record) : Poco::Dynamic::Var());
        // records stays parallel to kinds, so records[i] is printed under kinds[i].heading.
        records.push_back(record);
    }
    if (_out.json()) {
        _out.printJson(result);
    } else {
        std::cout << "printer  " << handle.name() << "\n";
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::cout << "\n";
            printRecord(kinds[i].heading, records[i]);
        }
    }
    // A single missing record makes the exit status 1 although the others were printed; the
    // warning names the members, e.g. "not available: ribbonInfos".
    if (missing.empty())
        return ExitSuccess;
    std::string names;
    for (const std::string& name : missing)
        names += (names.empty() ? "" : ", ") + name;
    _out.warn("not available: " + names);
    return ExitFailure;
}

int Commands::update(const std::string& printer, const std::string& file) {
    // Only a regular file that opens is an image: a directory opens as a
    // stream too, and the library would then fail as if the printer had.
    int64_t size = -1;
    // The file is checked before the printer is opened, so a bad path fails without touching the
    // printer; a Poco exception counts as unreadable, and size stays -1 until every check passes.
    try {
        const Poco::File image(file);
        if (image.exists() && image.isFile() && image.canRead() &&
            std::ifstream(file, std::ios::binary))
            size = static_cast<int64_t>(image.getSize());
    } catch (const Poco::Exception&) {
        size = -1;
    }
    if (size < 0)
        return _out.fail(ExitFailure, "cannot read the firmware file: " + file, printer);
    PrinterHandle handle;
    int exitStatus = ExitFailure;
    if (!_open(handle, printer, exitStatus))
        return exitStatus;

    // Progress goes to stderr and takes the bar form only when stderr is a terminal.
    ProgressView view(stderr, ::isatty(STDERR_FILENO) == 1);
    // With --quiet the library gets no callback and no user pointer; finish() then only flushes.
    const bool showProgress = !_line.quiet();
    const int result = qorvan_firmware_update_progress(
        handle.get(), file.c_str(), showProgress ? &ProgressView::callback : nullptr,
        showProgress ? &view : nullptr);
    // The bar's line must be ended before any result or error text is written.
    view.finish();
    if (result != 0) {
        std::string message;
        // -1 means a timeout or an image not taken, a positive result a refusal, and any other
        // negative a failureText code, e.g. -5 gives "the download failed (code -5): NAME".
        if (result == -1)
            message = "the printer did not take the image or did not come back in time";
        else if (result > 0)
            message = "the printer refused the image";
        else
            message = "the download " + failureText(result);
        return _out.fail(ExitFailure, message + ": " + handle.name(), handle.name());
    }
    if (_out.json()) {
        Object::Ptr out = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
        out->set("printer", handle.name());
        out->set("file", Output::text(file));
        // The size reported is the one measured during the file check above.
        out->set("size", size);
        out->set("updated", true);
        _out.printJson(out);
    } else {
        std::cout << handle.name() << ": firmware updated from " << file << "\n";
    }
    return ExitSuccess;
}

int Commands::command(const std::string& printer, const std::string& text) {
    PrinterHandle handle;
    int exitStatus = ExitFailure;
    if (!_open(handle, printer, exitStatus))
        return exitStatus;
    // A 4096-byte reply buffer, zero-filled so that a short reply leaves a terminator after it.
    std::vector<char> reply(4096, 0);
    const int n = qorvan_command(handle.get(), text.data(), static_cast<uint32_t>(text.size()),
                                 reply.data(), static_cast<uint32_t>(reply.size()));
    // 0 means no reply and a negative result is a library error; a positive n is not used to size
    // the answer.
    if (n == 0)
        return _out.fail(ExitFailure, "no reply from " + handle.name(), handle.name());
    if (n < 0)
        return _out.fail(ExitFailure, "the command " + failureText(n) + ": " + handle.name(),
                         handle.name());
    // The answer stops at the first NUL or at the buffer's end, whichever comes first.
    const std::string answer(reply.data(), strnlen(reply.data(), reply.size()));
    if (_out.json()) {
        Object::Ptr out = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
        out->set("printer", handle.name());
        // Command and reply both go through Output::text, so bytes that are not UTF-8 still make
        // valid JSON.
        out->set("command", Output::text(text));
        out->set("reply", Output::text(answer));
        _out.printJson(out);
    } else {
        std::cout << answer << "\n";
    }
    return ExitSuccess;
}
