#pragma once
// The media library as the player tests run it: its plug-in folder, no sound
// card, and one instance kept for the whole program, so the library's modules
// stay loaded for the leak check at exit:
//
//     ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));
//
// Call it before the first player is made.

#include "Video/VlcPlayer.h"

#include <cstdlib>
#include <vlc/vlc.h>

namespace mirel {

inline bool KeepVlcLibraryLoaded(const char* pluginFolder) {
    tm::VlcPlayer::SetPluginFolder(pluginFolder);
    tm::VlcPlayer::SetExtraInstanceArguments({"--aout=adummy"});
    static libvlc_instance_t* const keeper = [pluginFolder] {
        setenv("VLC_PLUGIN_PATH", pluginFolder, 1);
        const char* arguments[] = {"--ignore-config"};
        return libvlc_new(1, arguments);
    }();
    return keeper != nullptr;
}

}  // namespace mirel
