#pragma once

/// qorvanctl's texts for people.
class Usage {
public:
    /// The short usage, printed with a bad command line.
    static const char* synopsis();
    /// The manual page of --help.
    static const char* manual();
};
