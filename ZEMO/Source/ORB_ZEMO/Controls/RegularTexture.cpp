/*
 * Serves the texture of a separately loaded scene as a uniform value. GetUniform only records the
 * scene's name, Init loads that scene and keeps its root, and GetValue looks the texture up from
 * that root on each call instead of caching it.
 */
#include "ORB_ZEMO/Controls/RegularTexture.h"

#include "Core/Logger.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Texture.h"
#include "SceneGraph/ElementSearch.h"

namespace mirel::zemo {

RegularTexture::~RegularTexture() = default;

tm::variant RegularTexture::GetUniform(const tm::shared_ptr<RegularTexture>& source, const tm::TDesC8& name) {
    TMLOG(tm::LogInfo, "RegularTexture::GetUniform: ", name);
    if (!source) return tm::variant();
    source->m_Name = tm::CStringA(name);
    return tm::variant(tm::shared_ptr<tm::IUniformSource<tm::shared_ptr<tm::Texture>>>(source));
}

void RegularTexture::Init(const tm::SceneLoadContext& context) {
    // Returning here leaves m_Scene and m_Root as they were, so the root of an earlier scene goes
    // on serving GetValue.
    if (m_Name.IsEmpty()) {
        TMLOG(tm::LogInfo, "RegularTexture is empty");
        return;
    }
    m_Scene.Load(m_Name, context, true);
    m_Root = m_Scene.m_Root;
}

bool RegularTexture::GetValue(tm::shared_ptr<tm::Texture>& value) {
    const tm::shared_ptr<tm::RenderTarget> target = tm::SGConvert<tm::RenderTarget>(m_Root);
    if (!target || !target->m_Target) return false;
    // GetTexture fills a Texture2D pointer, so a local takes it before the assignment widens it to
    // the base type.
    tm::shared_ptr<tm::Texture2D> texture;
    target->m_Target->GetTexture(texture);
    value = texture;
    return true;
}

tm::shared_ptr<tm::IUniformSource<tm::shared_ptr<tm::Texture>>> RegularTexture::Clone() {
    tm::shared_ptr<RegularTexture> copy(new RegularTexture());
    copy->m_Name = m_Name;
    copy->m_Scene = m_Scene;
    copy->m_Root = m_Root;
    return copy;
}

}  // namespace mirel::zemo
