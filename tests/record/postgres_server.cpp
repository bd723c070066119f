#include "postgres_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tavrix::test {
namespace {

// The account the server runs as when the test is root.
bool serverAccount(uid_t& uid, gid_t& gid) {
    const passwd* account = getpwnam("postgres");
    if (!account) return false;
    uid = account->pw_uid;
    gid = account->pw_gid;
    return true;
}

}  // namespace

std::string PostgresServer::programFolder() {
    std::error_code ignored;
    std::string found;
    for (const auto& version :
         std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::filesystem::path programs = version.path() / "bin";
        if (std::filesystem::exists(programs / "initdb") &&
            std::filesystem::exists(programs / "pg_ctl"))
            found = programs.string();
    }
    return found;
}

PostgresServer::PostgresServer() : programs_(programFolder()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-line-XXXXXX").string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
}

PostgresServer::~PostgresServer() {
    std::string ignoredWhy;
    if (running_) kill(ignoredWhy);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool PostgresServer::run(const std::string& command, std::string& why) const {
    // The server refuses root: the postgres account runs it then.
    const std::string asServer = geteuid() == 0 ? "runuser -u postgres -- " : "";
    const std::string line = asServer + command + " >>" + folder_ + "/commands.log 2>&1";
    if (std::system(line.c_str()) == 0) return true;
    std::ifstream log(folder_ + "/commands.log");
    why = command + " failed: " + std::string(std::istreambuf_iterator<char>(log), {});
    return false;
}

bool PostgresServer::create(std::string& why) {
    if (folder_.empty() || programs_.empty()) {
        why = "no folder, or no PostgreSQL programs";
        return false;
    }
    if (geteuid() == 0) {
        uid_t uid = 0;
        gid_t gid = 0;
        if (!serverAccount(uid, gid) || chown(folder_.c_str(), uid, gid) != 0) {
            why = "no postgres account to run the server as";
            return false;
        }
        // Its log, written by the commands run as the server's account.
        std::ofstream(folder_ + "/commands.log").close();
        if (chown((folder_ + "/commands.log").c_str(), uid, gid) != 0) {
            why = "cannot hand the log to the postgres account";
            return false;
        }
    }
    const std::string data = folder_ + "/data";
    if (!run(programs_ + "/initdb -A trust -U tavrix -E UTF8 --no-sync -D " + data, why))
        return false;
    std::ofstream settings(data + "/postgresql.conf", std::ios::app);
    settings << "listen_addresses = ''\nunix_socket_directories = '" << folder_
             << "'\nfsync = off\nlog_min_messages = warning\n";
    return static_cast<bool>(settings);
}

bool PostgresServer::start(std::string& why) {
    running_ = run(
        programs_ + "/pg_ctl -D " + folder_ + "/data -l " + folder_ + "/server.log -w -t 120 start",
        why);
    return running_;
}

bool PostgresServer::kill(std::string& why) {
    running_ = false;
    return run(programs_ + "/pg_ctl -D " + folder_ + "/data -m immediate -w stop", why);
}

bool PostgresServer::reload(std::string& why) {
    return run(programs_ + "/pg_ctl -D " + folder_ + "/data reload", why);
}

bool PostgresServer::writeAccess(const std::string& lines, std::string& why) {
    // Written in place, so that the file keeps its owner.
    std::ofstream access(folder_ + "/data/pg_hba.conf", std::ios::trunc);
    access << lines;
    if (access) return true;
    why = "cannot write pg_hba.conf";
    return false;
}

std::string PostgresServer::address(const std::string& database, const std::string& user) const {
    return "host=" + folder_ + " port=5432 dbname=" + database + " user=" + user;
}

bool PostgresServer::query(const std::string& database, const std::string& sql, std::string& value,
                           std::string& why) const {
    value.clear();
    PGconn* connection = PQconnectdb((address(database, "tavrix") + " connect_timeout=30").c_str());
    bool done = PQstatus(connection) == CONNECTION_OK;
    if (done) {
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        done = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        if (done && status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = PQgetvalue(result, 0, 0);
        if (!done) why = PQresultErrorMessage(result);
        PQclear(result);
    } else {
        why = PQerrorMessage(connection);
    }
    PQfinish(connection);
    return done;
}

}  // namespace tavrix::test
