/*
 * Turns JSON configuration text or files and command-line printer specs into a SimConfig. loadFile
 * reads a file and passes its text to loadText, which fills the control, service and state-file
 * fields and appends one PrinterSettings per entry of "printers". addPrinterText builds a JSON
 * object from a comma list and appends through the same printerFromJson. That function presets
 * settings from the model name and then applies every key through a Printer, so explicit keys
 * override the presets. finish must run after all printers are added: it rejects duplicate names
 * and gives printers without a host unique loopback addresses.
 */
#include "ConfigLoader.h"

#include "Printer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <fstream>
#include <set>
#include <sstream>

namespace printersim {

// Only keys present in object change out; anything out held before stays. On failure out may
// already carry the model presets while error holds the reason.
bool ConfigLoader::printerFromJson(const Poco::JSON::Object& object, PrinterSettings& out,
                                   std::string& error) {
    // Defaults that follow from the model, unless given explicitly.
    if (object.has("model")) {
        // The model text here only picks presets. The "model" key itself is still applied by
        // Printer::apply below. Names not listed leave modelNumber and legacy as they were.
        const std::string model = object.get("model").toString();
        if (model == "Narvo200") {
            out.modelNumber = 22;
        } else if (model == "Halden2" || model == "Qorvan Halden2" || model == "Qorvan_Halden2") {
            out.modelNumber = 1;
            out.legacy = true;
        }
    }
    // Applying through a temporary Printer reuses its per-key checks, and only its settings are
    // copied back. Because the presets were written to out before it was built, an explicit
    // "modelNumber" or "legacy" key in object wins over them.
    Printer printer(out);
    if (!printer.apply(object, error))
        return false;
    out = printer.settings();
    // The name may come from object or from what out already held. An empty name fails even when
    // every key was valid.
    if (out.name.empty()) {
        error = "a printer needs a name";
        return false;
    }
    return true;
}

bool ConfigLoader::loadText(const std::string& text, SimConfig& config, std::string& error) {
    try {
        Poco::JSON::Parser parser;
        // Extracting the root throws when the text is not a JSON object; the catch below turns
        // that into an error.
        Poco::JSON::Object::Ptr root = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
        // An unknown key stops the load at once, but printers appended earlier in this same call
        // stay in config.
        for (const auto& kv : *root) {
            const std::string& k = kv.first;
            if (k == "control") {
                auto c = kv.second.extract<Poco::JSON::Object::Ptr>();
                // optValue keeps the current value for an absent key, so a partial "control"
                // object changes only the fields it gives.
                config.controlHost = c->optValue<std::string>("host", config.controlHost);
                config.controlPort = c->optValue<int>("port", config.controlPort);
            } else if (k == "service") {
                auto s = kv.second.extract<Poco::JSON::Object::Ptr>();
                // The mere presence of "service" turns it on unless "enabled" is false.
                config.service = s->optValue<bool>("enabled", true);
                config.serviceDir = s->optValue<std::string>("dir", config.serviceDir);
            } else if (k == "stateFile") {
                config.stateFile = kv.second.toString();
            } else if (k == "printers") {
                auto arr = kv.second.extract<Poco::JSON::Array::Ptr>();
                for (std::size_t i = 0; i < arr->size(); ++i) {
                    PrinterSettings p;
                    // The error from printerFromJson is passed on unchanged, without saying which
                    // array entry failed.
                    if (!printerFromJson(*arr->getObject(static_cast<unsigned>(i)), p, error))
                        return false;
                    config.printers.push_back(p);
                }
            } else {
                error = "unknown configuration member: " + k;
                return false;
            }
        }
    } catch (const Poco::Exception& e) {
        error = "bad configuration: " + e.displayText();
        return false;
    }
    return true;
}

bool ConfigLoader::loadFile(const std::string& path, SimConfig& config, std::string& error) {
    // Binary mode keeps the bytes exactly as stored before they are parsed.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return loadText(ss.str(), config, error);
}

// Example: "P1,port=9100,serial=0412,tcp=true" gives name "P1", port 9100 as a number, serial
// "0412" as text and tcp as true.
bool ConfigLoader::addPrinterText(const std::string& text, SimConfig& config, std::string& error) {
    // NAME,key=value,key=value: values that read as integers or booleans
    // become numbers or booleans.
    Poco::JSON::Object object;
    // With no comma, pos is npos, the whole text becomes the name and the loop never runs.
    std::size_t pos = text.find(',');
    object.set("name", text.substr(0, pos));
    while (pos != std::string::npos) {
        const std::size_t next = text.find(',', pos + 1);
        // For the last item next is npos, so the length wraps to a huge value and substr takes the
        // rest of the text: in "A,x=1", pos=1 and the item is "x=1".
        const std::string item = text.substr(pos + 1, next - pos - 1);
        pos = next;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "expected key=value in " + item;
            return false;
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        int number = 0;
        // Settings that are texts stay texts even when they look like
        // numbers: "0412" must not become 412.
        static const std::set<std::string> kTextual = {"serial",
                                                       "firmwareVersion",
                                                       "firmwareChecksum",
                                                       "lcdVersion",
                                                       "lcdChecksum",
                                                       "lcdGraphVersion",
                                                       "zone",
                                                       "kitNumber",
                                                       "host",
                                                       "usb",
                                                       "serviceState",
                                                       "scannerVersion",
                                                       "scanParameters",
                                                       "insertionMode",
                                                       "ejectionMode",
                                                       "rejectionMode",
                                                       "coercivity"};
        const bool textual = kTextual.count(key) != 0;
        // Booleans are checked first, so "true" or "false" becomes a boolean even for a textual
        // key.
        if (value == "true" || value == "false")
            object.set(key, value == "true");
        else if (!textual && Poco::NumberParser::tryParse(value, number))
            object.set(key, number);
        else
            object.set(key, value);
    }
    PrinterSettings p;
    // Same path as a JSON printer, so model presets and per-key checks match.
    if (!printerFromJson(object, p, error))
        return false;
    config.printers.push_back(p);
    return true;
}

bool ConfigLoader::finish(SimConfig& config, std::string& error) {
    std::set<std::string> names;
    std::set<std::string> usedHosts;
    for (const PrinterSettings& p : config.printers)
        usedHosts.insert(p.host);
    int next = 2;
    for (std::size_t i = 0; i < config.printers.size(); ++i) {
        PrinterSettings& p = config.printers[i];
        // insert returns false in second when the name is already in the set.
        if (!names.insert(p.name).second) {
            error = "two printers named " + p.name;
            return false;
        }
    }
    // Printers without a host get their own address.
    for (PrinterSettings& p : config.printers) {
        if (!p.host.empty())
            continue;
        std::string host;
        do {
            // Skipped candidates also use up numbers, so generation stops after 127.0.0.254.
            if (next > 254) {
                error = "too many printers";
                return false;
            }
            host = "127.0.0." + std::to_string(next++);
        } while (usedHosts.count(host));
        usedHosts.insert(host);
        p.host = host;
    }
    return true;
}

} // namespace printersim
