#pragma once
// tm::DefaultStyleToMaterialMapper: the rich-text layout's materials, built
// on three cores the application takes from its material cache (those of
// "default_text.mat", "default_texture.mat" and "default_texture_transp.mat").
// A colour material is made once per colour and kept; an image material is
// new on every request, on the transparent core when the image has alpha:
//
//     tm::shared_ptr<tm::StyleToMaterialMapper> mapper(new tm::DefaultStyleToMaterialMapper(
//         textCore, textureCore, transparentTextureCore, textureCache, uniformFactory));
//     mapper->GetImageMaterial("icons/star.png");  // "sampler" holds the cached texture
//
// Without a colour core every answer is null. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/StyleToMaterialMapper.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

class ITextureCache;
class IUniformFactory;
class MaterialCore;

class DefaultStyleToMaterialMapper : public StyleToMaterialMapper {
public:
    // The uniform factory is not owned and must outlive the mapper.
    DefaultStyleToMaterialMapper(const shared_ptr<MaterialCore>& colorCore, const shared_ptr<MaterialCore>& imageCore,
                                 const shared_ptr<MaterialCore>& transparentImageCore,
                                 const shared_ptr<ITextureCache>& textureCache, IUniformFactory& uniformFactory);
    ~DefaultStyleToMaterialMapper() override;

    shared_ptr<Material> GetColorMaterial(const Color& color) override;
    // The texture cache's texture for the name; a name it cannot load gives
    // a material on the opaque core with an empty "sampler". Null (logged)
    // when the chosen image core is missing.
    shared_ptr<Material> GetImageMaterial(const TDesC8& imageName) override;

private:
    IUniformFactory* m_UniformFactory;
    shared_ptr<MaterialCore> m_ColorCore;
    shared_ptr<MaterialCore> m_ImageCore;
    shared_ptr<MaterialCore> m_TransparentImageCore;
    shared_ptr<ITextureCache> m_TextureCache;
    std::map<uint32_t, shared_ptr<Material>> m_ColorMaterials;
};
TM_TYPE_NAME("class tm::DefaultStyleToMaterialMapper", DefaultStyleToMaterialMapper)

}  // namespace mirel::tm
