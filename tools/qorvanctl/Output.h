#pragma once

#include <Poco/JSON/Object.h>

#include <string>

/// Exit statuses of qorvanctl.
enum ExitStatus {
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2,
    ExitNotFound = 3,
};

/// Where qorvanctl's results go: text on stdout and messages on stderr, or
/// with --json exactly one JSON object on stdout (errors included) and
/// nothing else there.
class Output {
public:
    explicit Output(bool json) : _json(json) {}

    bool json() const { return _json; }

    /// Writes one JSON object and a newline on stdout.
    void printJson(const Poco::JSON::Object::Ptr& object) const;

    /// Reports a failure and returns exitStatus: "qorvanctl: message" on
    /// stderr, or {"error": {"code": exitStatus, "message": ...}} (with
    /// "printer" when given) on stdout.
    int fail(int exitStatus, const std::string& message,
             const std::string& printer = std::string()) const;

    /// A message on stderr in text mode ("qorvanctl: " first); nothing with --json.
    void warn(const std::string& message) const;

    /// The bytes as a text a JSON parser accepts: UTF-8 as it is, anything
    /// else read as Latin-1.
    static std::string text(const std::string& bytes);

private:
    bool _json;
};
