#pragma once
// The viewer's http proxy, kept out of the process's environment. The media
// library sends every http request to the proxy "http_proxy" names, reading
// no "no_proxy", its requests for the stream relay's address on 127.0.0.1
// too; so the program takes the variable out at start, before any thread
// runs, and hands its value to libcurl with each http:// transfer, where
// "no_proxy" and "NO_PROXY" decide as they did (https, "https_proxy" and
// "all_proxy" stay libcurl's own). Child processes get it back.
//
//     tm::TakeHttpProxyFromEnvironment();  // first in main
//     tm::UseViewerProxy(easy, url);       // with a transfer's address
//     const tm::ChildEnvironment environment;  // for exec: environment.Get()

#include <string>
#include <string_view>
#include <vector>

namespace mirel::tm {

// Takes "http_proxy" out of the environment and keeps its value (an empty
// one too: no proxy). Once, with no other thread running.
void TakeHttpProxyFromEnvironment();
// The kept value; empty when none was set. Any thread.
std::string GetViewerHttpProxy();
// Keeps another value (tests). Any thread.
void SetViewerHttpProxy(std::string proxy);

// Gives the libcurl easy handle `easy` the kept proxy when `url` is an
// http:// address and the value is not empty: libcurl then takes the proxy
// for it as it would from the variable. Any thread.
void UseViewerProxy(void* easy, std::string_view url);

// The environment of a child process: the process's own, as it is when made,
// with "http_proxy" set back to the kept value.
class ChildEnvironment {
public:
    ChildEnvironment();
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;
    // Null-terminated "NAME=value" entries, valid while this object lives.
    char* const* Get() const { return m_Pointers.data(); }

private:
    std::vector<std::string> m_Entries;
    std::vector<char*> m_Pointers;
};

}  // namespace mirel::tm
