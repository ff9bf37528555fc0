#pragma once
// How the device introduces itself to servers: the hardware address text, the
// operating system's name and version, the model name and the device id. The
// texts are part of the device's identity on the servers: keep their forms.
//
//     query["mac_addr"].push_back(tm::GetMacAddress());
//     query["device_id"].push_back(tm::GetDeviceId());

#include "Core/String.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

// One network interface as the system lists it.
struct NetworkAdapter {
    CStringA name;
    bool loopback = false;
    std::vector<uint8_t> address;  // hardware address bytes
};

// The system's interfaces with a hardware address, in the system's order.
std::vector<NetworkAdapter> ListNetworkAdapters();
// Replaces what ListNetworkAdapters answers (tests); null restores the system's list.
using AdapterLister = std::vector<NetworkAdapter> (*)();
void SetAdapterListerOverride(AdapterLister lister);

// The address of the first adapter that is not a loopback and has a non-zero
// address: at most 8 bytes, each as two lower-case hexadecimal digits, the low
// nibble first (00-1A-2B-3C-4D-5E gives "00a1b2c3d4e5"); empty without one.
CStringA GetMacAddress();
// Always "windows": the value the servers know the product by.
CStringA GetOSName();
// "major.minor.patch" of the kernel release; at most 32 characters.
CStringA GetOSVersion();
// The machine's product name (DMI), or "empty" when it cannot be read.
CStringA GetModelName();
// A random UUID, lower-case 8-4-4-4-12 hexadecimal digits, made once per run:
// every call answers the same id. Any thread.
const CStringA& GetDeviceId();

namespace tm_private {

// The MAC text of an address (at most its first 8 bytes).
CStringA FormatMacAddress(const std::vector<uint8_t>& address);
// "%d.%d.%d" of the first three numbers of a release text such as
// "6.1.0-18-amd64"; a missing number is 0, a huge one 2147483647.
CStringA OSVersionFromRelease(const TDesC8& release);
// The first line of a product-name file, or "empty" when it is missing or blank.
CStringA ReadModelName(const char* path);

}  // namespace tm_private
}  // namespace mirel::tm
