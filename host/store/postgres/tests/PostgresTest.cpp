// The PostgreSQL store through the real program, on databases of the test
// server: what only a server store has (foreign databases, pg_dump backups,
// concurrent writers, passwords in the connection URI).

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include "host/store/postgres/CChildProcess.h"
#include "host/store/postgres/CPostgresPartitions.h"
#include "host/store/postgres/CPostgresTools.h"
#include "host/testing/CAgentProcess.h"
#include "host/testing/CScratchDatabase.h"
#include "host/testing/CScratchDirectory.h"
#include "host/testing/CTestStore.h"
#include "tests/kernel/WaitUntil.h"

namespace {

using Kol::Host::CChildProcess;
using Kol::Host::CPostgresPartitions;
using Kol::Host::CPostgresTools;
using Kol::Host::Testing::CAgentProcess;
using Kol::Host::Testing::CScratchDatabase;
using Kol::Host::Testing::CScratchDirectory;
using Kol::Host::Testing::CTestStore;
using ::testing::HasSubstr;
using ::testing::Not;

class Postgres : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_database.uri.empty()) {
            GTEST_SKIP() << "no test server: CLEANUP_TEST_PG_URI is not set";
        }
    }

    // Runs the program on the test's database to its end.
    int Agent(std::vector<std::string> arguments, std::string* out = nullptr,
              std::string* err = nullptr) {
        arguments.insert(arguments.begin(),
                         {"--db", m_database.uri, "--backup", m_scratch.path + "/store.dump"});
        return CAgentProcess::Run(arguments, out, err);
    }

    const CScratchDirectory m_scratch;
    const CScratchDatabase m_database;
};

TEST_F(Postgres, AForeignDatabaseIsRefusedUntouchedAndNoPasswordIsEverShown) {
    CTestStore(m_database.uri)
        .Execute("CREATE TABLE customers(id int); INSERT INTO customers VALUES (7)");
    std::string out;
    std::string err;
    EXPECT_EQ(Agent({"--create", "all"}, &out, &err), 3);
    EXPECT_EQ(err, "cleanup-agent: " + m_database.uri + " is not a cleanup-agent store\n") << out;
    CTestStore foreign(m_database.uri);
    EXPECT_EQ(foreign.Int("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), 1);
    EXPECT_EQ(foreign.Int("SELECT id FROM customers"), 7);

    // The server trusts the socket and ignores the password, which must
    // still show nowhere: not in the lines, not in the JSON document, in
    // none of its forms. libpq would read a bare '/' or '@' as part of the
    // host, port or database: refused.
    const CScratchDatabase fresh;
    const std::string path = fresh.uri.substr(std::string("postgresql://").size());
    const std::string hint = " holds an '@' that libpq does not read as the end of user:password";
    const struct {
        std::string uri;
        int status;
        std::string store, err;
    } cases[] = {
        {"postgresql://postgres:Kw7Qz9@" + path, 0, "postgresql://postgres:***@" + path, ""},
        {"postgresql://postgres:Kw%37Qz9@" + path, 0, "postgresql://postgres:***@" + path, ""},
        {fresh.uri + "&%70assword=Kw7Qz9", 0, fresh.uri + "&%70assword=***", ""},
        {fresh.uri + "&Password=Kw7Qz9", 3, fresh.uri + "&Password=***",
         "invalid URI query parameter: \"Password\""},
        {"postgresql://postgres:Kw7%zzQz9@" + path, 3, "postgresql://postgres:***@" + path,
         "invalid percent-encoded token: \"***\""},
        {"postgresql://postgres:Kw7Qz9@" + path + "&port=1", 3,
         "postgresql://postgres:***@" + path + "&port=1",
         ".s.PGSQL.1\" failed: No such file or directory Is the server running locally"},
        {"postgresql://postgres:Kw7/Qz9@" + path, 3, "postgresql://postgres:***@" + path, hint},
        {"postgresql://postgres:Kw7@Qz9@" + path, 3, "postgresql://postgres:***@" + path, hint},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            CAgentProcess::Run({"--db", c.uri, "--create", "--backup", m_scratch.path + "/b.dump",
                                "--output", "json", "-v", "storage"},
                               &out, &err),
            c.status)
            << c.uri << err;
        EXPECT_THAT(out + err, Not(HasSubstr("Kw7"))) << c.uri;
        EXPECT_THAT(out + err, Not(HasSubstr("Qz9"))) << c.uri;
        EXPECT_EQ(nlohmann::json::parse(out)["store"], c.store);
        EXPECT_THAT(err, HasSubstr(c.err));
        EXPECT_THAT(err, Not(HasSubstr("\\n")));  // libpq's line breaks, escaped
    }
}

// Another role's code and names: refused before anything is written, or
// run around; `important` is never dropped, nor another's table dumped.
TEST_F(Postgres, ForeignCodeNamesAndReadOnlyStoresNeverActForUs) {
    const std::string partition = " PARTITION OF logs_c1 FOR VALUES FROM ";
    const struct {
        std::string sql, operation;
        int status;
        std::string err;
    } cases[] = {
        {"CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
         " CREATE TRIGGER evil BEFORE INSERT ON status_events FOR EACH ROW EXECUTE FUNCTION f()",
         "static-objects", 3, "did not make: trigger evil on status_events\n"},
        {"ALTER DATABASE DB SET default_transaction_read_only = on", "static-objects", 3,
         "is read-only (default_transaction_read_only is on): a cleanup needs the primary\n"},
        {"CREATE FUNCTION public.pg_try_advisory_lock(text) RETURNS bool LANGUAGE sql"
         " AS 'DROP TABLE important; SELECT true'",
         "--dry-run", 0, ""},
        {"CREATE TABLE \"logs_c1_x/**/,/**/important\"" + partition +
             "(0) TO (86400);"
             " CREATE TABLE \"logs_c1_Archive\"" +
             partition + "(86400) TO (172800)",
         "old-logs", 0, ""},
        {"CREATE TABLE logs_cache(secret text)", "storage", 0, ""},
    };
    for (const auto& c : cases) {
        const CScratchDatabase database;
        const std::string dump = m_scratch.path + "/" + database.name;
        ASSERT_EQ(CAgentProcess::Run({"--db", database.uri, "--create"}), 0);
        std::string sql = c.sql;
        if (sql.find(" DB ") != std::string::npos) {
            sql.replace(sql.find(" DB "), 4, " " + database.name + " ");
        }
        CTestStore(database.uri).Execute("CREATE TABLE important(x int); " + sql);
        std::string out;
        std::string err;
        EXPECT_EQ(
            CAgentProcess::Run({"--db", database.uri, "--backup", dump, c.operation}, &out, &err),
            c.status)
            << c.sql << out << err;
        EXPECT_THAT(err, HasSubstr(c.err.empty() ? "" : c.err));
        EXPECT_EQ(c.err.empty(), err.find("cleanup-agent:") == std::string::npos) << err;
        CTestStore store(database.uri);
        EXPECT_EQ(store.Int("SELECT count(*) FROM pg_tables WHERE tablename = 'important'"), 1);
        EXPECT_EQ(store.Int("SELECT count(*) FROM pg_tables WHERE tablename ~ '[A-Z/]'"), 0);
        if (c.status == 3 || c.operation == "--dry-run") {  // nothing written
            EXPECT_EQ(store.Int("SELECT count(*) FROM status_events"), 0);
        }
        EXPECT_THAT(CTestStore::Exists(dump) ? CTestStore::ReadFile(dump) : "",
                    Not(HasSubstr("logs_cache")));
    }
}

// A layout other than ours would have its fresh logs dropped as old: refused,
// every log left. Each case ends with 1,000 one-minute-old logs of class 2.
TEST_F(Postgres, AStoreOfAnotherLayoutIsRefusedWithEveryLogLeft) {
    const std::string drop = "DROP TABLE logs_c2; ";
    const struct {
        std::string sql, difference;
    } cases[] = {
        {drop + "CREATE TABLE logs_c2 PARTITION OF logs FOR VALUES IN (2) PARTITION BY RANGE (id);"
                " CREATE TABLE logs_c2_ids PARTITION OF logs_c2 FOR VALUES FROM (0) TO (100000)",
         "logs_c2 is partitioned by RANGE (id), not RANGE (created_at)"},
        {drop + "ALTER TABLE logs DETACH PARTITION logs_c3;"
                " ALTER TABLE logs ATTACH PARTITION logs_c3 FOR VALUES IN (2)",
         "logs_c3 is a partition of logs FOR VALUES IN (2), not a partition of logs FOR VALUES "
         "IN (3)"},
        {"ALTER TABLE logs ALTER COLUMN owner_id TYPE integer",
         "logs.owner_id is integer, not bigint"},
        {"ALTER TABLE owners DROP CONSTRAINT owners_pkey",
         "owners has no primary key, not primary key (id)"},
        {"ALTER TABLE settings ADD COLUMN note text",
         "settings has a column note (text) that cleanup-agent does not make"},
        {"CREATE TABLE logs_c2_old PARTITION OF logs_c2 FOR VALUES FROM (MINVALUE) TO (1000)"
         " PARTITION BY RANGE (created_at)",
         "logs_c2_old is a partitioned table, not a table"},
        {"ALTER TABLE logs_c2 DETACH PARTITION logs_c2_default; ALTER TABLE logs_c2"
         " ATTACH PARTITION logs_c2_default FOR VALUES FROM (0) TO (1000)",
         "logs_c2_default is a partition of logs_c2 FOR VALUES FROM (0) TO (1000), not a "
         "partition of logs_c2 DEFAULT"},
    };
    for (const auto& c : cases) {
        const CScratchDatabase database;
        ASSERT_EQ(CAgentProcess::Run({"--db", database.uri, "--create"}), 0);
        CTestStore(database.uri)
            .Execute(c.sql +
                     "; INSERT INTO logs(log_type, retention_class, created_at)"
                     " SELECT 1, 2, extract(epoch FROM now())::bigint - 60"
                     " FROM generate_series(1, 1000)");
        std::string err;
        EXPECT_EQ(CAgentProcess::Run({"--db", database.uri, "old-logs"}, nullptr, &err), 3);
        EXPECT_EQ(err, "cleanup-agent: " + database.uri +
                           " does not have cleanup-agent's layout: " + c.difference + "\n");
        EXPECT_EQ(CTestStore(database.uri).Int("SELECT count(*) FROM logs"), 1000) << c.sql;
    }
}

// Tables of another role: refused, rows untouched, unless allowed.
TEST_F(Postgres, AStoreOwnedByAnotherRoleIsCleanedOnlyWhenAllowed) {
    ASSERT_EQ(Agent({"--create"}), 0);
    const std::string role = "owner_" + m_database.name;
    CTestStore store(m_database.uri);
    store.Execute("CREATE ROLE " + role + "; ALTER TABLE owners OWNER TO " + role +
                  "; ALTER TABLE logs_c3_default OWNER TO " + role +
                  "; INSERT INTO logs(log_type, retention_class, created_at, owner_id)"
                  " VALUES (1, 3, 10, 999)");
    std::string err;
    EXPECT_EQ(Agent({"abandoned-logs"}, nullptr, &err), 3);
    EXPECT_EQ(err, "cleanup-agent: " + m_database.uri + " has tables that postgres does not own (" +
                       role +
                       " owns logs_c3_default, owners): run cleanup-agent as their owner, "
                       "not as another role, or give --allow-other-owner\n");
    EXPECT_EQ(store.Int("SELECT count(*) FROM logs"), 1);
    EXPECT_EQ(Agent({"--allow-other-owner", "abandoned-logs"}, nullptr, &err), 0) << err;
    EXPECT_EQ(store.Int("SELECT count(*) FROM logs"), 0);
    store.Execute("REASSIGN OWNED BY " + role + " TO postgres; DROP ROLE " + role);
}

TEST_F(Postgres, OneCleanupPerDatabaseAtATime) {
    ASSERT_EQ(Agent({"--create"}), 0);
    pqxx::connection holder(m_database.uri);
    pqxx::nontransaction(holder).exec(
        "SET application_name = 'cleanup-agent pid 4242'; SELECT pg_advisory_lock(1263488067)");
    std::string err;
    EXPECT_EQ(Agent({"--wait", "1", "static-objects"}, nullptr, &err), 3);
    EXPECT_EQ(err, "cleanup-agent: another cleanup-agent (pid 4242) is cleaning " + m_database.uri +
                       "\n");
    pqxx::nontransaction(holder).exec("SELECT pg_advisory_unlock(1263488067)");
    EXPECT_EQ(Agent({"static-objects"}), 0);
}

// Another session holds the rows static-objects would delete: the run waits
// for --busy-timeout at most, or until a signal cancels the statement.
TEST_F(Postgres, ARowLockEndsTheRunAfterTheBusyTimeoutOrOnASignal) {
    const struct {
        const char* busyTimeout;
        int signal, status;
        std::string err;
    } cases[] = {
        {"1", 0, 1,
         "lock not granted within --busy-timeout (1 s): canceling statement due to lock"},
        // The batch the signal cuts short is rolled back; the walk ends as
        // after any batch.
        {"600", SIGTERM, 128 + SIGTERM,
         "host: static-objects: removed 0 rows, freed 0 bytes inside the file, returned 0 bytes "
         "to the file system in "},
    };
    ASSERT_EQ(Agent({"--create"}), 0);
    CTestStore(m_database.uri).Execute("INSERT INTO static_objects(name, deleted) VALUES ('a', 1)");
    for (const auto& c : cases) {
        pqxx::connection holder(m_database.uri);
        pqxx::work held(holder);
        held.exec("SELECT * FROM static_objects FOR UPDATE");
        CAgentProcess run({"--db", m_database.uri, "--backup", m_scratch.path + "/store.dump",
                           "--busy-timeout", c.busyTimeout, "static-objects"});
        CTestStore watcher(m_database.uri);
        ASSERT_TRUE(Kol::Testing::WaitUntil(
            [&] {
                return watcher.Int(
                           "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type ="
                           " 'Lock' AND application_name LIKE 'cleanup-agent pid %'"
                           " AND datname = current_database()") > 0;
            },
            std::chrono::milliseconds(30000)));
        if (c.signal != 0) {
            run.Signal(c.signal);
        }
        EXPECT_EQ(run.Wait(std::chrono::seconds(20)), c.status) << run.Out();
        EXPECT_THAT(run.Out(), HasSubstr(c.err));
        EXPECT_EQ(run.Out().find("; interrupted, the rest is left for a later run\n") !=
                      std::string::npos,
                  c.signal != 0)
            << run.Out();
        EXPECT_EQ(watcher.Int("SELECT count(*) FROM static_objects"), 1);
    }
}

// Others in the way of old-logs' drops: a reader holding a partition of each
// of two classes for the whole run, and a partition a view depends on, are
// left and named, the reader's two within one --busy-timeout; a session
// still inserting an old log into a partition delays its drop, and the row
// it then commits is counted; the others, of both classes, go. All the while
// a writer of current logs of the same class goes on: a drop waits for a
// lock for --lock-timeout at a time, never for --busy-timeout at once.
TEST_F(Postgres, OldLogsWorksAroundSessionsInTheWayAndNeverStallsAWriter) {
    ASSERT_EQ(Agent({"--create"}), 0);
    CTestStore(m_database.uri)
        .Execute(
            "CREATE TABLE logs_c1_a PARTITION OF logs_c1 FOR VALUES FROM (0) TO (86400);"
            " CREATE TABLE logs_c1_b PARTITION OF logs_c1 FOR VALUES FROM (86400) TO (172800);"
            " CREATE TABLE logs_c1_c PARTITION OF logs_c1 FOR VALUES FROM (172800) TO (259200);"
            " CREATE TABLE logs_c2_d PARTITION OF logs_c2 FOR VALUES FROM (0) TO (86400);"
            " INSERT INTO logs(log_type, retention_class, created_at) VALUES (1, 1, 1),"
            " (1, 1, 86401), (1, 1, 172801), (1, 1, 172802), (1, 2, 1);"
            " CREATE VIEW old_b AS SELECT * FROM logs_c1_b");
    // The reader lets go only once the run has ended: the run must end on
    // its own, within --busy-timeout, not wait for it.
    pqxx::connection reader(m_database.uri);
    pqxx::work read(reader);
    read.exec("LOCK TABLE logs_c1_a, logs_c2_d IN ACCESS SHARE MODE");
    pqxx::connection inserter(m_database.uri);
    pqxx::work insert(inserter);
    insert.exec("INSERT INTO logs(log_type, retention_class, created_at) VALUES (1, 1, 172803)");
    std::atomic<bool> ended{false};
    std::chrono::steady_clock::duration slowest{};
    std::thread writer([&] {
        pqxx::connection connection(m_database.uri);
        while (!ended) {
            const auto start = std::chrono::steady_clock::now();
            pqxx::nontransaction(connection)
                .exec(
                    "INSERT INTO logs(log_type, retention_class, created_at) VALUES (1, 1, "
                    "extract(epoch FROM now())::bigint)");
            slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    CAgentProcess run({"--db", m_database.uri, "--backup", m_scratch.path + "/store.dump",
                       "--busy-timeout", "4", "--lock-timeout", "20", "--output", "json",
                       "old-logs"});
    CTestStore watcher(m_database.uri);
    const bool waited = Kol::Testing::WaitUntil(
        [&] {
            return watcher.Int(
                       "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type ="
                       " 'Lock' AND application_name LIKE 'cleanup-agent pid %'"
                       " AND datname = current_database()") > 0;
        },
        std::chrono::milliseconds(30000));
    insert.commit();
    const int status = run.Wait(std::chrono::seconds(60));
    const auto took = std::chrono::steady_clock::now() - start;
    ended = true;
    writer.join();
    read.commit();
    ASSERT_TRUE(waited);
    ASSERT_EQ(status, 0) << run.Err();
    // A writer queued behind a drop that waits out --busy-timeout in one go
    // would wait 4 s; one --lock-timeout at a time keeps it far below that.
    // Each held partition waiting a --busy-timeout of its own would take 8 s.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 2000);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 6500);
    const std::string held = "lock not granted within --busy-timeout (4 s), held by pid " +
                             std::to_string(reader.backendpid());
    const std::vector<std::string> warnings = {
        "partition logs_c1_a left for a later run: " + held,
        "partition logs_c1_b left for a later run: view old_b depends on it",
        "partition logs_c2_d left for a later run: " + held};
    const nlohmann::json operation = nlohmann::json::parse(run.Out())["operations"][0];
    EXPECT_EQ(operation["warnings"], nlohmann::json(warnings));
    EXPECT_EQ(operation["rows_removed"], 3);
    EXPECT_THAT(run.Err(), HasSubstr(" WARNING host: old-logs: " + warnings[1] + "\n"));
    EXPECT_EQ(CTestStore(m_database.uri)
                  .Text("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables"
                        " WHERE tablename IN ('logs_c1_a', 'logs_c1_b', 'logs_c1_c', 'logs_c2_d')"),
              "logs_c1_a,logs_c1_b,logs_c2_d");
}

// A DBA's partitions, wider than ours or unbounded, serve as they are: ours
// fill only the gaps; old-logs drops what lies wholly before a cut-off and
// thins out the rest, whoever made it.
TEST_F(Postgres, AnAdministratorsWiderPartitionsAreUsedAsTheyAre) {
    ASSERT_EQ(Agent({"--create"}), 0);
    const std::int64_t day = 86400, now = std::time(nullptr);
    const std::int64_t span = CPostgresPartitions::SpanStart(now), wide = span - 100 * day + 3600;
    const std::int64_t before = CPostgresPartitions::SpanStart(wide), cut = span - 18000;
    const auto n = [](std::int64_t value) { return std::to_string(value); };
    const auto bound = [](const std::string& from, const std::string& to) {
        return "FOR VALUES FROM (" + from + ") TO (" + to + ")";
    };
    CTestStore(m_database.uri)
        .Execute("CREATE TABLE logs_c1_wide PARTITION OF logs_c1 " + bound(n(wide), n(cut)) +
                 "; CREATE TABLE logs_c2_all PARTITION OF logs_c2 " +
                 bound("MINVALUE", n(span - 50 * day)) +
                 "; CREATE TABLE logs_c3_on PARTITION OF logs_c3 " +
                 bound(n(span + 50 * day), "MAXVALUE") +
                 "; CREATE TABLE logs_c4_old PARTITION OF logs_c4 " +
                 bound(n(span - 600 * day), n(span - 400 * day)));
    std::string out;
    std::string err;
    ASSERT_EQ(Agent({"--seed-demo", "5000"}, &out, &err), 0) << out << err;
    CTestStore store(m_database.uri);
    // Ours were cut to the gaps around the wide one.
    EXPECT_EQ(store.Text("SELECT string_agg(replace(pg_get_expr(relpartbound, oid), '''', ''), ' '"
                         " ORDER BY relname) FROM pg_class WHERE relname IN ('" +
                         CPostgresPartitions::SpanName(1, before) + "', '" +
                         CPostgresPartitions::SpanName(1, cut) + "')"),
              bound(n(before), n(wide)) + " " + bound(n(cut), n(span)));
    const std::string cutoff = n(now) +
                               " - CASE retention_class WHEN 1 THEN 30 WHEN 2 THEN 90 WHEN 3 THEN"
                               " 180 WHEN 4 THEN 365 ELSE 730 END * 86400",
                      old = "SELECT count(*) FROM logs WHERE created_at < " + cutoff;
    store.Execute("DELETE FROM logs WHERE abs(created_at - (" + cutoff + ")) < 600");  // no doubt
    const std::int64_t all = store.Int("SELECT count(*) FROM logs"), gone = store.Int(old);
    ASSERT_EQ(store.Int("SELECT count(DISTINCT (tableoid, created_at < " + cutoff +
                        ")) FROM logs WHERE tableoid IN ('logs_c1_wide'::regclass,"
                        " 'logs_c2_all'::regclass)"),
              4);  // each straddles its cut-off
    ASSERT_EQ(
        Agent({"--retention", "30,90,180,365,730", "--output", "json", "old-logs"}, &out, &err), 0)
        << err;
    EXPECT_EQ(nlohmann::json::parse(out)["operations"][0]["rows_removed"], gone);
    EXPECT_EQ(store.Int("SELECT count(*) FROM logs"), all - gone);
    EXPECT_EQ(store.Int(old), 0);
    EXPECT_EQ(store.Text("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables"
                         " WHERE tablename ~ '^logs_c._(wide|all|on|old)$'"),
              "logs_c1_wide,logs_c2_all,logs_c3_on");
}

TEST_F(Postgres, DryRunChangesNothingAndTheBackupRestoresToTheSameRows) {
    ASSERT_EQ(Agent({"--seed-demo", "3000"}), 0);
    const std::string before = CTestStore(m_database.uri).Dump();
    std::string out;
    ASSERT_EQ(Agent({"--dry-run", "all"}, &out), 0) << out;
    EXPECT_THAT(out, HasSubstr("old-logs (cut-offs"));
    EXPECT_THAT(out, HasSubstr(": would remove "));
    EXPECT_EQ(CTestStore(m_database.uri).Dump(), before);
    EXPECT_FALSE(CTestStore::Exists(m_scratch.path + "/store.dump"));

    ASSERT_EQ(Agent({"storage"}, &out), 0) << out;
    const std::string dump = m_scratch.path + "/store.dump";
    struct stat status {};
    ASSERT_EQ(::stat(dump.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);  // every row of the store is in it
    const CScratchDatabase restored;
    const CChildProcess::Result restore = CChildProcess::Run(
        CPostgresTools::Find("pg_restore"), {"--dbname=" + restored.uri, dump}, {});
    ASSERT_EQ(restore.exitStatus, 0) << restore.err;
    CTestStore original(m_database.uri);
    // Every row; the final status event comes after the backup.
    original.Execute("DELETE FROM status_events WHERE id = (SELECT max(id) FROM status_events)");
    EXPECT_EQ(CTestStore(restored.uri).Dump(), original.Dump());
    EXPECT_GT(original.Int("SELECT count(*) FROM logs"), 2000);
}

// Four writers insert logs of every class, each insert its own transaction,
// while the program runs every operation. A writer's session gives up on any
// lock it waits for longer than 250 ms: an insert that waited that long fails.
TEST_F(Postgres, FourWritersNeverWaitLongWhileEverythingRuns) {
    ASSERT_EQ(Agent({"--seed-demo", "30000"}), 0);
    std::atomic<bool> done{false};
    std::vector<std::string> ids(4);    // each writer's, as an SQL list
    std::vector<double> slowest(4, 0);  // seconds; reported, the bound is the lock timeout
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            try {
                pqxx::connection connection(m_database.uri);
                pqxx::nontransaction(connection).exec("SET lock_timeout = '250ms'");
                for (int n = 0; !done || n < 20; ++n) {
                    const auto start = std::chrono::steady_clock::now();
                    pqxx::work insert(connection);
                    ids[w] += (n == 0 ? "" : ",") +
                              insert
                                  .exec_params1(
                                      "INSERT INTO logs(log_type, retention_class, created_at)"
                                      " VALUES (1, $1, $2) RETURNING id",
                                      1 + n % 5, static_cast<std::int64_t>(std::time(nullptr)))[0]
                                  .as<std::string>();
                    insert.commit();
                    slowest[w] = std::max(slowest[w], std::chrono::duration<double>(
                                                          std::chrono::steady_clock::now() - start)
                                                          .count());
                    // About 200 inserts a second each, an agent's pace
                    // rather than a load test's.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << "writer " << w << ": " << e.what();
            }
        });
    }
    std::string out;
    std::string err;
    const int status = Agent({"all"}, &out, &err);
    done = true;
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(status, 0) << out << err;
    RecordProperty("slowest_insert_ms",
                   static_cast<int>(1000 * *std::max_element(slowest.begin(), slowest.end())));
    // Every log written meanwhile is young: none may go.
    CTestStore store(m_database.uri);
    for (const std::string& list : ids) {
        EXPECT_EQ(store.Int("SELECT count(*) FROM logs WHERE id IN (" + list + ")"),
                  std::count(list.begin(), list.end(), ',') + 1);
    }
}

// What the server skipped or refused is told as such: a table another role
// owns is not "vacuumed", pg_dump's cause is kept, a cancelled rebuild's
// leftover goes and an index that stays invalid is not "rebuilt".
TEST_F(Postgres, ReportsClaimOnlyWhatTheServerDid) {
    ASSERT_EQ(Agent({"--seed-demo", "2000"}), 0);
    const std::string role = "agent_" + m_database.name;
    pqxx::connection server(m_database.uri);
    pqxx::nontransaction sql(server);
    sql.exec("CREATE ROLE " + role + " LOGIN; GRANT ALL ON ALL TABLES IN SCHEMA public TO " + role +
             "; GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + role +
             "; REVOKE SELECT ON static_objects FROM " + role +
             "; INSERT INTO owners(name) VALUES ('twin'), ('twin')");
    // What a cancelled REINDEX CONCURRENTLY leaves, and another's index
    // that cannot be built over the duplicates.
    for (const char* index : {"owners_pkey_ccnew", "owners_dba"}) {
        EXPECT_THROW(
            sql.exec(std::string("CREATE UNIQUE INDEX CONCURRENTLY ") + index + " ON owners(name)"),
            pqxx::sql_error);
    }
    const std::int64_t blobs =
        sql.exec1("SELECT pg_total_relation_size('log_blobs')")[0].as<std::int64_t>();
    std::string roleUri = m_database.uri;
    roleUri.replace(roleUri.find("user=postgres"), 13, "user=" + role);
    const std::string dump = m_scratch.path + "/store.dump";
    const struct {
        std::string db, operation, warning, error, line;
    } cases[] = {
        {m_database.uri, "storage", "", "",
         "vacuumed log_blobs: " + std::to_string(blobs) + " bytes before"},
        {roleUri, "storage",
         "log_blobs not vacuumed: skipping \"log_blobs\" --- only table or database owner can "
         "vacuum it",
         "backup to " + dump +
             " failed: pg_dump: query failed: ERROR:  permission denied for table static_objects; "
             "detail: Query was: LOCK TABLE public.static_objects IN ACCESS SHARE MODE",
         "; vacuumed no table\n"},
        {m_database.uri, "indexes",
         "index owners_dba not rebuilt: could not create unique index \"owners_dba_ccnew\"", "",
         "; rebuilt 12 indexes and"},
    };
    for (const auto& c : cases) {
        std::string out;
        std::string err;
        CAgentProcess::Run({"--db", c.db, "--backup", dump, "--allow-other-owner", "--output",
                            "json", c.operation},
                           &out, &err);
        const nlohmann::json operation = nlohmann::json::parse(out)["operations"][0];
        EXPECT_EQ(operation["warnings"],
                  nlohmann::json(c.warning.empty() ? std::vector<std::string>()
                                                   : std::vector<std::string>{c.warning}))
            << err;
        EXPECT_EQ(operation["error"], c.error.empty() ? nlohmann::json() : nlohmann::json(c.error));
        EXPECT_THAT(err, HasSubstr(c.line));
    }
    EXPECT_EQ(CTestStore(m_database.uri)
                  .Text("SELECT string_agg(indexrelid::regclass::text, ',' ORDER BY"
                        " indexrelid::regclass::text) FROM pg_index"
                        " WHERE indrelid = 'owners'::regclass"),
              "owners_dba,owners_pkey");
    sql.exec("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

// The server ends the agent's session while it waits for a row lock: that
// operation and every later one fail for that reason, and nothing is
// written on a session opened behind the lock's back.
TEST_F(Postgres, ALostConnectionFailsEveryLaterOperationForThatReason) {
    ASSERT_EQ(Agent({"--create"}), 0);
    CTestStore store(m_database.uri);
    store.Execute("INSERT INTO static_objects(name, deleted) VALUES ('a', 1)");
    pqxx::connection holder(m_database.uri);
    pqxx::work held(holder);
    held.exec("SELECT * FROM static_objects FOR UPDATE");
    CAgentProcess run({"--db", m_database.uri, "--backup", m_scratch.path + "/store.dump",
                       "--busy-timeout", "600", "static-objects", "enrollment-tombstones",
                       "storage"});
    const std::string agent =
        " FROM pg_stat_activity WHERE application_name LIKE 'cleanup-agent pid %'"
        " AND datname = current_database()";
    ASSERT_TRUE(Kol::Testing::WaitUntil(
        [&] { return store.Int("SELECT count(*)" + agent + " AND wait_event_type = 'Lock'") > 0; },
        std::chrono::milliseconds(30000)));
    store.Int("SELECT count(pg_terminate_backend(pid))" + agent);
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 1) << run.Out();
    const std::string lost = ": lost the connection to " + m_database.uri +
                             ": the server ended the session (terminated by an administrator or "
                             "the server restarted)";
    std::vector<std::string> errors;
    for (const std::string& line : run.Texts("host")) {
        if (line.rfind("ERROR ", 0) == 0) {
            errors.push_back(line);
        }
    }
    // The three operations and the final status event.
    ASSERT_EQ(errors.size(), 4u) << run.Out();
    for (const std::string& error : errors) {
        EXPECT_THAT(error, HasSubstr(lost));
    }
    EXPECT_EQ(store.Int("SELECT count(*) FROM status_events"), 1);  // the one before the loss
    EXPECT_EQ(store.Int("SELECT count(*) FROM static_objects"), 1);
}

}  // namespace
