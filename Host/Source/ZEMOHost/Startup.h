#pragma once
// The host's start-up: the program's folders, seeding of the settings folder,
// the skin mounts and the application's creation. The window system stays
// behind zemo::IHostWindow, so everything here runs without a display:
//
//     zemo::StartupFolders folders = zemo::StartupFolders::Compute(programFolder, args);
//     tm::shared_ptr<zemo::ZEMO> app = zemo::InitApp(window, network, timers, folders);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Engine/App/Resolution.h"
#include "ORB_ZEMO/PictureFit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirel::tm {
class FileSystem;
class FSFilter;
class ITimerManager;
class NetworkManager;
class Renderer;
}  // namespace mirel::tm

namespace mirel::zemo {

class ZEMO;
class ZEMOSettings;

// Filters of the existing folders among base/Common, base/ModeId, base/Id,
// base/IdxModeId and, unless Id is "1920x1080", base/1920x1080 and base/1920x1080x3D.
std::vector<tm::shared_ptr<tm::FSFilter>> CollectResolutionFolders(const std::string& base,
                                                                   const tm::Resolution& resolution);

// The mount policy of the skin file system.
class FiltersCustomizator : public tm::Referenced {
public:
    // Mounts, at the back: each ProductFolder piece's "/Products/<piece>/Skins"
    // set, the "/Skins/<SkinId>" set, then "<root>/Skins/Data/".
    FiltersCustomizator(const tm::shared_ptr<tm::FileSystem>& fileSystem, const std::string& root,
                        const ZEMOSettings& settings);

    // The resolution folder set of root + path, at the front or the back.
    void AddFolderSet(const std::string& path, bool atFront);
    // Unmounts the earlier front sets and mounts the sets of the names in front.
    void SetExtraFolders(const std::vector<tm::CStringA>& names);

private:
    std::vector<tm::shared_ptr<tm::FSFilter>> m_Front;
    tm::shared_ptr<tm::FileSystem> m_FileSystem;
    std::string m_Root;
    std::string m_ProductFolder;
    std::string m_SkinId;
    tm::Resolution m_Resolution;
};

// The three folders of the program.
struct StartupFolders {
    std::string Program;   // the program's folder (the current folder)
    std::string Resource;  // Program when it holds "Skins", else empty (no skin)
    std::string Settings;  // XDG config home + "/Mirel", seeded when needed
    std::string Temp;
    // "--check": the run check's client, whose outside services do nothing
    // (the browser service only fetches its pages).
    bool CheckRun = false;
    // Why start-up cannot go on (the settings could not be seeded); empty when it can.
    std::string Failure;

    // Seeds the settings folder when it lacks "SettingsRO.xml" or an argument
    // is exactly "reset". A "SettingsRO.xml" there that is no settings document
    // (not well-formed XML, without a "Settings" element or with an empty one)
    // is copied again from the program folder alone, unless it is that seed's
    // copy already; one that is not a plain file (a link, a folder, a pipe),
    // or another user's file that is no settings document, is first set aside
    // as "SettingsRO.xml.bad" (FIO/SetAside.h), never followed or removed.
    // Each is said on the terminal once the copy is there; a copy that cannot
    // be set aside or made is the Failure. A settings folder that cannot be
    // written is said on the terminal (start-up goes on).
    static StartupFolders Compute(const std::string& programFolder, const std::vector<std::string>& args);
};

// Copies "SettingsRO.xml", "Settings.xml" and "HaldenSettings.xml" from the
// program folder into the settings folder (0700, files 0600, each written
// whole under its name, never through what stands there) when the program
// folder has "SettingsRO.xml". "HaldenSettings.xml" is written through
// orb::HaldenSettings, its secrets protected (a seed that does not read is
// copied as it is). What stands at "SettingsRO.xml" that is not a plain file,
// or is another user's, is set aside first, as Compute does. Why seeding
// failed (the settings folder is not a folder or cannot be made,
// "SettingsRO.xml" cannot be set aside or copied, with the system's reason);
// empty when it seeded or there was no seed.
std::string SeedSettingsFolder(const std::string& programFolder, const std::string& settingsFolder);

// What start-up asks of the window system.
class IHostWindow {
public:
    virtual ~IHostWindow() = default;
    // The top-level window's client area.
    virtual void GetClientSize(int32_t& width, int32_t& height) = 0;
    // Creates the render child over the rectangle; 0 on failure.
    virtual uintptr_t CreateRenderWindow(const ViewRect& rect) = 0;
    // The renderer for the render child; null on failure.
    virtual tm::shared_ptr<tm::Renderer> CreateRenderer(uintptr_t renderWindow,
                                                        const tm::shared_ptr<tm::FileSystem>& files,
                                                        int32_t scratchSize) = 0;
};

// Logs the folders, loads the settings, fits and creates the render window,
// mounts the skin, makes fonts, renderer and splash, then creates and
// initialises the application. Null on any failure, whose reason is logged at
// level 1 and printed on the terminal; never throws.
tm::shared_ptr<ZEMO> InitApp(IHostWindow& window, const tm::shared_ptr<tm::NetworkManager>& network,
                             const tm::shared_ptr<tm::ITimerManager>& timers, const StartupFolders& folders);

}  // namespace mirel::zemo
