/*
 * Checks the picture the dummy player hands to a video sink, using a real renderer on a headless
 * context. The path runs from DummyPlayer.png in a scratch folder, through the file system and the
 * renderer, to a texture behind the output source that Sink keeps. The file and the renderer are
 * put in place before the player is made and given its sink.
 */
#include "Core/ServiceProvider.h"
#include "FIO/VFS.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/Texture.h"
#include "SceneGraph/UniformSource.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/ScratchFolder.h"
#include "Video/DummyMediaPlayer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;

class Services : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        // With no renderer mounted the cast of null stays null, so the caller gets the same answer
        // as for an unknown service.
        return type == tm::TypeOf<tm::Renderer*>() ? static_cast<tm::Renderer*>(renderer.get()) : nullptr;
    }
    shared_ptr<tm::Renderer> renderer;
};

class Sink : public tm::IMediaPlayerRenderContext {
public:
    void SetVideoOutput(const shared_ptr<tm::VideoOutputSource>& source) override { outputs.push_back(source); }
    void ResetVideoOutput() override { ++resets; }
    std::vector<shared_ptr<tm::VideoOutputSource>> outputs;
    int resets = 0;
};

std::string RedPixelPng() {
    const Bytes png = EncodePng(1, 1, {Bytes{255, 0, 0, 255}}, PngType(PNG_COLOR_TYPE_RGB_ALPHA));
    return std::string(png.begin(), png.end());
}

class DummyPicture : public ::testing::Test {
protected:
    // The real GLES2 renderer reading through a file system over the folder.
    void MountRenderer() {
        shared_ptr<tm::FileSystem> files(new tm::FileSystem());
        files->AddFilter(folder.Filter(), 0, "skin");
        services.renderer = new tm::GLRenderer(gl.context, files, 0);
    }
    shared_ptr<tm::IMediaPlayer> MakePlayer() { return tm::CreateMediaPlayer("dummy", &services); }

    // Members are destroyed in reverse order, so the renderer in `services` is released while the
    // context and the folder still exist.
    HeadlessGL gl{8, 8};
    ScratchFolder folder;
    Services services;
};

TEST_F(DummyPicture, RedPngBecomesABlueTextureHandedToTheSink) {
    folder.Write("DummyPlayer.png", RedPixelPng());
    MountRenderer();
    shared_ptr<tm::IMediaPlayer> player = MakePlayer();
    shared_ptr<Sink> sink(new Sink());
    player->SetVideoSink(sink);
    ASSERT_EQ(sink->outputs.size(), 1u);
    shared_ptr<tm::Texture> texture;
    ASSERT_TRUE(sink->outputs[0]->GetValue(texture));
    ASSERT_TRUE(texture);
    tm::Texture2D* picture = texture->AsTexture2D();
    ASSERT_EQ(picture->m_Width, 1u);
    uint8_t pixel[4] = {};
    picture->ReadPixels(0, pixel);
    // The file holds red, 255,0,0, and the texture reads back 0,0,255: the first and third
    // channels have changed places.
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);

    player->SetVideoSink(nullptr);  // a null sink is given nothing
    EXPECT_EQ(sink->outputs.size(), 1u);
    EXPECT_EQ(sink->resets, 0);  // the previous sink is not told
}

TEST_F(DummyPicture, NoRendererFileOrImageMeansNoPicture) {
    struct Case {
        const char* name;
        bool renderer;
        const char* content;  // null: no file
    };
    for (const Case& c : {Case{"no renderer", false, "png"}, Case{"no file", true, nullptr},
                          Case{"not an image", true, "not an image at all"}}) {
        // The folder serves the cases in turn. Without this the "no file" case would find the
        // image left by the first one; removing a missing file is no error.
        std::filesystem::remove(folder.Path("DummyPlayer.png"));
        // The word "png" stands for the real image; other content is written as it is.
        if (c.content) folder.Write("DummyPlayer.png", std::string(c.content) == "png" ? RedPixelPng() : c.content);
        services.renderer = nullptr;
        if (c.renderer) MountRenderer();
        shared_ptr<tm::IMediaPlayer> player = MakePlayer();
        shared_ptr<Sink> sink(new Sink());
        player->SetVideoSink(sink);
        EXPECT_TRUE(sink->outputs.empty()) << c.name;
    }
}

}  // namespace
}  // namespace mirel
