#pragma once
// A skin folder for the texture and material cache tests and benchmarks: the
// framework's three material descriptions ("default_text.mat",
// "default_texture.mat", "default_texture_transp.mat") with their shaders,
// mounted as a file system on a GL renderer over a headless context, and
// solid-colour PNG images written on demand:
//
//     CacheSkin skin;
//     skin.WritePng("Splash.png", 8, 8, Rgba{255, 0, 0, 255});
//     tm::ShowSplashImage("Splash.png", *skin.renderer, *skin.files);
//
// The texture shader draws its "sampler" unchanged; the text shader draws "color".

#include "FIO/VFS.h"
#include "GLCommon/GLRenderer.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/ScratchFolder.h"

#include <cstdint>
#include <png.h>
#include <string>
#include <vector>

namespace mirel {

namespace cache_skin {

// Textured quads: positions and uv in, the sampler and t ready for a fragment main.
constexpr const char* kTexturedHead =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "attribute vec2 uv;\n"
    "uniform mat4 mWorldViewProj;\n"
    "varying vec2 t;\n"
    "void main() { t = uv; gl_Position = mWorldViewProj * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "uniform sampler2D sampler;\n"
    "varying vec2 t;\n";

inline const std::string kTextureShader =
    std::string(kTexturedHead) + "void main() { gl_FragColor = texture2D(sampler, t); }\n#endif\n";

// Glyph pages hold coverage in one channel: it tints the text colour.
inline const std::string kTextShader = std::string(kTexturedHead) +
                                       "uniform vec4 color;\n"
                                       "void main() { gl_FragColor = vec4(color.rgb, color.a * texture2D(sampler, t).r); }\n"
                                       "#endif\n";

constexpr const char* kColorShader =
    "#version 100\n"
    "#ifdef VERTEX\n"
    "attribute vec4 position;\n"
    "uniform mat4 mWorldViewProj;\n"
    "void main() { gl_Position = mWorldViewProj * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "precision mediump float;\n"
    "uniform vec4 color;\n"
    "void main() { gl_FragColor = color; }\n"
    "#endif\n";

inline std::string Description(const std::string& shader, const std::string& blend, const std::string& uniforms) {
    return "<Material><Platform Name=\"OpenGLES2\">" + blend + "<Property><VertexShader>" + shader +
           "</VertexShader><FragmentShader>" + shader +
           "</FragmentShader><Attribute0>position</Attribute0><Attribute1>uv</Attribute1></Property>"
           "<UniformValues>" +
           uniforms + "</UniformValues></Platform></Material>";
}

}  // namespace cache_skin

struct CacheSkin {
    explicit CacheSkin(int32_t width = 64, int32_t height = 64)
        : gl(width, height), files(new tm::FileSystem()) {
        using namespace cache_skin;
        folder.Write("texture.glsl", kTextureShader);
        folder.Write("color.glsl", kColorShader);
        folder.Write("default_texture.mat", Description("texture.glsl", "", "<Texture Name=\"sampler\"/>"));
        const std::string blend = "<Transparent>Transparent</Transparent>";
        folder.Write("default_texture_transp.mat", Description("texture.glsl", blend, "<Texture Name=\"sampler\"/>"));
        folder.Write("text.glsl", kTextShader);
        folder.Write("default_text.mat",
                     Description("text.glsl", blend, "<Color Name=\"color\"/><Texture Name=\"sampler\"/>"));
        files->AddFilter(tm::CreateWin32Filter(tm::TDesC8(folder.Root().c_str())), 0, tm::TDesC8("skin"));
        renderer = new tm::GLRenderer(gl.context, files, 0);
        renderer->SetViewport(width, height, width, height);
    }

    // A width x height PNG of one colour: RGBA, or RGB when `alpha` is false.
    void WritePng(const std::string& name, uint32_t width, uint32_t height, Rgba colour, bool alpha = true) const {
        const uint32_t channels = alpha ? 4 : 3;
        Pixels pixels{width, height, channels, Bytes(size_t(width) * height * channels)};
        const uint8_t sample[4] = {colour.r, colour.g, colour.b, colour.a};
        for (size_t i = 0; i < pixels.bytes.size(); ++i) pixels.bytes[i] = sample[i % channels];
        const Bytes png =
            EncodePng(width, height, RowsOf(pixels), PngType(alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB));
        folder.Write(name, std::string(png.begin(), png.end()));
    }

    HeadlessGL gl;
    ScratchFolder folder;
    tm::shared_ptr<tm::FileSystem> files;
    tm::shared_ptr<tm::GLRenderer> renderer;
};

}  // namespace mirel
