#pragma once
// A print service for the fuzz targets: a real local socket whose server
// answers every request with the response set last, then closes the
// connection, as the service does.

#include <string>

namespace qorvan {
namespace fuzz {

class FuzzService {
public:
    /// The process's service, started on first use in a private directory
    /// (removed at exit); that directory also becomes QORVAN_PIPE_DIR.
    static FuzzService& instance();

    /// The path of the service's socket.
    const std::string& socketPath() const { return _socketPath; }

    /// The bytes that answer every following request.
    void setResponse(const std::string& response);

private:
    FuzzService();
    void serve(int listener);
    std::string response();

    std::string _directory;
    std::string _socketPath;
};

} // namespace fuzz
} // namespace qorvan
