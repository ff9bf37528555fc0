#pragma once
// The HTTP cookie store: makes sure the cookie file exists, emptied, and knows
// its full path, which the HTTP manager hands to the transfer layer as cookie
// file and cookie jar. The program never reads the file itself.

#include "Core/Referenced.h"
#include "Core/String.h"

namespace mirel::tm {

class FSFilter;

class Cookie : public Referenced {
public:
    // Creates or empties `fileName` through the folder filter (owner-only
    // access) and keeps its full path; when the file cannot be created, logs
    // the failure and keeps the bare file name.
    Cookie(const shared_ptr<FSFilter>& filter, const TDesC8& fileName);
    ~Cookie() override;
    Cookie(const Cookie&) = delete;
    Cookie& operator=(const Cookie&) = delete;

    // The cookie file's path (UTF-8).
    const CStringA& GetPath() const noexcept { return path; }
    const shared_ptr<FSFilter>& GetFilter() const noexcept { return filter; }

    shared_ptr<FSFilter> filter;
    // The full path as the opened file reports it, or the bare file name.
    CStringA path;
};

}  // namespace mirel::tm
