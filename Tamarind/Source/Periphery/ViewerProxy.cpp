#include "Periphery/ViewerProxy.h"

#include <cstdlib>
#include <curl/curl.h>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace mirel::tm {

namespace {

constexpr const char kVariable[] = "http_proxy";

std::mutex g_ProxyMutex;
std::string g_Proxy;      // g_ProxyMutex
bool g_ProxySet = false;  // g_ProxyMutex: the variable was set at start

}  // namespace

void TakeHttpProxyFromEnvironment() {
    const char* value = std::getenv(kVariable);
    if (!value) return;
    {
        std::lock_guard<std::mutex> lock(g_ProxyMutex);
        g_Proxy = value;
        g_ProxySet = true;
    }
    ::unsetenv(kVariable);
}

std::string GetViewerHttpProxy() {
    std::lock_guard<std::mutex> lock(g_ProxyMutex);
    return g_Proxy;
}

void SetViewerHttpProxy(std::string proxy) {
    std::lock_guard<std::mutex> lock(g_ProxyMutex);
    g_Proxy = std::move(proxy);
    g_ProxySet = !g_Proxy.empty();
}

void UseViewerProxy(void* easy, std::string_view url) {
    if (url.size() < 7 || ::strncasecmp(url.data(), "http://", 7) != 0) return;
    const std::string proxy = GetViewerHttpProxy();
    // An empty variable named no proxy; an empty option would switch off the others too.
    if (!proxy.empty()) curl_easy_setopt(static_cast<CURL*>(easy), CURLOPT_PROXY, proxy.c_str());
}

ChildEnvironment::ChildEnvironment() {
    const std::string prefix = std::string(kVariable) + "=";
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::string_view(*entry).substr(0, prefix.size()) != prefix) m_Entries.emplace_back(*entry);
    {
        std::lock_guard<std::mutex> lock(g_ProxyMutex);
        if (g_ProxySet) m_Entries.push_back(prefix + g_Proxy);
    }
    for (std::string& entry : m_Entries) m_Pointers.push_back(entry.data());
    m_Pointers.push_back(nullptr);
}

}  // namespace mirel::tm
