/*
 * Gathers facts that identify the machine: network adapters, a hardware address, the system
 * version, the model name and a device id. The public getters fetch raw data from the system and
 * leave the text work to the tm_private helpers. Adapter queries go through a replaceable lister
 * held in an atomic pointer. Failures come back as an empty list, an empty string or a fixed word,
 * so callers get no error code.
 */
#include "Periphery/DeviceInfo.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <stdio.h>
#include <sys/utsname.h>
#include <uuid/uuid.h>

namespace mirel::tm {

namespace {

std::atomic<AdapterLister> g_AdapterLister{nullptr};

std::vector<NetworkAdapter> SystemAdapters() {
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return adapters;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives one entry per interface and address family; only AF_PACKET entries
        // carry the hardware address. An entry may have no address at all, hence the null test
        // first.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // The reported length is held to the array's size so that the copy below cannot read past
        // it.
        const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        NetworkAdapter adapter;
        adapter.name = CStringA(entry->ifa_name ? entry->ifa_name : "");
        adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    ::freeifaddrs(list);
    return adapters;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

CStringA MakeDeviceId() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return CStringA(text);
}

}  // namespace

std::vector<NetworkAdapter> ListNetworkAdapters() {
    // Loaded once into a local, so the null test and the call see the same pointer even if another
    // thread changes the override between them. A null override brings back the system list.
    const AdapterLister lister = g_AdapterLister.load();
    return lister ? lister() : SystemAdapters();
}

void SetAdapterListerOverride(AdapterLister lister) { g_AdapterLister.store(lister); }

CStringA GetMacAddress() {
    for (const NetworkAdapter& adapter : ListNetworkAdapters()) {
        if (adapter.loopback) continue;
        // An adapter whose address is empty or all zeros is passed over too; the first one left
        // wins, so the result depends on list order.
        if (std::any_of(adapter.address.begin(), adapter.address.end(), [](uint8_t b) { return b != 0; }))
            return tm_private::FormatMacAddress(adapter.address);
    }
    return CStringA();
}

CStringA GetOSName() { return CStringA("windows"); }

CStringA GetOSVersion() {
    utsname name{};
    if (::uname(&name) != 0) return CStringA();
    return tm_private::OSVersionFromRelease(TDesC8(name.release));
}

CStringA GetModelName() { return tm_private::ReadModelName("/sys/class/dmi/id/product_name"); }

// The id is random and is not stored, so it holds for this process only and differs in the next
// run.
const CStringA& GetDeviceId() {
    // Made once, on the first call, whichever thread makes it.
    static const CStringA id = MakeDeviceId();
    return id;
}

namespace tm_private {

CStringA FormatMacAddress(const std::vector<uint8_t>& address) {
    static const char kDigits[] = "0123456789abcdef";
    CStringA text;
    // At most 8 bytes are written, with no separators: 0x1A 0x2B gives "a1b2".
    const size_t length = std::min<size_t>(address.size(), 8);
    for (size_t i = 0; i < length; ++i) {
        // Low nibble first: the servers key on this form.
        const char pair[2] = {kDigits[address[i] & 0x0F], kDigits[address[i] >> 4]};
        text.Append(TDesC8(pair, 2));
    }
    return text;
}

// Reads up to three leading numbers and leaves missing ones at 0: "5.15.0-91-generic" gives
// "5.15.0", "6.1-rc3" gives "6.1.0", and text without a leading digit gives "0.0.0".
CStringA OSVersionFromRelease(const TDesC8& release) {
    int numbers[3] = {0, 0, 0};
    const int32_t n = release.Length();
    int32_t i = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            // Numbers are joined by single dots; anything else ends the version.
            if (i + 1 >= n || release[i] != '.' || !IsDigit(release[i + 1])) break;
            ++i;
        }
        long long value = 0;
        // Capping at each digit keeps the next multiplication and the cast to int in range. Three
        // capped numbers and two dots take exactly 32 characters.
        for (; i < n && IsDigit(release[i]); ++i) value = std::min<long long>(value * 10 + (release[i] - '0'), INT_MAX);
        numbers[part] = int(value);
    }
    CStringA text;
    text.Format("%d.%d.%d", numbers[0], numbers[1], numbers[2]);
    return text.Length() <= 32 ? text : CStringA();
}

// Takes the first line of at most 256 bytes, trimmed of blanks at both ends. A file that cannot be
// opened and a blank line both give "empty".
CStringA ReadModelName(const char* path) {
    char buffer[257] = {};
    size_t length = 0;
    if (FILE* file = ::fopen(path, "rb")) {
        length = ::fread(buffer, 1, sizeof buffer - 1, file);
        ::fclose(file);
    }
    TDesC8 text(buffer, int32_t(length));
    const int32_t end = text.FindChar('\n');
    if (end >= 0) text = text.Mid(0, end);
    int32_t begin = 0;
    int32_t stop = text.Length();
    while (begin < stop && IsBlank(text[begin])) ++begin;
    while (stop > begin && IsBlank(text[stop - 1])) --stop;
    return stop > begin ? CStringA(text.Mid(begin, stop - begin)) : CStringA("empty");
}

}  // namespace tm_private
}  // namespace mirel::tm
