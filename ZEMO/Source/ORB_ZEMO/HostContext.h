#pragma once
// zemo::HostContext: what the host hands to the application object, which
// keeps a copy for its whole life: the skin file system, the settings and
// temporary folders, the font factory, the HTTP manager, the extra skin-folder
// function and the render window.
//
//     zemo::HostContext context;
//     context.SkinFileSystem = skin;  context.SettingsFolder = settings;  // and the other places
//     tm::shared_ptr<zemo::ZEMO> app(new zemo::ZEMO(renderer, timers, w, h, context, skinId, resolution));
//
// Places the host leaves empty stay null. Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class FileSystem;
class FSFilter;
class IFontFactory;
class NetworkManager;
}  // namespace mirel::tm

namespace mirel::zemo {

struct HostContext {
    tm::shared_ptr<tm::FileSystem> SkinFileSystem;
    tm::shared_ptr<tm::FileSystem> SkinFileSystem2;  // the same file system again
    tm::shared_ptr<tm::FSFilter> SettingsFolder;
    tm::shared_ptr<tm::FileSystem> SecondFileSystem;  // made empty by the host; the background's
    tm::shared_ptr<tm::FSFilter> BrowserFiles;        // not set by this host
    tm::shared_ptr<tm::FSFilter> TempFolder;
    tm::shared_ptr<tm::FSFilter> TempFolder2;  // a second filter over the same folder
    tm::shared_ptr<tm::Referenced> Place8;     // not set by this host
    tm::shared_ptr<tm::IFontFactory> FontFactory;
    tm::shared_ptr<tm::NetworkManager> NetworkManager;
    tm::shared_ptr<tm::Referenced> Place11;  // not set by this host
    // Mounts the skin folders of the names in front of the skin path.
    tm::Function<void, const std::vector<tm::CStringA>&> ExtraFolders;
    tm::CStringA Text;
    uintptr_t RenderWindow = 0;
    // The browser service fetches each page it is given with curl instead of
    // opening it (the run check's): nothing shows, and a page whose server
    // cannot be reached or drops it counts as not opened.
    bool FetchingBrowser = false;
};

}  // namespace mirel::zemo
