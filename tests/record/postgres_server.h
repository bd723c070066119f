#pragma once
// A PostgreSQL server of the test's own: initdb in a private folder, a Unix
// socket in that folder and no TCP port, run as an unprivileged user (the
// postgres account when the test runs as root, which the server refuses).
#include <string>

namespace tavrix::test {

class PostgresServer {
public:
    // Empty when no PostgreSQL server programs are installed.
    static std::string programFolder();

    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // initdb with the test's superuser "tavrix"; false with why.
    bool create(std::string& why);
    bool start(std::string& why);
    // As a power loss would: no checkpoint, every connection cut.
    bool kill(std::string& why);
    bool reload(std::string& why);
    // pg_hba.conf's lines, in place of the default (trust for all).
    bool writeAccess(const std::string& lines, std::string& why);

    // The address of database, as the station's user.
    std::string address(const std::string& database, const std::string& user) const;
    // Runs sql as the superuser; value: the first field of the first row.
    bool query(const std::string& database, const std::string& sql, std::string& value,
               std::string& why) const;
    const std::string& folder() const { return folder_; }

private:
    bool run(const std::string& command, std::string& why) const;
    std::string folder_;
    std::string programs_;
    bool running_ = false;
};

}  // namespace tavrix::test
