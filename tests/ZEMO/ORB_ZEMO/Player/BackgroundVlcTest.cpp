// The background with the library player: the engine "vlc" makes it, a
// YUV4MPEG2 clip written by the test plays through "PlayVideoFile", and on
// "prepared" its frames reach the texture of the billboard in "3DViewGroup".

#include "Graphics/Appearance.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Player/Background.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "TestSupport/BackgroundKit.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VlcLibrary.h"
#include "TestSupport/ZEMOAppKit.h"
#include "Video/VlcPlayer.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;

// A 64 x 48 clip of mid grey frames at 25 a second.
void WriteClip(const std::string& path, int frames) {
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
    const std::string luma(64 * 48, char(160));
    const std::string chroma(64 * 48 / 4, char(128));
    for (int i = 0; i < frames; ++i) out << "FRAME\n" << luma << chroma << chroma;
}

// The billboard's picture once the library has drawn a frame into it; null after 20 s.
shared_ptr<tm::Texture2D> PumpUntilPicture(zemo::ZEMO& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        app.GetMediaPlayer()->ProcessEvents();
        const auto group = tm::SGConvert<tm::Group>(
            tm::FindElementByName(app.GetBackgroundManager()->GetImpl()->GetRoot(), "3DViewGroup"));
        const auto appearance = group && !group->m_Children.empty()
                                    ? tm::SGConvert<tm::Appearance>(group->m_Children[0])
                                    : nullptr;
        if (appearance && appearance->m_Material) {
            const tm::variant sampler = appearance->m_Material->GetUniformValue("sampler");
            const auto* source = sampler.GetType() == tm::TypeOf<shared_ptr<tm::VideoOutputSource>>()
                                     ? static_cast<const shared_ptr<tm::VideoOutputSource>*>(sampler.GetValuePtr())
                                     : nullptr;
            shared_ptr<tm::Texture> texture;
            if (source && (*source)->GetValue(texture) && texture) {
                tm::Texture2D* picture = texture->AsTexture2D();
                std::vector<uint8_t> pixels(size_t(picture->m_Width) * picture->m_Height * 4);
                picture->ReadPixels(0, pixels.data());
                if (std::any_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b != 0; }))
                    return shared_ptr<tm::Texture2D>(picture);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

TEST(BackgroundVlcTest, APlayedClipReachesTheBillboardsTexture) {
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));

    zemo_kit::AppKit kit("<Settings><VideoPlayerEngine>vlc</VideoPlayerEngine></Settings>");
    bg_kit::WriteBackgroundSkin(kit.skin);
    ScratchFolder media;
    WriteClip(media.Path("clip.y4m"), 50);
    shared_ptr<zemo::ZEMO> app = kit.Make();
    ASSERT_TRUE(dynamic_cast<tm::VlcPlayer*>(app->GetMediaPlayer().get()));
    shared_ptr<bg_kit::PlayerStandIn> player = bg_kit::PlayerStandIn::AddTo(*app);

    app->FindFunctor(tm::TDesC8(("$Background:PlayVideoFile:(file://" + media.Path("clip.y4m") + ")").c_str()))();
    const shared_ptr<tm::Texture2D> picture = PumpUntilPicture(*app);
    ASSERT_TRUE(picture);
    std::vector<uint8_t> pixels(size_t(picture->m_Width) * picture->m_Height * 4);
    picture->ReadPixels(0, pixels.data());
    // Mid grey, scaled up to the screen size: the colour bytes of the first
    // pixel are lit nearly alike.
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GT(pixels[size_t(channel)], 140) << channel;
        EXPECT_LT(pixels[size_t(channel)], 190) << channel;
    }

    player->player->Stop();
    app->GetMediaPlayer()->ReleasePlayback();
}

}  // namespace
}  // namespace mirel
