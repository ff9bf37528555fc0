// The key-value store on LMDB in a scratch folder: records, growth, the
// one-held-value rule, and the side files that decide what the next run opens.

#include "Periphery/KeyValueStore.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using tm::TDesC8;
using tm::db::KeyValueStore;
using tm::db::ValueView;

constexpr uint64_t kPage = 4096;
const char* const kStore = "images.db";

TDesC8 View(const std::string& text) { return TDesC8(text.data(), int32_t(text.size())); }
std::string Text(const ValueView& value) {
    const tm::CStringA text = tm::db::ValueToString(value);
    return std::string(text.CStr(), size_t(text.Length()));
}
uint64_t RoundUp(uint64_t size) { return (size + kPage - 1) / kPage * kPage; }

class KeyValueStoreTest : public ::testing::Test {
protected:
    tm::shared_ptr<KeyValueStore> OpenStore(uint64_t mapSize = 1 << 20) {
        auto store = tm::make_shared<KeyValueStore>();
        EXPECT_TRUE(store->Open(folder.Filter(), kStore, mapSize));
        return store;
    }
    // Every record as "key=value", in the order the walk gives them.
    static std::vector<std::string> Entries(KeyValueStore& store) {
        std::vector<std::string> entries;
        store.ProcessEntries(tm::MakeStaticFunction<void, const std::pair<ValueView, ValueView>&>(
            [&entries](const std::pair<ValueView, ValueView>& entry) {
                entries.push_back(Text(entry.first) + "=" + Text(entry.second));
            }));
        return entries;
    }

    ScratchFolder folder;
    LogCapture log;
};

TEST_F(KeyValueStoreTest, RecordsArePutReadErasedAndWalkedInKeyOrder) {
    auto store = OpenStore();
    EXPECT_TRUE(store->Put("beta", "2"));
    EXPECT_TRUE(store->Put("alpha", "1"));
    EXPECT_TRUE(store->Put("gamma", "3"));
    const std::string binary("\0\x01\xff", 3);
    EXPECT_TRUE(store->Put("bin", View(binary)));
    {
        ValueView value = store->Get("bin");
        ASSERT_EQ(value.size, 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data), value.size), binary);
        EXPECT_TRUE(value.holder);
        tm::db::ValueBlob blob(value);
        EXPECT_EQ(blob.GetSize(), 3u);
        EXPECT_EQ(blob.GetData(), value.data);
        EXPECT_TRUE(blob.GetPath().IsEmpty());
    }
    const std::string bin = "bin=" + binary;
    EXPECT_EQ(Entries(*store), (std::vector<std::string>{"alpha=1", "beta=2", bin, "gamma=3"}));
    store->Erase("beta");
    EXPECT_EQ(Entries(*store), (std::vector<std::string>{"alpha=1", bin, "gamma=3"}));
    EXPECT_EQ(store->GetStoredBytes(), 5u + 1 + 3 + 3 + 5 + 1);  // alpha, bin, gamma
    EXPECT_EQ(log.Size(), 0u) << log.Text();
}

TEST_F(KeyValueStoreTest, PutOfAnExistingKeyReplacesValueAndCount) {
    auto store = OpenStore();
    EXPECT_TRUE(store->Put("key", "a much longer first value"));
    EXPECT_TRUE(store->Put("key", "v2"));
    EXPECT_EQ(Text(store->Get("key")), "v2");
    EXPECT_EQ(store->GetStoredBytes(), 3u + 2u);
    EXPECT_EQ(Entries(*store), std::vector<std::string>{"key=v2"});
}

TEST_F(KeyValueStoreTest, CountOfRecordsFromEarlierRunsNeverGoesBelowZero) {
    OpenStore()->Put("old", "record of an earlier run");
    auto store = OpenStore();
    EXPECT_EQ(store->GetStoredBytes(), 0u);
    store->Erase("old");
    EXPECT_EQ(store->GetStoredBytes(), 0u);
    EXPECT_TRUE(store->Put("new", "12345"));
    EXPECT_EQ(store->GetStoredBytes(), 8u);
}

TEST_F(KeyValueStoreTest, TinyMapGrowsOnceForALargeRecord) {
    auto store = OpenStore(2 * kPage);
    const uint64_t before = store->GetMapSize();
    const std::string value(100000, 'x');
    ASSERT_TRUE(store->Put("big", View(value)));
    const uint64_t grown = RoundUp(2 * (before + 3) + value.size());
    EXPECT_EQ(store->GetMapSize(), grown);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"I: KeyValueStore::GrowAndInsert: map size changed, new size=" +
                                                    std::to_string(grown)});
    EXPECT_EQ(store->Get("big").size, value.size());
    store.reset();
    EXPECT_EQ(folder.Read(std::string(kStore) + ".mapsize"), std::to_string(grown) + "\n");
}

// With 64-bit map sizes one growth always makes room; what is left is a
// growth that the address space refuses. The child limits its address space
// so that the grown map cannot be mapped.
void PutBeyondTheAddressSpace(const std::string& root) {
    LogCapture log;
    auto store = tm::make_shared<KeyValueStore>();
    if (!store->Open(tm::CreateWin32Filter(TDesC8(root.c_str())), kStore, 2 * kPage)) ::_exit(2);
    if (!store->Put("small", "kept")) ::_exit(3);
    const std::string big(64 << 20, 'v');
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    rlimit saved{};
    if (pages <= 0 || ::getrlimit(RLIMIT_AS, &saved) != 0) ::_exit(4);
    const rlimit tight{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (16 << 20), saved.rlim_max};
    if (::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(4);
    const bool stored = store->Put("big", View(big));
    ::setrlimit(RLIMIT_AS, &saved);
    if (stored) ::_exit(5);
    if (!log.Contains("W: KeyValueStore::GrowAndInsert: map full, grow failed")) ::_exit(6);
    if (!log.ContainsText("E: KeyValueStore: mdb_env_set_mapsize failed, rc=12; reopening with map size ")) ::_exit(7);
    // The environment was opened again: the store goes on with what it held.
    if (Text(store->Get("small")) != "kept" || store->Get("big").size != 0) ::_exit(8);
    if (!store->Put("next", "fits")) ::_exit(9);
    ::_exit(0);
}

TEST_F(KeyValueStoreTest, RecordThatStillDoesNotFitFailsAndTheStoreGoesOn) {
    EXPECT_EXIT(PutBeyondTheAddressSpace(folder.Root()), ::testing::ExitedWithCode(0), "");
}

TEST_F(KeyValueStoreTest, HeldValueBlocksEveryOtherOperation) {
    auto store = OpenStore();
    store->Put("a", "1");
    store->Put("b", "2");
    ValueView held = store->Get("a");
    ASSERT_EQ(Text(held), "1");

    const ValueView second = store->Get("b");
    EXPECT_EQ(second.size, 0u);
    EXPECT_EQ(second.data, nullptr);
    EXPECT_FALSE(second.holder);
    EXPECT_FALSE(store->Put("c", "3"));
    store->Erase("a");
    EXPECT_EQ(Entries(*store), std::vector<std::string>{});
    for (const char* line :
         {"E: KeyValueStore: exception was thrown in Get()", "E: KeyValueStore: exception was thrown in Put()",
          "E: KeyValueStore: exception was thrown in Erase()",
          "E: KeyValueStore: exception was thrown in ProcessEntries()"})
        EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_TRUE(log.ContainsText("TMCHECKM: m_Transaction.IsExpired()"));

    held = ValueView();
    EXPECT_EQ(Text(store->Get("b")), "2");
    EXPECT_EQ(Entries(*store), (std::vector<std::string>{"a=1", "b=2"}));
}

TEST_F(KeyValueStoreTest, AbsentKeyGivesTheEmptyViewAndTheNextCallIsAllowed) {
    auto store = OpenStore();
    const ValueView absent = store->Get("missing");
    EXPECT_EQ(absent.size, 0u);
    EXPECT_EQ(absent.data, nullptr);
    EXPECT_FALSE(absent.holder);
    EXPECT_TRUE(store->Put("missing", "now here"));
    EXPECT_EQ(log.Size(), 0u) << log.Text();
}

TEST_F(KeyValueStoreTest, ErasingAnAbsentKeyWarnsAndChangesNothing) {
    auto store = OpenStore();
    store->Put("kept", "1");
    store->Erase("absent");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: KeyValueStore: tried to erase non-existent entry"});
    EXPECT_EQ(Entries(*store), std::vector<std::string>{"kept=1"});
    EXPECT_EQ(store->GetStoredBytes(), 5u);
}

TEST_F(KeyValueStoreTest, StoreThatIsNotOpenReportsEveryOperation) {
    // Never opened, and one whose Open failed (its folder does not exist).
    auto failed = tm::make_shared<KeyValueStore>();
    EXPECT_FALSE(failed->Open(folder.Filter(), "no/such/folder/store.db", 1 << 20));
    EXPECT_TRUE(log.ContainsText("E: KeyValueStore::Open: mdb_env_open failed, rc=2"));
    for (auto store : {tm::make_shared<KeyValueStore>(), failed}) {
        log.Clear();
        EXPECT_FALSE(store->Put("k", "v"));
        EXPECT_EQ(store->Get("k").size, 0u);
        store->Erase("k");
        Entries(*store);
        EXPECT_EQ(store->GetMapSize(), 0u);
        std::vector<std::string> reports;
        for (const std::string& line : log.Lines())
            if (line.rfind("E: KeyValueStore:", 0) == 0) reports.push_back(line);
        EXPECT_EQ(reports, (std::vector<std::string>{"E: KeyValueStore: exception was thrown in Put()",
                                                     "E: KeyValueStore: exception was thrown in Get()",
                                                     "E: KeyValueStore: exception was thrown in Erase()",
                                                     "E: KeyValueStore: exception was thrown in ProcessEntries()"}));
        EXPECT_TRUE(log.ContainsText("TMCHECKM: m_Impl->IsOpen()"));
    }
    auto open = OpenStore();
    log.Clear();
    EXPECT_FALSE(open->Open(folder.Filter(), kStore, 1 << 20));
    EXPECT_TRUE(log.Contains("E: KeyValueStore: exception was thrown in Open()"));
    EXPECT_TRUE(log.ContainsText("TMCHECKM: !m_Env"));
}

TEST_F(KeyValueStoreTest, WalkThatKeepsAViewOrCallsTheStoreIsReported) {
    auto store = OpenStore();
    store->Put("a", "1");
    store->Put("b", "2");
    ValueView kept;
    std::vector<uint32_t> nestedSizes;
    store->ProcessEntries(tm::MakeStaticFunction<void, const std::pair<ValueView, ValueView>&>(
        [&](const std::pair<ValueView, ValueView>& entry) {
            nestedSizes.push_back(store->Get("a").size);  // refused, not a deadlock
            kept = entry.second;
        }));
    EXPECT_EQ(nestedSizes, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(log.Count("E: KeyValueStore: exception was thrown in Get()"), 2u);
    EXPECT_TRUE(log.Contains("E: KeyValueStore: exception was thrown in ProcessEntries()"));
    EXPECT_EQ(Text(kept), "2");
    EXPECT_FALSE(store->Put("c", "3"));
    kept = ValueView();
    EXPECT_TRUE(store->Put("c", "3"));
}

TEST_F(KeyValueStoreTest, CloseRecordsTheMapSizeAndMovesTheLockFileBack) {
    auto store = OpenStore(1 << 20);
    store->Put("k", "v");
    EXPECT_TRUE(folder.Exists(std::string(kStore) + ".lock"));
    EXPECT_FALSE(folder.Exists(kStore));
    store.reset();
    EXPECT_EQ(folder.Read(std::string(kStore) + ".mapsize"), "1048576\n");
    EXPECT_TRUE(folder.Exists(kStore));
    EXPECT_FALSE(folder.Exists(std::string(kStore) + ".lock"));
    EXPECT_FALSE(folder.Exists(std::string(kStore) + ".mapsize.tmp"));

    // The recorded size wins over the requested one, and the records are there.
    store = OpenStore(1 << 16);
    EXPECT_EQ(store->GetMapSize(), 1u << 20);
    EXPECT_EQ(Text(store->Get("k")), "v");
}

TEST_F(KeyValueStoreTest, LeftoverLockFileIsThrownAway) {
    OpenStore()->Put("k", "closed in order");
    folder.Write(std::string(kStore) + ".lock", "store of a run that crashed");
    auto store = OpenStore();
    EXPECT_EQ(Text(store->Get("k")), "closed in order");
    store.reset();
    EXPECT_FALSE(folder.Exists(std::string(kStore) + ".lock"));
}

TEST_F(KeyValueStoreTest, StoreWithoutMapSizeFileIsReplacedAtClose) {
    OpenStore()->Put("old", "1");
    std::remove(folder.Path(std::string(kStore) + ".mapsize").c_str());
    auto store = OpenStore();
    EXPECT_EQ(store->Get("old").size, 0u);
    EXPECT_TRUE(folder.Exists(kStore));  // left alone while the new store is open
    store->Put("new", "2");
    store.reset();
    EXPECT_EQ(Entries(*OpenStore()), std::vector<std::string>{"new=2"});
}

TEST_F(KeyValueStoreTest, FileMadeWithALargerMapIsReopenedWithRoomToGrow) {
    {
        auto store = OpenStore(1 << 20);
        for (int i = 0; i < 20; ++i) store->Put(("key" + std::to_string(i)).c_str(), View(std::string(8000, 'x')));
    }
    folder.Write(std::string(kStore) + ".mapsize", "8192\n");
    auto store = OpenStore(1 << 20);
    const uint64_t size = store->GetMapSize();
    EXPECT_EQ(size % (2 * kPage), 0u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"I: KeyValueStore::Open: reopening db with map size " +
                                                    std::to_string(size)});
    EXPECT_EQ(Entries(*store).size(), 20u);
}

// A store closed in order and then cut (a full disk) or overwritten still has
// its side file; reading a page past the cut would fault the process.
TEST_F(KeyValueStoreTest, StoreCutShortOrUnreadableOpensAsANewStore) {
    struct Row {
        const char* name;
        uint64_t (*length)(uint64_t whole);  // the file's new length
        const char* fill;                    // overwrites the file when set
        const char* expected;                // the log line, without the sizes for a cut
    };
    const Row rows[] = {
        {"half", [](uint64_t whole) { return whole / 2 / kPage * kPage; }, nullptr, "holds"},
        {"one page short", [](uint64_t whole) { return whole - kPage; }, nullptr, "holds"},
        {"inside a page", [](uint64_t whole) { return whole - kPage / 2; }, nullptr, "holds"},
        {"first page only", [](uint64_t) { return kPage; }, nullptr, "is not a readable store (rc=-30793)"},
        {"a few bytes", [](uint64_t) { return uint64_t(100); }, nullptr, "is not a readable store (rc=-30793)"},
        {"overwritten", nullptr, "not a store", "is not a readable store (rc=-30793)"},
        {"empty", [](uint64_t) { return uint64_t(0); }, nullptr, nullptr},  // LMDB makes a new store in it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const auto open = [&] {
            auto store = tm::make_shared<KeyValueStore>();
            EXPECT_TRUE(store->Open(scratch.Filter(), kStore, 1 << 20));
            return store;
        };
        {
            auto store = open();
            for (int i = 0; i < 40; ++i)
                store->Put(("key" + std::to_string(i)).c_str(), View(std::string(i % 2 ? 3000 : 300, 'v')));
        }
        const std::string path = scratch.Path(kStore);
        const uint64_t whole = std::filesystem::file_size(path);
        ASSERT_GT(whole, 8 * kPage);
        if (row.fill)
            scratch.Write(kStore, std::string(2 * kPage, row.fill[0]) + row.fill);
        else
            std::filesystem::resize_file(path, row.length(whole));
        log.Clear();

        auto store = open();
        EXPECT_EQ(store->Get("key1").size, 0u);
        EXPECT_EQ(Entries(*store), std::vector<std::string>{});
        if (!row.expected) {
            EXPECT_EQ(log.Size(), 0u) << log.Text();
        } else if (std::string(row.expected) == "holds") {
            EXPECT_EQ(log.Lines(),
                      std::vector<std::string>{"W: KeyValueStore::Open: images.db holds " +
                                               std::to_string(row.length(whole)) + " of the " + std::to_string(whole) +
                                               " bytes its meta page records; starting a new store"});
        } else {
            EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: KeyValueStore::Open: images.db " +
                                                            std::string(row.expected) + "; starting a new store"});
        }
        EXPECT_TRUE(store->Put("new", "1"));
        store.reset();
        EXPECT_EQ(Entries(*open()), std::vector<std::string>{"new=1"});
    }
}

TEST_F(KeyValueStoreTest, MapNeverGrowsPastItsLimit) {
    auto store = tm::make_shared<KeyValueStore>();
    store->SetMapSizeLimit(40 * kPage);
    ASSERT_TRUE(store->Open(folder.Filter(), kStore, 1000 * kPage));  // the request is held to the limit too
    EXPECT_EQ(store->GetMapSize(), 40 * kPage);
    store.reset();

    store = tm::make_shared<KeyValueStore>();
    store->SetMapSizeLimit(40 * kPage + 100);
    std::remove(folder.Path(kStore).c_str());
    std::remove(folder.Path(std::string(kStore) + ".mapsize").c_str());
    ASSERT_TRUE(store->Open(folder.Filter(), kStore, 8 * kPage));
    const std::string value(100000, 'x');
    // The doubling would pass the limit: the map grows to the limit's last page.
    ASSERT_TRUE(store->Put("first", View(value)));
    EXPECT_EQ(store->GetMapSize(), 40 * kPage);
    log.Clear();
    EXPECT_FALSE(store->Put("second", View(value)));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: KeyValueStore::GrowAndInsert: the map is at its limit of " +
                                                         std::to_string(40 * kPage + 100) + " bytes",
                                                     "W: KeyValueStore::GrowAndInsert: map full, grow failed"}));
    EXPECT_EQ(store->GetMapSize(), 40 * kPage);
    EXPECT_EQ(store->Get("first").size, value.size());
    EXPECT_TRUE(store->Put("small", "fits"));
}

TEST_F(KeyValueStoreTest, SizeRecordedForAStoreThatIsGoneIsIgnored) {
    folder.Write(std::string(kStore) + ".mapsize", "8192\n");
    auto store = OpenStore(1 << 20);
    EXPECT_EQ(store->GetMapSize(), uint64_t(1) << 20);
    EXPECT_FALSE(folder.Exists(std::string(kStore) + ".mapsize"));
}

TEST_F(KeyValueStoreTest, ViewOutlivingTheStoreKeepsItOpenUntilDropped) {
    auto store = OpenStore();
    store->Put("k", "value");
    ValueView value = store->Get("k");
    store.reset();
    EXPECT_EQ(Text(value), "value");
    EXPECT_FALSE(folder.Exists(std::string(kStore) + ".mapsize"));
    value = ValueView();
    EXPECT_TRUE(folder.Exists(std::string(kStore) + ".mapsize"));
    EXPECT_TRUE(folder.Exists(kStore));
}

}  // namespace
}  // namespace mirel
