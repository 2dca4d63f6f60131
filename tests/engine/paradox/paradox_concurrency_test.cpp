// Readers beside writers: dumps and cursor moves (as the grid makes them) while other
// processes append, delete and change rows, through this engine or as a program that takes
// none of its locks; and writers of several processes that wait for each other.
//
// The slow tier (many more dumps and rows) runs with ERRLOG_SLOW_TESTS=1 in the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor.h"
#include "engine/engine_error.h"
#include "engine/paradox/paradox_testing.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

// Key (Long, the key when keyed), Text, Note (memo with a 5-byte leader), Version (Long).
TableStructure logStructure(bool keyed) {
    TableStructure s;
    s.codePage = 1252;
    s.blockSizeKiB = 1;  // small blocks: appends and deletes cross blocks often
    s.keyFieldCount = keyed ? 1 : 0;
    s.fields = {field("Key", FieldKind::Long), field("Text", FieldKind::Alpha, 20),
                field("Note", FieldKind::Memo, 5), field("Version", FieldKind::Long)};
    return s;
}

// Inside the leader, sub-allocated in the .MB, or a block of its own, as key and version say.
std::string noteFor(std::int64_t key, std::int64_t version) {
    static const std::size_t lengths[] = {3, 60, 3000};
    const std::string unit = std::to_string(key) + "/" + std::to_string(version) + ";";
    std::string note;
    while (note.size() < lengths[(key + version) % 3]) note += unit;
    return note.substr(0, lengths[(key + version) % 3]);
}

Row rowOf(std::int64_t key, std::int64_t version) {
    return {key, "k" + std::to_string(key), noteFor(key, version), version};
}

// A row is whole when its Text and Note are the ones its Key and Version make.
bool whole(const Row& row) {
    if (row.size() != 4 || !std::holds_alternative<std::int64_t>(row[0]) ||
        !std::holds_alternative<std::int64_t>(row[3]))
        return false;
    return row == rowOf(std::get<std::int64_t>(row[0]), std::get<std::int64_t>(row[3]));
}

// How keys follow each other in a dump: RunOn in a table of one moment, since appends add
// the next key at the end and deletes take the first row; Rise when a writer that takes no
// locks may have added rows while the dump read.
enum class Keys { RunOn, Rise };

// What is wrong with the rows of a dump, or "" when nothing is: every row must be whole and
// keys follow each other as expected.
std::string flawOf(const std::vector<Row>& rows, Keys keys = Keys::RunOn) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!whole(rows[i])) return "row " + std::to_string(i) + " is not whole";
        if (i == 0) continue;
        const auto key = std::get<std::int64_t>(rows[i][0]);
        const auto before = std::get<std::int64_t>(rows[i - 1][0]);
        if (keys == Keys::RunOn ? key != before + 1 : key <= before)
            return "keys jump at row " + std::to_string(i);
    }
    return "";
}

std::filesystem::path makeLog(const TempFolder& folder, bool keyed, int rows) {
    const auto db = folder / "LOG.DB";
    ParadoxDriver().create(db, logStructure(keyed), osFileSystem());
    std::vector<Row> first;
    for (int key = 1; key <= rows; ++key) first.push_back(rowOf(key, 0));
    openTable(db, OpenMode::ReadWrite)->appendRows(first);
    return db;
}

// Waits for the others far longer than the engine's default: the writers here change the
// table without pause, and on a machine busy with other work a dump or a change may wait
// its turn for seconds. What the tests judge is what each one sees, not how long it waited.
std::unique_ptr<Table> openPatiently(const std::filesystem::path& db,
                                     OpenMode mode = OpenMode::ReadOnly) {
    OpenRequest request;
    request.dataFile = db;
    request.mode = mode;
    request.lockWait = std::chrono::seconds(60);
    return ParadoxDriver().open(request);
}

std::vector<Row> dump(const std::filesystem::path& db) {
    auto table = openPatiently(db);
    const TableSnapshot still(*table);
    std::vector<Row> rows(table->rowCount());
    for (std::uint32_t i = 0; i < rows.size(); ++i) table->readRow(i, rows[i]);
    return rows;
}

// A row refused because another writer holds or just moved it, which a writer may meet.
bool expectedRefusal(const EngineError& e) {
    return e.code() == code::RecordLocked || e.code() == code::RecordNotFound;
}

enum class Change { Append, Delete, Update };

// In a child process: changes the log until it is killed, and exits only on an error no
// writer should meet.
[[noreturn]] void keepChanging(const std::filesystem::path& db, Change change, unsigned seed) {
    try {
        auto table = openPatiently(db, OpenMode::ReadWrite);
        std::mt19937 rng(seed);
        for (;;) {
            try {
                table->row(0);  // the header as it is now, and the count with it
                const std::uint32_t count = table->rowCount();
                if (change == Change::Append) {
                    const Row last = table->row(count - 1);
                    table->append(rowOf(std::get<std::int64_t>(last[0]) + 1, 0));
                } else if (change == Change::Delete) {
                    if (count > 30) table->deleteRow(0);
                    // At a pace that leaves the updater rows that stay in place.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } else {
                    const auto index = static_cast<std::uint32_t>(rng() % count);
                    const Row old = table->lockRow(index);
                    try {
                        table->updateRow(index, rowOf(std::get<std::int64_t>(old[0]),
                                                      std::get<std::int64_t>(old[3]) + 1));
                    } catch (const EngineError&) {
                        table->unlockRow(index);
                        throw;
                    }
                }
            } catch (const EngineError& e) {
                if (!expectedRefusal(e)) throw;
            }
        }
    } catch (const EngineError& e) {
        std::fprintf(stderr, "writer %d: %s\n", static_cast<int>(change), e.what());
    } catch (...) {
    }
    ::_exit(1);
}

// Child processes, killed and waited for however the test ends.
class Children {
public:
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children() {
        for (const pid_t child : pids_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    // Runs body in a new process, which exits when body returns.
    template <typename F>
    void start(F&& body) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            body();
            ::_exit(0);
        }
        pids_.push_back(child);
    }
    // Whether every child still runs.
    bool running() {
        for (const pid_t child : pids_)
            if (::waitpid(child, nullptr, WNOHANG) != 0) return false;
        return true;
    }
    // Waits for every child; true when each exited with 0.
    bool allSucceed() {
        bool ok = true;
        for (const pid_t child : pids_) {
            int status = 0;
            ::waitpid(child, &status, 0);
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        pids_.clear();
        return ok;
    }

private:
    std::vector<pid_t> pids_;
};

class ParadoxConcurrency : public ::testing::TestWithParam<bool> {};

TEST_P(ParadoxConcurrency, DumpsAndCursorMovesBesideWritersSeeOneMomentEach) {
    const bool keyed = GetParam();
    TempFolder folder;
    const auto db = makeLog(folder, keyed, 40);
    Children writers;
    for (const Change change : {Change::Append, Change::Delete, Change::Update})
        writers.start([&] { keepChanging(db, change, keyed ? 7 : 8); });

    const int dumps = slowTier() ? 5000 : 600;
    auto grid = openPatiently(db);
    Cursor cursor(*grid);
    std::mt19937 rng(keyed ? 1 : 2);
    std::set<std::int64_t> firstKeys, versions;
    int gone = 0;
    // At least as many dumps as asked, and on until the writers got somewhere: rows went
    // and rows changed. Writers on a loaded machine may take long to get going.
    const auto enough = [&](int n) {
        return n >= dumps && firstKeys.size() > 2 && versions.size() > 2;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int n = 0;
    for (; !enough(n) && std::chrono::steady_clock::now() < giveUp && !HasFailure(); ++n) {
        try {
            const auto rows = dump(db);
            ASSERT_FALSE(rows.empty());
            ASSERT_EQ(flawOf(rows), "") << "dump " << n;
            firstKeys.insert(std::get<std::int64_t>(rows.front()[0]));
            for (const auto& row : rows) versions.insert(std::get<std::int64_t>(row[3]));
        } catch (const EngineError& e) {
            FAIL() << "dump " << n << ": " << e.what();
        }
        // A few moves of the grid's cursor over the same table, kept open all along.
        for (int move = 0; move < 3; ++move) {
            try {
                cursor.goTo(static_cast<std::uint32_t>(
                    1 + rng() % std::max<std::uint32_t>(1, grid->rowCount())));
                ASSERT_TRUE(whole(cursor.current())) << "cursor move in round " << n;
            } catch (const EngineError& e) {
                // Only a row deleted between the count and the read may be missing.
                ASSERT_EQ(e.code(), code::RecordNotFound) << e.what();
                ++gone;
            }
        }
    }

    EXPECT_TRUE(writers.running()) << "a writer met an error";
    EXPECT_TRUE(enough(n));
    EXPECT_LT(gone, n);
}

// The bytes of a change as a program that takes none of our locks writes them: the change is
// made on copies of the files, then its pieces go over the table's, each file from its end to
// its start, so new BLOBs and blocks come before the blocks and the header that point at
// them, and the .PX comes last.
class LocklessWriter {
public:
    explicit LocklessWriter(const std::filesystem::path& db) : db_(db) {}

    void append(const Row& row) {
        const std::vector<std::string> extensions = {".DB", ".MB", ".PX"};
        for (const auto& ext : extensions) {
            const auto from = std::filesystem::path(db_).replace_extension(ext);
            if (std::filesystem::exists(from))
                std::filesystem::copy_file(from, copyOf(ext),
                                           std::filesystem::copy_options::overwrite_existing);
        }
        openTable(copyOf(".DB"), OpenMode::ReadWrite)->append(row);
        for (const auto& ext : {".MB", ".DB", ".PX"})
            overwrite(copyOf(ext), std::filesystem::path(db_).replace_extension(ext));
    }

private:
    std::filesystem::path copyOf(const std::string& ext) const { return scratch_ / ("LOG" + ext); }

    static void overwrite(const std::filesystem::path& from, const std::filesystem::path& to) {
        if (!std::filesystem::exists(from)) return;
        const Bytes now = readFile(from);
        const Bytes old = readFile(to);
        const int fd = ::open(to.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        constexpr std::size_t kPiece = 512;
        for (std::size_t end = now.size(); end > 0;) {
            const std::size_t start = (end - 1) / kPiece * kPiece;
            const bool same =
                end <= old.size() && std::equal(now.begin() + static_cast<std::ptrdiff_t>(start),
                                                now.begin() + static_cast<std::ptrdiff_t>(end),
                                                old.begin() + static_cast<std::ptrdiff_t>(start));
            if (!same) {
                ASSERT_EQ(::pwrite(fd, now.data() + start, end - start, static_cast<off_t>(start)),
                          static_cast<ssize_t>(end - start));
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            end = start;
        }
        ::close(fd);
    }

    std::filesystem::path db_;
    TempFolder scratch_;
};

// No false damage, no half-written row, and once the writer is done every row.
TEST_P(ParadoxConcurrency, ReadersHoldUpBesideAWriterThatTakesNoLocks) {
    const bool keyed = GetParam();
    TempFolder folder;
    const auto db = makeLog(folder, keyed, 20);
    const int appends = slowTier() ? 1500 : 100;
    std::atomic<bool> written{false}, stop{false};
    std::jthread writer([&] {
        LocklessWriter lockless(db);
        for (int key = 21; key < 21 + appends && !stop; ++key) lockless.append(rowOf(key, key % 5));
        written = true;
    });

    auto grid = openTable(db);
    Cursor cursor(*grid);
    std::mt19937 rng(keyed ? 3 : 4);
    std::size_t longest = 0;
    int dumps = 0;
    bool last = false;  // one more dump after the writer is done
    while (!last && !HasFailure()) {
        last = written;
        try {
            const auto rows = dump(db);
            ++dumps;
            EXPECT_EQ(flawOf(rows, last ? Keys::RunOn : Keys::Rise), "")
                << "dump " << dumps << " of " << rows.size() << " rows";
            longest = std::max(longest, rows.size());
            cursor.goTo(static_cast<std::uint32_t>(1 + rng() % grid->rowCount()));
            EXPECT_TRUE(whole(cursor.current()));
        } catch (const EngineError& e) {
            ADD_FAILURE() << "after " << dumps << " dumps: " << e.what();
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(longest, static_cast<std::size_t>(20 + appends));
    EXPECT_GT(dumps, 10);
}

INSTANTIATE_TEST_SUITE_P(Tables, ParadoxConcurrency, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Keyed" : "Unkeyed"; });

// Four processes append 500 rows each, one change per row, all at once: each waits its turn,
// and every row lands once.
TEST(ParadoxWriters, AppendersOfSeveralProcessesWaitTheirTurn) {
    TempFolder folder;
    const auto db = folder / "LOG.DB";
    ParadoxDriver().create(db, logStructure(false), osFileSystem());
    constexpr int kWriters = 4;
    constexpr int perWriter = 500;
    Children writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.start([&] {
            try {
                // Syncs would only make the turns slow; the slow tier keeps them.
                NoSyncFileSystem noSync;
                FileSystem& fs = slowTier() ? osFileSystem() : noSync;
                auto table = openTable(db, OpenMode::ReadWrite, {}, fs);
                for (int i = 0; i < perWriter; ++i) table->append(rowOf(w * 100000 + i, 0));
                return;
            } catch (const EngineError& e) {
                std::fprintf(stderr, "writer %d: %s\n", w, e.what());
            } catch (...) {
            }
            ::_exit(1);
        });
    }
    EXPECT_TRUE(writers.allSucceed());
    const auto rows = allRows(*openTable(db));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kWriters * perWriter));
    std::set<std::int64_t> keys;
    std::vector<std::int64_t> lastOf(kWriters, -1);
    for (const auto& row : rows) {
        ASSERT_TRUE(whole(row));
        const auto key = std::get<std::int64_t>(row[0]);
        EXPECT_TRUE(keys.insert(key).second) << key << " twice";
        // Each writer's rows keep the order it wrote them in.
        EXPECT_GT(key % 100000, lastOf[key / 100000]);
        lastOf[key / 100000] = key % 100000;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "LOG.JNL"));
}

// A writer kept waiting longer than its wait gives up with the table's own message; within
// its wait it gets through.
TEST(ParadoxWriters, AWriterWaitsForADumpAsLongAsItsWait) {
    TempFolder folder;
    const auto db = makeLog(folder, false, 5);
    auto reader = openTable(db);
    auto writerWith = [&](std::chrono::milliseconds wait) {
        OpenRequest request;
        request.dataFile = db;
        request.lockWait = wait;
        return ParadoxDriver().open(request);
    };
    auto impatient = writerWith(std::chrono::milliseconds(200));
    auto patient = writerWith(std::chrono::milliseconds(5000));
    {
        const TableSnapshot still(*reader);
        const auto started = std::chrono::steady_clock::now();
        const auto e = engineError([&] { impatient->append(rowOf(6, 0)); });
        EXPECT_EQ(e.code(), code::TableInUse);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    }
    std::thread patientWriter;
    std::atomic<bool> through{false};
    {
        const TableSnapshot still(*reader);
        patientWriter = std::thread([&] {
            try {
                patient->append(rowOf(6, 0));
                through = true;
            } catch (const EngineError&) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(reader->rowCount(), 5u);  // the snapshot's moment stays
    }
    patientWriter.join();
    EXPECT_TRUE(through);
    reader->row(0);  // reads the changed table again
    EXPECT_EQ(reader->rowCount(), 6u);
    EXPECT_EQ(flawOf(dump(db)), "");
}

}  // namespace
}  // namespace errlog::engine::paradox
