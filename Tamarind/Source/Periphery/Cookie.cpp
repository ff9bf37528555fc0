#include "Periphery/Cookie.h"

#include "Core/Logger.h"
#include "FIO/VFS.h"

#include <sys/stat.h>

namespace mirel::tm {

Cookie::Cookie(const shared_ptr<FSFilter>& folder, const TDesC8& fileName) : filter(folder) {
    shared_ptr<File> file;
    if (filter) file = filter->OpenFile(fileName, FSFilter::CreateAlways, FSFilter::AccessWrite);
    if (!file) {
        TMLOG(LogError, "Cookie::Cookie: Failed to open cookie file");
        path = CStringA(fileName);
        return;
    }
    // The HTTP library keeps session cookies here: owner-only, also for a file
    // left by an earlier run with wider rights.
    if (auto* host = dynamic_cast<Win32File*>(file.get()); host && host->IsOpen()) ::fchmod(host->fd, 0600);
    path = file->GetPath();
}

Cookie::~Cookie() = default;

}  // namespace mirel::tm
