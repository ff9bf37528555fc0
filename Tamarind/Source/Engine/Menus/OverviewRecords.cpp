/*
 * Renders overview content off screen and hands the picture to an appearance as its texture, and
 * serializes the records that describe overviews and their targets. OverviewTarget::Attach drives
 * the work: it settles on a render target, puts the content under that target's Root group, lays
 * the scene out at the logical screen size, draws it and binds the result to the material.
 * Renderer and resolution come from the caller's provider where it offers them, otherwise from the
 * application-wide one.
 */
#include "Engine/Menus/OverviewRecords.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Scene/GuiScene.h"
#include "Graphics/Appearance.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/Material.h"
#include "Graphics/Predrawer.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

constexpr TDesC8 kTypeWords[] = {TDesC8("left"), TDesC8("right"), TDesC8("top"), TDesC8("bottom")};

void SerializeType(ISerializator& serializator, int32_t& type) {
    serializator.Process(MakeEnumMember("Type", type, &Overview::TypeToText, &Overview::TypeFromText,
                                        MemberFlags::Attribute));
}

IGuiApplication* ApplicationOf(IServiceProvider* services) {
    return FindService<IGuiApplication>(services);
}

}  // namespace

// Prefers a renderer offered directly by the given provider, then the one of its application, then
// the one of the application-wide provider. The result can be null, so callers must check it.
shared_ptr<Renderer> GetOverviewRenderer(IServiceProvider* services) {
    if (services)
        if (auto* renderer = FindService<Renderer>(services))
            return share(renderer);
    IGuiApplication* application = ApplicationOf(services);
    if (!application) application = ApplicationOf(GetApplicationServiceProvider());
    return application ? application->GetRenderer() : nullptr;
}

void LayOutAtScreenSize(BaseSGElement& element, IServiceProvider* services) {
    // The caller's provider is used only if it can supply an application or a Resolution;
    // otherwise the application-wide provider is asked for the size.
    const bool offersResolution = services && (ApplicationOf(services) || FindService<Resolution>(services));
    const TVec2<int32_t> size =
        GetLoadResolution(offersResolution ? services : GetApplicationServiceProvider()).LogicalSize;
    // The box is flat and starts at the origin: a logical size of 1280 by 720 gives corners (0, 0,
    // 0) and (1280, 720, 0).
    LayouterVisitor layouter(TBox3D<float>({0.0f, 0.0f, 0.0f}, {float(size.x), float(size.y), 0.0f}), 0);
    element.Accept(layouter);
}

shared_ptr<Texture2D> RenderToTexture(Renderer& renderer, RenderTarget& target) {
    PredrawParams params;
    params.FrameId = renderer.GetFrame();
    // The area starts inverted, from 10000 down to -10000, so it covers nothing before the predraw
    // pass.
    params.AnimatedArea = TBox2D<float>({10000.0f, 10000.0f}, {-10000.0f, -10000.0f});
    PredrawerVisitor predrawer;
    // Predrawing has to come before drawing, because the drawer below takes its camera and camera
    // world transform from this pass.
    predrawer.Process(target, params, nullptr);

    shared_ptr<Texture2D> texture;
    if (target.m_Target) target.m_Target->GetTexture(texture);
    if (!texture) {
        TMLOG(LogWarning, "RenderToTexture: the render target ", target.m_Name, " has no surface texture");
        return nullptr;
    }
    Camera* camera = predrawer.FirstCamera.get();
    DrawerVisitor drawer(&renderer);
    drawer.Draw(&target, static_cast<int32_t>(texture->m_Width), static_cast<int32_t>(texture->m_Height), camera,
                camera ? &predrawer.CameraWorld : nullptr, nullptr, 1.0f);
    const TextureParameters& defaults = renderer.GetDefaultTextureParameters();
    texture->SetFilter(defaults.MagFilter, defaults.MinFilter);
    return texture;
}

const TypeDesc* OverviewSourceComponent::GetType() const { return TypeOf<OverviewSourceComponent>(); }

void OverviewSourceComponent::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
}

// The words are tried in index order, so "top" gives 2, while empty or unknown text falls back to
// Left instead of failing.
int32_t Overview::TypeFromText(const TDesC8& text) {
    for (int32_t i = 0; i < 4; ++i)
        if (text == kTypeWords[i]) return i;
    return Left;
}

TDesC8 Overview::TypeToText(int32_t type) { return type >= 0 && type < 4 ? kTypeWords[type] : TDesC8("Unknown"); }

Overview::Overview() = default;
Overview::Overview(const Overview& other) = default;
Overview::~Overview() = default;

const TypeDesc* Overview::GetType() const { return TypeOf<Overview>(); }

void Overview::Serialize(ISerializator& serializator) {
    SerializeType(serializator, m_Type);
    ISerializator::SerializeObject(serializator, MakeMember("SourceScene", m_SourceScene),
                                   &ISerializator::CreateInstance<Group>);
    serializator.Process(MakeMember("SourceMenu", m_SourceMenu));
    ISerializator::StdContainer<std::vector<OverviewSourceComponent>> components(m_SourceComponents);
    serializator.ProcessArray(MakeDescriptor("SourceComponent", 0, "Component"), components);
}

OverviewTarget::OverviewTarget() = default;
OverviewTarget::OverviewTarget(const OverviewTarget& other) = default;
OverviewTarget::~OverviewTarget() = default;

const TypeDesc* OverviewTarget::GetType() const { return TypeOf<OverviewTarget>(); }

void OverviewTarget::Serialize(ISerializator& serializator) {
    SerializeType(serializator, m_Type);
    // Appearances are registered as scene elements: read as one, kept only as an appearance.
    shared_ptr<BaseSGElement> element = m_Appearance;
    ISerializator::SerializeObject(
        serializator, MakeMember("", element, MemberFlags::ItemClassFromTag, element ? element->GetClassName() : TDesC8()));
    // An element of another class leaves m_Appearance empty, replacing any earlier one, and only a
    // warning reports it.
    m_Appearance = dynamic_pointer_cast<Appearance>(element);
    if (element && !m_Appearance)
        TMLOG(LogWarning, "OverviewTarget: not an appearance: ", element->GetClassName());
    ISerializator::SerializeObject(serializator, MakeMember("RenderTarget", m_RenderTarget),
                                   &ISerializator::CreateInstance<RenderTarget>);
}

shared_ptr<BaseSGElement> OverviewTarget::GetDefaultRenderTarget(IServiceProvider* services) const {
    // The sides are crossed: type 0, written "left", asks for the target named Right, and type 1,
    // "right", for the one named Left. Every other type shares the default target.
    const TDesC8 name = m_Type == 0   ? TDesC8("$css:RenderTargetRight")
                        : m_Type == 1 ? TDesC8("$css:RenderTargetLeft")
                                      : TDesC8("$css:DefaultRenderTarget");
    IServiceProvider* application = GetApplicationServiceProvider();
    auto* sources = FindService<DataSource>(application);
    if (!sources) return nullptr;
    return dynamic_pointer_cast<BaseSGElement>(sources->GetObject(name, services, TypeOf<shared_ptr<BaseSGElement>>()));
}

void OverviewTarget::Attach(const shared_ptr<BaseSGElement>& content, IServiceProvider* services) const {
    const shared_ptr<BaseSGElement> scene =
        m_RenderTarget ? shared_ptr<BaseSGElement>(m_RenderTarget) : GetDefaultRenderTarget(services);
    const shared_ptr<RenderTarget> target = SGConvert<RenderTarget>(scene);
    if (!target) {
        TMLOG(LogWarning, "OverviewTarget::Attach: no render target for ", Overview::TypeToText(m_Type));
        return;
    }
    const shared_ptr<Group> root = SGConvert<Group>(FindElementByName(scene, "Root"));
    if (!root) {
        TMLOG(LogWarning, "OverviewTarget::Attach: the render target has no Root group");
        return;
    }
    // The renderer is looked up before the tree is touched, so the early returns up to this point
    // leave Root without the content.
    const shared_ptr<Renderer> renderer = GetOverviewRenderer(services);
    if (!renderer) {
        TMLOG(LogWarning, "OverviewTarget::Attach: no renderer");
        return;
    }
    root->AddChild(content);

    // Layout must follow the insertion and precede the drawing, so that the new content is placed
    // before it is rendered.
    LayOutAtScreenSize(*scene, services);

    const shared_ptr<Texture2D> texture = RenderToTexture(*renderer, *target);
    Material* material = m_Appearance ? m_Appearance->m_Material.get() : nullptr;
    // Without an appearance or material the rendering has still happened, but nothing receives the
    // texture; the content stays under Root.
    if (!texture || !material) return;
    material->SetUniform("sampler", shared_ptr<Texture>(texture));
}

}  // namespace mirel::tm
