/*
 * Feeds the device queries fixed input and compares exact text, then asks the running machine and
 * checks mainly the shape of the answer, since real values differ from host to host. Adapter lists
 * go in through a process-wide lister override, release strings and a file path straight into the
 * helpers in tm_private. The device id takes no input, so its test compares results across threads
 * and calls; it is the one test here that calls GetDeviceId, which leaves the first call for its
 * threads to race on.
 */
#include "Periphery/DeviceInfo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;

std::string Str(const CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Whether `text` has the shape of `pattern`: 'x' a lower-case hexadecimal
// digit, '9' a decimal digit, any other character itself.
bool HasShape(const std::string& text, const std::string& pattern) {
    // Equal sizes are what make pattern[i] valid for every i below.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (pattern[i] == 'x' ? !(digit || (c >= 'a' && c <= 'f')) : pattern[i] == '9' ? !digit : c != pattern[i])
            return false;
    }
    return true;
}

// TestAdapters takes no argument, so the list it answers with travels through this global and must
// be set before GetMacAddress is called.
std::vector<tm::NetworkAdapter> g_Adapters;
std::vector<tm::NetworkAdapter> TestAdapters() { return g_Adapters; }

tm::NetworkAdapter Adapter(const char* name, std::vector<uint8_t> address, bool loopback = false) {
    tm::NetworkAdapter adapter;
    adapter.name = CStringA(name);
    adapter.loopback = loopback;
    adapter.address = std::move(address);
    return adapter;
}

TEST(DeviceInfoTest, MacTextIsTheFirstRealAdapterLowNibbleFirst) {
    // Each byte is written with its low digit first: 0x1A gives "a1" and 0x5E gives "e5".
    const std::vector<uint8_t> mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const struct {
        const char* name;
        std::vector<tm::NetworkAdapter> adapters;
        const char* text;
    } rows[] = {
        {"no adapter", {}, ""},
        {"one adapter", {Adapter("eth0", mac)}, "00a1b2c3d4e5"},
        {"loopback and zero addresses skipped",
         {Adapter("lo", {0, 0, 0, 0, 0, 0}, true), Adapter("lo2", {1, 2, 3, 4, 5, 6}, true),
          Adapter("dummy", {0, 0, 0, 0, 0, 0}), Adapter("eth0", mac), Adapter("wlan0", {0xFF, 1, 2, 3, 4, 5})},
         "00a1b2c3d4e5"},
        {"only a loopback", {Adapter("lo", {1, 2, 3, 4, 5, 6}, true)}, ""},
        {"eight bytes", {Adapter("fw0", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0})}, "21436587a9cbed0f"},
        {"longer than eight: the first eight",
         {Adapter("ib0", {0x80, 0, 0x02, 0x08, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x02, 0xC9, 0x03, 0, 0x0A, 0xB1,
                          0xC2})},
         "08002080ef080000"},
        {"a short address", {Adapter("tun0", {0xAB})}, "ba"},
    };
    // The override holds until it is replaced, so the loop uses EXPECT, not ASSERT: a failing row
    // must not skip the reset below.
    tm::SetAdapterListerOverride(&TestAdapters);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_Adapters = row.adapters;
        EXPECT_EQ(Str(tm::GetMacAddress()), row.text);
    }
    // Without this reset the query below would get the last row's list again instead of the
    // machine's.
    tm::SetAdapterListerOverride(nullptr);

    // This machine's own list: no adapter, or 12 to 16 lower-case hexadecimal digits.
    const std::string own = Str(tm::GetMacAddress());
    EXPECT_TRUE(own.empty() || HasShape(own, std::string(own.size(), 'x'))) << own;
    EXPECT_TRUE(own.empty() || own.size() % 2 == 0) << own;
    EXPECT_LE(own.size(), 16u);
}

TEST(DeviceInfoTest, OsNameAndVersion) {
    EXPECT_EQ(Str(tm::GetOSName()), "windows");
    const struct {
        const char* release;
        const char* version;
    } rows[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15.133.1-microsoft-standard-WSL2", "5.15.133"},
        {"6.8", "6.8.0"},
        {"6.8.rc1", "6.8.0"},
        {"4..2", "4.0.0"},
        {"", "0.0.0"},
        {"generic", "0.0.0"},
        {"99999999999.2147483648.7", "2147483647.2147483647.7"},
        {"99999999999.99999999999.99999999999", "2147483647.2147483647.2147483647"},  // 32 characters
    };
    // Reading stops at the first part that is not a number, and the parts not reached become 0:
    // "4..2" ends at its empty second part, so the 2 is not used. A number too large is held at
    // 2147483647.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.release);
        EXPECT_EQ(Str(tm::tm_private::OSVersionFromRelease(tm::TDesC8(row.release))), row.version);
    }
    // This machine's version: three numbers from its kernel release.
    const std::string own = Str(tm::GetOSVersion());
    EXPECT_EQ(std::count(own.begin(), own.end(), '.'), 2) << own;
    EXPECT_EQ(own.find_first_not_of("0123456789."), std::string::npos) << own;
    // Three numbers of at most ten digits and two dots make 32.
    EXPECT_LE(own.size(), 32u);
}

TEST(DeviceInfoTest, ModelNameIsTheFirstLineOrEmpty) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "mirel-product-name-test";
    const struct {
        const char* content;  // null: no file
        const char* name;
    } rows[] = {
        {"Standard PC (Q35 + ICH9, 2009)\n", "Standard PC (Q35 + ICH9, 2009)"},
        {"  ThinkPad X1  \nsecond line\n", "ThinkPad X1"},
        {"", "empty"},
        {" \n", "empty"},
        {nullptr, "empty"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content ? row.content : "no file");
        // Each row starts without the file, so the null row does not read the text of the row
        // before.
        std::filesystem::remove(file);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is read.
        if (row.content) std::ofstream(file) << row.content;
        EXPECT_EQ(Str(tm::tm_private::ReadModelName(file.c_str())), row.name);
    }
    std::filesystem::remove(file);
    const std::string own = Str(tm::GetModelName());
    // A model that cannot be read gives the word "empty", not an empty string.
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(own.find('\n'), std::string::npos);
}

TEST(DeviceInfoTest, DeviceIdIsOneRandomUuidPerRun) {
    // The first calls race: one id is made and every thread gets it.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector keeps its size meanwhile, so the
    // references stay valid without a lock.
    for (std::string& s : seen) threads.emplace_back([&s] { s = Str(tm::GetDeviceId()); });
    for (std::thread& t : threads) t.join();

    const CStringA& first = tm::GetDeviceId();
    const std::string id = Str(first);
    // Version 4 (random), variant 1.
    EXPECT_TRUE(HasShape(id, "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx")) << id;
    // Position 19 is the first digit of the fourth group (8+1+4+1+4+1); variant 1 sets its top
    // bits to 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id.at(19)), std::string::npos) << id;
    for (const std::string& s : seen) EXPECT_EQ(s, id);
    // Equal addresses show that one stored object is returned by reference, not a new copy for
    // each call.
    EXPECT_EQ(&tm::GetDeviceId(), &first);
    EXPECT_EQ(Str(tm::GetDeviceId()), id);
}

}  // namespace
}  // namespace mirel
