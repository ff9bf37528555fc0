/*
 * Draws one image over the whole viewport as a single frame, directly through the renderer. It
 * decodes the image, loads a material description from the same file system, fills a material by
 * hand and draws one billboard with it. A missing or unreadable image, or a core the renderer
 * cannot make, ends the call before the frame begins, so no frame is left open.
 */
#include "Engine/TextureCache/SplashImage.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "FIO/VFS.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Geo.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Material.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "SceneGraph/GraphicParameters.h"

namespace mirel::tm {

void ShowSplashImage(const TDesC8& imageName, Renderer& renderer, FSFilter& fileSystem) {
    const shared_ptr<FileInMemory> file = fileSystem.OpenFileInMemory(imageName);
    if (!file) return;
    const shared_ptr<ImageReader> reader = ReadImage(file);
    if (!reader) return;

    shared_ptr<AbsoluteMaterialCore> description(new AbsoluteMaterialCore());
    description->m_Source = CStringA(TDesC8("default_texture.mat"));
    AbsoluteMaterialCore::Load(*description, fileSystem);
    const shared_ptr<MaterialCore> core = renderer.CreateMaterialCore(*description);
    if (!core) return;  // the renderer logged why

    // Names and kinds from the core, no values: no uniform factory is at hand yet.
    shared_ptr<Material> material(new Material());
    // The default constructor knows no core, so the core and one empty slot per supported uniform
    // are filled in here, before "sampler" gets its value.
    material->m_Core = core;
    for (const MaterialCore::SupportedUniform& uniform : core->m_SupportedUniforms)
        material->m_Uniforms.push_back({uniform.Name, uniform.Type, variant()});
    const TextureParameters parameters = renderer.GetDefaultTextureParameters();
    const shared_ptr<Texture> texture = renderer.CreateTextureFromSource(reader, parameters, nullptr);
    material->SetUniform(TDesC8("sampler"), texture);

    // Under identity matrices this box covers the viewport.
    shared_ptr<Billboard> billboard(new Billboard());
    // The first corner is top left (-1, 1) and the second bottom right (1, -1), so y runs
    // downwards from the first to the second.
    billboard->m_Box = TBox3D<float>({-1.0f, 1.0f, 0.0f}, {1.0f, -1.0f, 0.0f});
    const graphic_parameters::CullFace cullFace;  // culling off

    renderer.BeginFrame(TBox2D<int32_t>());
    // All three matrices must be reset, since a leftover one would move the box away from the
    // viewport edges.
    renderer.ResetMatrix(Renderer::kWorld);
    renderer.ResetMatrix(Renderer::kView);
    renderer.ResetMatrix(Renderer::kProjection);
    // Pushed and popped with the same object inside the frame, so the culling state does not
    // outlast this draw.
    renderer.PushParameter(cullFace);
    renderer.DrawGeo(billboard, *material);
    renderer.PopParameter(cullFace);
    renderer.EndFrame(true);
}

}  // namespace mirel::tm
