#pragma once
// tm::StyleToMaterialMapper: the materials the rich-text layout draws with,
// one for a text colour and one for an inline image:
//
//     tm::shared_ptr<tm::Material> text = mapper->GetColorMaterial(tm::Color(0xFFFFFFFFu));
//     tm::shared_ptr<tm::Material> icon = mapper->GetImageMaterial("icons/star.png");
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"

namespace mirel::tm {

class Material;

class StyleToMaterialMapper : public Referenced {
public:
    ~StyleToMaterialMapper() override;

    // A material whose uniform "color" holds the colour; null when the
    // mapper cannot make one.
    virtual shared_ptr<Material> GetColorMaterial(const Color& color) = 0;
    // A material whose uniform "sampler" holds the named image's texture.
    virtual shared_ptr<Material> GetImageMaterial(const TDesC8& imageName) = 0;
};
TM_TYPE_NAME("class tm::StyleToMaterialMapper", StyleToMaterialMapper)

}  // namespace mirel::tm
