/*
 * Makes materials for plain colours and for named images on top of the cores given to the
 * constructor. Colour materials are kept in a map and shared between callers, while every image
 * request builds a new material around a texture from the texture cache. For images, the alpha of
 * the texture decides which core is used.
 */
#include "Engine/TextureCache/DefaultStyleToMaterialMapper.h"

#include "Core/Logger.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"

namespace mirel::tm {

DefaultStyleToMaterialMapper::DefaultStyleToMaterialMapper(const shared_ptr<MaterialCore>& colorCore,
                                                           const shared_ptr<MaterialCore>& imageCore,
                                                           const shared_ptr<MaterialCore>& transparentImageCore,
                                                           const shared_ptr<ITextureCache>& textureCache,
                                                           IUniformFactory& uniformFactory)
    : m_UniformFactory(&uniformFactory),
      m_ColorCore(colorCore),
      m_ImageCore(imageCore),
      m_TransparentImageCore(transparentImageCore),
      m_TextureCache(textureCache) {}

DefaultStyleToMaterialMapper::~DefaultStyleToMaterialMapper() = default;

shared_ptr<Material> DefaultStyleToMaterialMapper::GetColorMaterial(const Color& color) {
    if (!m_ColorCore) return nullptr;
    // The lookup inserts an empty slot for a new colour, and the reference lets the code below
    // fill it. A second request for the same value returns the same material, so a change to its
    // uniforms shows wherever that colour is used.
    shared_ptr<Material>& material = m_ColorMaterials[color.value];
    if (!material) {
        material = new Material(m_ColorCore, *m_UniformFactory);
        material->SetUniform(TDesC8("color"), color);
    }
    return material;
}

shared_ptr<Material> DefaultStyleToMaterialMapper::GetImageMaterial(const TDesC8& imageName) {
    if (!m_ColorCore) return nullptr;
    const shared_ptr<Texture> texture = m_TextureCache ? m_TextureCache->GetTexture(imageName) : nullptr;
    Texture2D* view = texture ? texture->AsTexture2D() : nullptr;
    // A missing texture or one that is not 2D counts as opaque and takes the plain image core.
    const shared_ptr<MaterialCore>& core = view && view->HasAlpha() ? m_TransparentImageCore : m_ImageCore;
    if (!core) {
        TMLOG(LogWarning, "DefaultStyleToMaterialMapper: no image core for ", imageName);
        return nullptr;
    }
    shared_ptr<Material> material(new Material(core, *m_UniformFactory));
    // The texture may be null here: an image that failed to load still gives a material, with a
    // null sampler.
    material->SetUniform(TDesC8("sampler"), texture);
    return material;
}

}  // namespace mirel::tm
