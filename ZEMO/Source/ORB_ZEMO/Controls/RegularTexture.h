#pragma once
// zemo::RegularTexture: a texture uniform source whose texture is the picture
// of a scene rendered off screen (a scene file whose root is a render
// target). Skins ask for it with "$GetRegularTexture" and the scene file's
// name; the application keeps one source, names it on each request and loads
// its scene in its initialisation:
//
//     tm::variant value = zemo::RegularTexture::GetUniform(source, "Preview.xml");
//     source->Init(application.GetLoadContext());
//     tm::shared_ptr<tm::Texture> texture;
//     if (source->GetValue(texture)) {
//         // draw with the render surface's texture
//     }
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "Engine/Scene/GuiScene.h"
#include "SceneGraph/UniformSource.h"

namespace mirel::tm {
class Texture;
}  // namespace mirel::tm

namespace mirel::zemo {

class RegularTexture : public tm::IUniformSource<tm::shared_ptr<tm::Texture>> {
public:
    RegularTexture() = default;
    ~RegularTexture() override;

    // Logs "RegularTexture::GetUniform: " and the name, renames the source
    // (the loaded scene stays until the next Init) and answers a live uniform
    // value holding it. A null source gives an empty value.
    static tm::variant GetUniform(const tm::shared_ptr<RegularTexture>& source, const tm::TDesC8& name);

    // Loads the named scene with the context; an empty name logs
    // "RegularTexture is empty" and loads nothing.
    void Init(const tm::SceneLoadContext& context);

    // The root's render-surface texture when the root is a render target with
    // a surface (true); otherwise `value` stays and the answer is false.
    bool GetValue(tm::shared_ptr<tm::Texture>& value) override;
    // The source keeps no value of its own.
    tm::shared_ptr<tm::Texture>* GetValuePointer() override { return nullptr; }
    // The same name, a copy of the scene holder and the same root.
    tm::shared_ptr<tm::IUniformSource<tm::shared_ptr<tm::Texture>>> Clone() override;

    const tm::CStringA& GetName() const noexcept { return m_Name; }
    const tm::shared_ptr<tm::BaseSGElement>& GetRoot() const noexcept { return m_Root; }

private:
    tm::CStringA m_Name;
    tm::GuiScene m_Scene;
    tm::shared_ptr<tm::BaseSGElement> m_Root;
};
TM_TYPE_NAME("class zemo::RegularTexture", RegularTexture)

}  // namespace mirel::zemo
