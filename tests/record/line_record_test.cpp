// The line's shared record against a real PostgreSQL server that the test
// starts itself: down at the sender's start, killed mid-run, refusing the
// login; each time every row arrives once. And a server that never answers
// never slows the local record.
#include "app/record/line_record.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "postgres_server.h"
#include "record_folder.h"

namespace tavrix::test {
namespace {

using Clock = std::chrono::steady_clock;

// Far beyond what any of these waits takes on a loaded machine; a wait
// that reaches it is a fault, not slowness.
constexpr auto patience = std::chrono::seconds(120);

template <typename Condition>
bool waitFor(Condition condition) {
    const Clock::time_point end = Clock::now() + patience;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Writes count finished rows as a unit does: begun, then finished.
std::vector<std::string> writeRows(const std::string& path, int count, LineSender* sender) {
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    std::vector<std::string> ids;
    if (!openRecord(path, database, why)) {
        ADD_FAILURE() << why;
        return ids;
    }
    for (int i = 0; i < count; ++i) {
        const UpdateRecord record = sampleRecord("1-" + std::to_string(i % 8 + 1));
        EXPECT_TRUE(beginRecord(database, record, why)) << why;
        EXPECT_TRUE(finishRecord(database, record, why)) << why;
        ids.push_back(record.id);
        if (sender) nudgeLineSender(*sender);
    }
    return ids;
}

int64_t unsentRows(const std::string& path) {
    RecordDatabase database;
    const ClosedAtEnd closing{database};
    std::string why;
    int64_t count = -1;
    EXPECT_TRUE(openRecord(path, database, why) && countUnsentRecords(database, count, why)) << why;
    return count;
}

// The server's ids, sorted and joined; empty before the table exists.
std::string idsOnServer(const PostgresServer& server) {
    std::string ids;
    std::string why;
    server.query("line", "SELECT string_agg(id, ',' ORDER BY id) FROM updates", ids, why);
    return ids;
}

std::string joined(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
    return text;
}

class LineRecord : public ::testing::Test {
protected:
    void SetUp() override {
        if (PostgresServer::programFolder().empty())
            GTEST_SKIP() << "no PostgreSQL server programs (apt-get install postgresql)";
        std::string why;
        ASSERT_TRUE(server.create(why)) << why;
        local = folder.file("updates.sqlite");
    }
    // Up, with the line's database owned by the station's user.
    void startServer() {
        std::string why;
        std::string ignored;
        ASSERT_TRUE(server.start(why)) << why;
        ASSERT_TRUE(server.query("postgres", "SELECT 1 FROM pg_roles WHERE rolname = 'station'",
                                 ignored, why))
            << why;
        if (ignored.empty()) {
            ASSERT_TRUE(server.query(
                "postgres", "CREATE ROLE station LOGIN PASSWORD 'right-secret'", ignored, why))
                << why;
            ASSERT_TRUE(
                server.query("postgres", "CREATE DATABASE line OWNER station", ignored, why))
                << why;
        }
    }
    // Every local row on the server, each once, and none left to send.
    void expectAllArrived(const std::vector<std::string>& ids) {
        const std::string expected = joined(ids);
        EXPECT_TRUE(waitFor([&] { return idsOnServer(server) == expected; }))
            << "on the server: " << idsOnServer(server);
        std::string count;
        std::string why;
        ASSERT_TRUE(server.query("line", "SELECT count(*) FROM updates", count, why)) << why;
        EXPECT_EQ(count, std::to_string(ids.size()));
        EXPECT_TRUE(waitFor([&] { return unsentRows(local) == 0; }));
    }

    PostgresServer server;
    RecordFolder folder;
    std::string local;
};

TEST(LineRecordAddress, TellsAddressesFromFilesAndRefusesPasswords) {
    struct Case {
        const char* value;
        bool address;
        bool usable;
        const char* why;  // part of the refusal
    };
    const Case cases[] = {
        {"postgresql://db.example/line", true, true, ""},
        {"postgres://station@db.example:5433/line?sslmode=verify-full", true, true, ""},
        {"service=line", true, true, ""},
        {"host=db.example dbname=line connect_timeout=5", true, true, ""},
        {"postgresql://station:s3cret@db.example/line", true, false, "password file"},
        {"postgresql://db.example/line?password=s3cret", true, false, "PGPASSFILE"},
        {"host=db.example password=s3cret", true, false, "service file"},
        {"host=db.example dbname='line", true, false, "not a PostgreSQL address"},
        {"postgresql://db.example/line?nonsense=1", true, false, "not a PostgreSQL address"},
        {"/var/lib/tavrix-update/updates.sqlite", false, false, ""},
        {"updates.sqlite", false, false, ""},
        {"./a=b.sqlite", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(isLineRecordAddress(c.value), c.address);
        if (!c.address) continue;
        std::string why;
        EXPECT_EQ(checkLineRecordAddress(c.value, why), c.usable) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
    }
}

TEST_F(LineRecord, DownAtTheStartThenStoppedWithRowsUnsentSendsThemAtTheNextStart) {
    std::string why;
    const std::string address = server.address("line", "station");
    LineSender sender;
    ASSERT_TRUE(startLineSender(local, address, sender, why)) << why;
    std::vector<std::string> ids = writeRows(local, 5, &sender);
    EXPECT_TRUE(waitFor([&] { return !lineSenderStatus(sender).trouble.empty(); }));
    EXPECT_FALSE(lineSenderStatus(sender).reached);
    stopLineSender(sender, 200);
    EXPECT_EQ(unsentRows(local), 5);

    startServer();
    const std::vector<std::string> more = writeRows(local, 3, nullptr);
    ids.insert(ids.end(), more.begin(), more.end());
    ASSERT_TRUE(startLineSender(local, address, sender, why)) << why;
    expectAllArrived(ids);
    EXPECT_EQ(lineSenderStatus(sender).sent, 8);
    stopLineSender(sender, 1000);

    // The view the README documents counts the same rows.
    std::string total;
    ASSERT_TRUE(server.query("line", "SELECT sum(total) FROM updates_per_day", total, why)) << why;
    EXPECT_EQ(total, "8");
    std::string version;
    ASSERT_TRUE(server.query("line", "SELECT version FROM tavrix_schema", version, why)) << why;
    EXPECT_EQ(version, "1");
}

#ifdef TAVRIX_UPDATE_PROGRAM
// The program itself: a station whose line's database is down keeps its
// rows and says how many wait; the next update, with the server up, sends
// them all, and a later station adds its own, each row once.
TEST_F(LineRecord, TheProgramsRowsReachTheLineOnceWhateverTheServerDid) {
    const std::string address = server.address("line", "station");
    const std::string state = folder.file("state");
    local = state + "/tavrix-update/updates.sqlite";
    const auto run = [&](const std::string& arguments) {
        const std::string command = "XDG_STATE_HOME='" + state + "' '" TAVRIX_UPDATE_PROGRAM "' " +
                                    arguments + " --record '" + address + "' </dev/null >'" +
                                    folder.file("out") + "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto output = [&] {
        std::ifstream file(folder.file("out"));
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ASSERT_EQ(run("--all --json --simulate=fleet"), 0) << output();
    EXPECT_NE(output().find(R"("not_on_line_database":8)"), std::string::npos) << output();
    EXPECT_EQ(unsentRows(local), 8);

    startServer();
    ASSERT_EQ(run("--console -y --simulate=bootloader"), 0) << output();
    EXPECT_EQ(unsentRows(local), 0) << output();
    std::string count, why;
    ASSERT_TRUE(server.query("line", "SELECT count(DISTINCT id) FROM updates", count, why)) << why;
    EXPECT_EQ(count, "9");

    ASSERT_EQ(run("--all --json --simulate=fleet"), 0) << output();
    EXPECT_NE(output().find(R"("not_on_line_database":0)"), std::string::npos) << output();
    ASSERT_TRUE(server.query("line", "SELECT count(*) FROM updates", count, why)) << why;
    EXPECT_EQ(count, "17");
}
#endif

TEST_F(LineRecord, AServerKilledMidRunGetsEveryRowOnceAfterItsRestart) {
    startServer();
    std::string why;
    LineSender sender;
    ASSERT_TRUE(startLineSender(local, server.address("line", "station"), sender, why)) << why;
    std::vector<std::string> ids;
    std::thread unit([&] {
        for (int round = 0; round < 40; ++round) {
            const std::vector<std::string> written = writeRows(local, 5, &sender);
            ids.insert(ids.end(), written.begin(), written.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(waitFor([&] { return !idsOnServer(server).empty(); }));
    ASSERT_TRUE(server.kill(why)) << why;
    EXPECT_TRUE(waitFor([&] { return !lineSenderStatus(sender).trouble.empty(); }));
    ASSERT_TRUE(server.start(why)) << why;
    unit.join();
    nudgeLineSender(sender);
    expectAllArrived(ids);
    stopLineSender(sender, 1000);
}

TEST_F(LineRecord, ARefusedLoginSendsNothingUntilItIsLetInAndNamesNoPassword) {
    struct Case {
        const char* name;
        const char* refusingAccess;
        const char* passwordFile;  // what the station's password file holds first
    };
    const Case cases[] = {
        {"pg_hba-rejects", "local all tavrix trust\nlocal all station reject\n", "right-secret"},
        {"wrong-password", "local all tavrix trust\nlocal all station scram-sha-256\n",
         "wrong-secret"},
    };
    startServer();
    std::string why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = folder.file(std::string(c.name) + ".sqlite");
        const std::string passwords = folder.file(std::string(c.name) + ".pgpass");
        const auto writePasswords = [&](const std::string& password) {
            std::ofstream(passwords, std::ios::trunc) << "*:*:*:station:" << password << "\n";
            chmod(passwords.c_str(), 0600);
        };
        writePasswords(c.passwordFile);
        ASSERT_TRUE(server.writeAccess(c.refusingAccess, why)) << why;
        ASSERT_TRUE(server.reload(why)) << why;

        LineSender sender;
        ASSERT_TRUE(startLineSender(
            record, server.address("line", "station") + " passfile=" + passwords, sender, why))
            << why;
        const std::vector<std::string> ids = writeRows(record, 4, &sender);
        ASSERT_TRUE(waitFor([&] { return !lineSenderStatus(sender).trouble.empty(); }));
        const std::string trouble = lineSenderStatus(sender).trouble;
        EXPECT_NE(trouble.find("line"), std::string::npos) << trouble;
        EXPECT_EQ(trouble.find("secret"), std::string::npos) << trouble;
        EXPECT_EQ(unsentRows(record), 4);

        writePasswords("right-secret");
        ASSERT_TRUE(
            server.writeAccess("local all tavrix trust\nlocal all station scram-sha-256\n", why))
            << why;
        ASSERT_TRUE(server.reload(why)) << why;
        EXPECT_TRUE(waitFor([&] { return unsentRows(record) == 0; }));
        stopLineSender(sender, 1000);
        std::string found;
        for (const std::string& id : ids) {
            ASSERT_TRUE(server.query("line", "SELECT count(*) FROM updates WHERE id = '" + id + "'",
                                     found, why))
                << why;
            EXPECT_EQ(found, "1") << id;
        }
    }
}

TEST_F(LineRecord, AOneShotSendSendsWhatIsLeftAndNothingTwice) {
    startServer();
    std::string why;
    const std::vector<std::string> ids = writeRows(local, 450, nullptr);
    int64_t sent = 0;
    const std::string address = server.address("line", "station");
    ASSERT_TRUE(sendPendingRecords(local, address, 60000, sent, why)) << why;
    EXPECT_EQ(sent, 450);
    ASSERT_TRUE(sendPendingRecords(local, address, 60000, sent, why)) << why;
    EXPECT_EQ(sent, 0);
    expectAllArrived(ids);

    // Marks lost (a crash between the send and the mark): sent again, and
    // still each row once.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(local.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(raw, "UPDATE updates SET line_sent_ms = NULL", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    ASSERT_TRUE(sendPendingRecords(local, address, 60000, sent, why)) << why;
    EXPECT_EQ(sent, 450);
    expectAllArrived(ids);

    // Tables newer than this program's are left alone.
    std::string ignored;
    ASSERT_TRUE(server.query("line", "UPDATE tavrix_schema SET version = 99", ignored, why)) << why;
    writeRows(local, 1, nullptr);
    EXPECT_FALSE(sendPendingRecords(local, address, 60000, sent, why));
    EXPECT_NE(why.find("version 99, newer than this program's 1"), std::string::npos) << why;
    EXPECT_EQ(unsentRows(local), 1);
}

// A listener that takes the connection and never says a word.
class SilentServer {
public:
    SilentServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            listen(socket_, 16) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(socket_); }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

TEST(LineRecordSilence, AServerThatNeverAnswersNeverSlowsTheLocalRecord) {
    RecordFolder folder;
    const std::string local = folder.file("updates.sqlite");
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    // Each of the sender's steps may wait 60 s on this server; the rows and
    // the stop must take far less.
    const std::string address = "host=127.0.0.1 port=" + std::to_string(silent.port()) +
                                " dbname=line user=station connect_timeout=60";
    std::string why;
    LineSender sender;
    ASSERT_TRUE(startLineSender(local, address, sender, why)) << why;
    const Clock::time_point start = Clock::now();
    writeRows(local, 50, &sender);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(unsentRows(local), 50);

    const Clock::time_point stopping = Clock::now();
    stopLineSender(sender, 500);
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(30));

    // A sender never stopped ends with its owner, as promptly.
    const Clock::time_point forgetting = Clock::now();
    {
        LineSender forgotten;
        ASSERT_TRUE(startLineSender(local, address, forgotten, why)) << why;
        nudgeLineSender(forgotten);
    }
    EXPECT_LT(Clock::now() - forgetting, std::chrono::seconds(30));

    int64_t sent = -1;
    const Clock::time_point once = Clock::now();
    EXPECT_FALSE(sendPendingRecords(local, address, 500, sent, why));
    EXPECT_LT(Clock::now() - once, std::chrono::seconds(30));
    EXPECT_NE(why.find("no answer in time"), std::string::npos) << why;
    EXPECT_EQ(sent, 0);
}

}  // namespace
}  // namespace tavrix::test
