/*
 * Walks the scene tree and turns it into calls on the renderer. Draw and DrawElement both set up
 * size, camera, view and alpha through Begin and then visit elements. Containers change alpha,
 * world matrix or pushed parameters for their subtree and put them back on leaving, while leaves
 * hand the current alpha and world matrix to the renderer just before they draw. A Parametrizator
 * with a SortingOrder is recorded together with its surroundings instead, and DrawDeferred draws
 * the records at the end, in rising order, each with a fresh DrawerVisitor.
 */
#include "Graphics/DrawerVisitor.h"

#include "Core/Logger.h"
#include "Core/Math.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Renderer.h"
#include "Graphics/RichText.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/ScopedWorldMatrix.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirel::tm {

namespace {

// Runs the function when the scope ends, however it ends; the function must not throw.
template <class F>
class AtExit {
public:
    explicit AtExit(F f) : m_F(std::move(f)) {}
    ~AtExit() { m_F(); }
    // A copy would run the function a second time.
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    F m_F;
};

// Parameters pushed on the renderer, popped in the same order when the scope ends.
class ParameterPushes {
public:
    explicit ParameterPushes(Renderer& renderer) : m_Renderer(renderer) {}
    ~ParameterPushes() {
        for (const SceneParameter* parameter : m_Pushed) m_Renderer.PopParameter(*parameter);
    }
    ParameterPushes(const ParameterPushes&) = delete;
    ParameterPushes& operator=(const ParameterPushes&) = delete;

    // Keeps only the address, so the parameter must outlive this object. Callers declare a local
    // Scissor before the ParameterPushes, since locals are destroyed in reverse order.
    void Push(const SceneParameter& parameter) {
        m_Renderer.PushParameter(parameter);
        m_Pushed.push_back(&parameter);
    }
    // Every parameter of the list, Ignored or not; each held until popped,
    // so a subtree that edits the list cannot pull one away.
    void PushAll(const Parametrizator& parametrizator) {
        for (const shared_ptr<SceneParameter>& parameter : parametrizator.m_Parameters) {
            if (!parameter) continue;
            m_Held.push_back(parameter);
            Push(*parameter);
        }
    }

private:
    Renderer& m_Renderer;
    std::vector<const SceneParameter*> m_Pushed;
    // Members are destroyed after the destructor body has run, so these references last until the
    // pops are done.
    std::vector<shared_ptr<SceneParameter>> m_Held;
};

// A float coordinate as an int, held to the int range (NaN gives 0).
int32_t ToInt(double value) {
    if (!(value == value)) return 0;
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined.
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

// An enabled Scissor around the rectangle, widened to whole units.
graphic_parameters::Scissor ScissorAround(const TBox2D<float>& r) {
    graphic_parameters::Scissor scissor;
    scissor.m_Enabled = 1;
    // Minimum rounds down and maximum up, so a partly covered unit stays inside: (10.2, 5.0) to
    // (20.1, 8.7) becomes (10, 5) to (21, 9).
    scissor.m_Scissor = TBox2D<int32_t>({ToInt(std::floor(r.min.x)), ToInt(std::floor(r.min.y))},
                                        {ToInt(std::ceil(r.max.x)), ToInt(std::ceil(r.max.y))});
    return scissor;
}

}  // namespace

// Alpha times the element's Enabled for one entry.
class DrawerVisitor::ScaledAlpha {
public:
    // Nested scopes multiply: 0.5 inside 0.5 draws at 0.25. The old value is saved and put back
    // rather than divided out, which would fail for 0 and gather rounding errors.
    ScaledAlpha(DrawerVisitor& visitor, float enabled) : m_Visitor(visitor), m_Saved(visitor.m_Alpha) {
        visitor.m_Alpha *= enabled;
    }
    ~ScaledAlpha() { m_Visitor.m_Alpha = m_Saved; }
    ScaledAlpha(const ScaledAlpha&) = delete;
    ScaledAlpha& operator=(const ScaledAlpha&) = delete;

private:
    DrawerVisitor& m_Visitor;
    float m_Saved;
};

DrawerVisitor::DrawerVisitor(Renderer* renderer) : m_Renderer(renderer) {
    OnlyEnabled = true;
    World = &m_Identity;
}

DrawerVisitor::~DrawerVisitor() = default;

// Keeps the matrix by value, so m_View stays valid when the matrix passed in, such as the current
// World, changes or goes away.
void DrawerVisitor::SetCurrentView(const TMatrix4<float>& view) {
    m_ViewCopy = view;
    m_View = &m_ViewCopy;
}

// Without a camera or view the renderer keeps the matrix it has, and m_View stays null. The
// visible area starts as the whole target.
void DrawerVisitor::Begin(int32_t width, int32_t height, Camera* camera, const TMatrix4<float>* view, float alpha) {
    m_Width = width;
    m_Height = height;
    m_Alpha = alpha;
    m_Camera = camera;
    m_View = nullptr;
    if (view) SetCurrentView(*view);
    m_Visible = TBox2D<float>({0.0f, 0.0f}, {float(width), float(height)});
    World = &m_Identity;
    if (camera) m_Renderer->SetMatrix(Renderer::kProjection, camera->m_Proj);
    if (view) m_Renderer->SetMatrix(Renderer::kView, *view);
}

void DrawerVisitor::Draw(BaseSGElement* root, int32_t width, int32_t height, Camera* camera,
                         const TMatrix4<float>* view, const void*, float alpha) {
    if (!m_Renderer || !m_Renderer->GetRenderContext() || !root) return;
    // VisitParametrizator compares with this: the root itself is drawn in place even when it has a
    // SortingOrder.
    m_Root = root;
    Begin(width, height, camera, view, alpha);
    root->Accept(*this);
    DrawDeferred(width, height);
}

// Draws the children of the group, not the group itself, so its Enabled and its parameters are up
// to the caller. DrawDeferred has put both into effect beforehand, and VisitRenderTarget would
// call itself without end if the target were visited again.
void DrawerVisitor::DrawElement(Group& group, int32_t width, int32_t height, Camera* camera,
                                const TMatrix4<float>* view, const TMatrix4<float>* world, float alpha,
                                const TBox2D<float>& clip) {
    if (!m_Renderer || !m_Renderer->GetRenderContext()) return;
    m_Root = &group;
    Begin(width, height, camera, view, alpha);
    // Culling inside compares with the area the subtree was clipped to.
    m_Visible = clip;
    if (world) {
        m_GivenWorld = *world;
        World = &m_GivenWorld;
    }
    // A clip that matches the target to within 0.001 needs no scissor. On an 800 by 600 target,
    // (0, 0) to (800, 600) pushes none, while (0, 0) to (400, 600) does.
    const bool clipped = std::fabs(clip.min.x) >= 0.001f || std::fabs(clip.min.y) >= 0.001f ||
                         std::fabs(clip.max.x - float(width)) >= 0.001f ||
                         std::fabs(clip.max.y - float(height)) >= 0.001f;
    const graphic_parameters::Scissor scissor = ScissorAround(clip);
    ParameterPushes pushes(*m_Renderer);
    if (clipped) pushes.Push(scissor);
    // By index, each child held: a visit may change the list.
    for (size_t i = 0; i < group.m_Children.size(); ++i) {
        const shared_ptr<BaseSGElement> child = group.m_Children[i];
        if (child && child->m_Enabled > 0.0f) child->Accept(*this);
    }
    // The scissor is still pushed here, so the deferred subtrees are clipped like the rest.
    DrawDeferred(width, height);
}

void DrawerVisitor::DrawDeferred(int32_t width, int32_t height) {
    // The list is emptied before drawing, so no record is left for a later draw even if this one
    // throws. A multimap keeps equal keys in insertion order: orders 2, 1, 1 draw the two 1s as
    // they were met, then the 2.
    std::multimap<float, DeferredDraw> deferred;
    deferred.swap(m_Deferred);
    for (auto& entry : deferred) {
        DeferredDraw& record = entry.second;
        ParameterPushes pushes(*m_Renderer);
        // Outermost first and the subtree's own last, the order in which they would have been
        // pushed in place.
        for (const shared_ptr<Parametrizator>& parametrizator : record.Parametrizators)
            pushes.PushAll(*parametrizator);
        // A new visitor has its own deferred list, so a SortingOrder inside this subtree sorts
        // only within the subtree.
        DrawerVisitor drawer(m_Renderer);
        drawer.DrawElement(*record.Subtree, width, height, record.CurrentCamera,
                           record.HasView ? &record.View : nullptr, &record.World, record.Alpha, record.Visible);
    }
}

// Projects the four corners at depth 0 and returns the box around them in target coordinates.
// Without a camera the box is taken to be in target coordinates already.
TBox2D<float> ProjectToTarget(const TBox2D<float>& box, const Camera* camera, const TMatrix4<float>* view,
                              int32_t width, int32_t height) {
    if (!camera) return box;
    // Row vectors: world, then the inverse of the view, then the projection.
    const TMatrix4<float> m =
        MultiplyMatrix4(view ? InverseAffine(*view) : TMatrix4<float>::Identity(), camera->m_Proj);
    // Starts inside out, so the first corner sets all four limits.
    TBox2D<float> r({std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
                    {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()});
    // Bit 0 picks the x side and bit 1 the y side: corner 2 is (min.x, max.y).
    for (int corner = 0; corner < 4; ++corner) {
        const float x = corner & 1 ? box.max.x : box.min.x;
        const float y = corner & 2 ? box.max.y : box.min.y;
        const float w = x * m.m[3] + y * m.m[7] + m.m[15];
        // A corner at or behind the eye has no usable projection, so the box goes back
        // unprojected. A NaN ends here as well.
        if (!(w > 1e-6f)) return box;
        // Normalised device coordinates to the target, y down.
        const float sx = ((x * m.m[0] + y * m.m[4] + m.m[12]) / w + 1.0f) * 0.5f * float(width);
        // On a target 600 high, 1 maps to 0, 0 to 300 and -1 to 600.
        const float sy = (1.0f - (x * m.m[1] + y * m.m[5] + m.m[13]) / w) * 0.5f * float(height);
        r.min = {std::min(r.min.x, sx), std::min(r.min.y, sy)};
        r.max = {std::max(r.max.x, sx), std::max(r.max.y, sy)};
    }
    return r;
}

TBox2D<float> DrawerVisitor::OnTarget(const TBox2D<float>& box) const {
    return ProjectToTarget(box, m_Camera, m_View, m_Width, m_Height);
}

// Boxes that only touch count as visible, since the comparisons are strict.
bool DrawerVisitor::OutsideVisible(const TBox2D<float>& world) const {
    const TBox2D<float> box = OnTarget(world);
    return box.min.x > m_Visible.max.x || box.min.y > m_Visible.max.y || m_Visible.min.x > box.max.x ||
           m_Visible.min.y > box.max.y;
}

void DrawerVisitor::VisitFrame(Frame& frame) {
    // Wraps as the counter does instead of overflowing.
    frame.m_DrawnFrame = int32_t(uint32_t(m_Renderer->GetFrame()) + 1u);
    ScaledAlpha alpha(*this, frame.m_Enabled);
    ScopedWorldMatrix moved(frame, World);
    // Holds the content for the whole visit, even if something below replaces it. VisitLayout is
    // called directly, so Enabled has to be tested here.
    const shared_ptr<Layout> content = frame.m_Content;
    if (!content || !(content->m_Enabled > 0.0f)) return;
    if (frame.m_Clipping == Frame::kNoClip) {
        VisitLayout(*content);
        return;
    }
    const TBox2D<float> box = OnTarget(TBox2D<float>({frame.GlobalBox.min.x, frame.GlobalBox.min.y},
                                                     {frame.GlobalBox.max.x, frame.GlobalBox.max.y}));
    // Intersects with the area already visible, so a nested frame can only narrow it: 0 to 800
    // with a box from 700 to 900 leaves 700 to 800.
    const TBox2D<float> clip({std::max(m_Visible.min.x, box.min.x), std::max(m_Visible.min.y, box.min.y)},
                             {std::min(m_Visible.max.x, box.max.x), std::min(m_Visible.max.y, box.max.y)});
    // Restored as they were: a clipping frame inside another leaves the outer one culling.
    const TBox2D<float> visible = m_Visible;
    const int32_t culling = m_Culling;
    const AtExit restore([&] {
        m_Visible = visible;
        m_Culling = culling;
    });
    // From here down, labels and billboards outside the clip are skipped.
    m_Culling = 1;
    m_Visible = clip;
    // With an empty intersection the content is not visited at all, so its deferred subtrees are
    // not recorded either.
    if (clip.min.x < clip.max.x && clip.min.y < clip.max.y) {
        const graphic_parameters::Scissor scissor = ScissorAround(clip);
        ParameterPushes pushes(*m_Renderer);
        pushes.Push(scissor);
        VisitLayout(*content);
    }
}

void DrawerVisitor::VisitLayout(Layout& layout) {
    ScaledAlpha alpha(*this, layout.m_Enabled);
    ScopedWorldMatrix moved(layout, World);
    VisitChildren(layout);
}

void DrawerVisitor::VisitRichText(RichText& text) {
    // The layout comes from the node initializer; without one there is nothing to draw.
    const shared_ptr<RichTextLayout> layout = text.m_Layout;
    if (!layout) return;
    // A clipped text in a box turned inside out (narrower than its margins) has
    // no room; the layout would take the negative width for no limit at all.
    if (text.m_Clip && ToInt(text.m_Rect.max.x) < ToInt(text.m_Rect.min.x)) return;
    m_Renderer->SetAlpha(m_Alpha * text.m_Enabled);
    m_Renderer->SetMatrix(Renderer::kWorld, *World);
    text.SetText(text.m_Text);
    // Coordinates are cut towards zero, so 10.9 becomes 10.
    layout->SetBounds(ToInt(text.m_Rect.min.x), ToInt(text.m_Rect.min.y), ToInt(text.m_Rect.max.x),
                      ToInt(text.m_Rect.max.y));
    layout->Draw(*m_Renderer);
}

void DrawerVisitor::VisitLabel(Label& label) {
    if (m_Culling && OutsideVisible(TransformBox2D(label.m_Rect, *World))) return;
    m_Renderer->SetAlpha(m_Alpha * label.m_Enabled);
    m_Renderer->SetMatrix(Renderer::kWorld, *World);
    m_Renderer->DrawLabel(label);
}

void DrawerVisitor::VisitRenderTarget(RenderTarget& target) {
    const shared_ptr<RenderSurface> surface = target.m_Target;
    if (!surface) {
        TMLOG(LogWarning, "DrawerVisitor::VisitRenderTarget: render target ", target.m_Name, " has no surface");
        return;
    }
    Camera* const camera = m_Camera;
    const bool cameraAndView = camera && m_View;
    // A copy, because m_View points at m_ViewCopy, which a camera visited below overwrites.
    const TMatrix4<float> view = cameraAndView ? *m_View : TMatrix4<float>();
    // The projection and view the content changed come back, also when a draw throws.
    const AtExit restore([&] {
        if (!cameraAndView) return;
        m_Renderer->SetMatrix(Renderer::kProjection, camera->m_Proj);
        m_Renderer->SetMatrix(Renderer::kView, view);
    });
    // With a camera and view at hand, an empty surface is bypassed: the content is drawn in place
    // like that of a plain group.
    if (cameraAndView && surface->AsEmpty()) {
        VisitGroup(target);
        return;
    }
    surface->Enable(*m_Renderer, target.m_LogicalSize);
    try {
        // The content starts afresh with an identity world, full alpha and the whole area visible,
        // so nothing around the target moves, fades or clips it. Its deferred subtrees are drawn
        // before DrawElement returns and so land in the surface too.
        DrawerVisitor drawer(m_Renderer);
        drawer.DrawElement(target, m_Width, m_Height, m_Camera, m_View, nullptr, 1.0f,
                           TBox2D<float>({0.0f, 0.0f}, {float(m_Width), float(m_Height)}));
    } catch (...) {
        // Drawing must not stay redirected into the surface for later frames.
        try {
            // A std::exception from here is only logged, so that the error that stopped the
            // drawing is the one passed on.
            surface->Disable(*m_Renderer);
        } catch (const std::exception& e) {
            TMLOG(LogError, "DrawerVisitor::VisitRenderTarget: ", e.what());
        }
        throw;
    }
    // The matrices are restored after this, at the end of the scope, when the surface is already
    // disabled.
    surface->Disable(*m_Renderer);
}

void DrawerVisitor::VisitTransform(Transform& transform) {
    ScaledAlpha alpha(*this, transform.m_Enabled);
    const TMatrix4<float>* const previous = World;
    const AtExit restore([&] { World = previous; });
    // The matrix replaces the current one instead of being multiplied with it, so m_World must
    // already include everything above the transform.
    World = &transform.m_World;
    VisitChildren(transform);
}

void DrawerVisitor::VisitParametrizator(Parametrizator& parametrizator) {
    ScaledAlpha alpha(*this, parametrizator.m_Enabled);
    // Looks for the first SortingOrder that is not ignored. Finding one records the subtree and
    // returns without drawing; otherwise the code below the loop draws it in place.
    if (&parametrizator != m_Root) {
        for (const shared_ptr<SceneParameter>& parameter : parametrizator.m_Parameters) {
            if (!parameter || parameter->m_Ignored) continue;
            const auto* order = dynamic_cast<const graphic_parameters::SortingOrder*>(parameter.get());
            if (!order) continue;
            // A NaN key would break the order of the list: such a subtree is drawn in place.
            if (!(order->m_Order == order->m_Order)) {
                TMLOG(LogWarning, "DrawerVisitor: SortingOrder of ", parametrizator.m_Name,
                      " is not a number, drawn in place");
                // Leaves the loop, so a later SortingOrder in the list is not tried.
                break;
            }
            DeferredDraw record;
            // The record shares ownership, so the subtree lives until it is drawn. World and view
            // are copied by value, since the pointers move on with the walk.
            record.Subtree = share<Parametrizator>(&parametrizator);
            record.World = *World;
            record.HasView = m_View != nullptr;
            if (m_View) record.View = *m_View;
            record.CurrentCamera = m_Camera;
            // Already includes this element's Enabled, which DrawElement does not apply again.
            record.Alpha = m_Alpha;
            record.Parametrizators.reserve(m_Enclosing.size() + 1);
            // Covers the Parametrizators this visitor has entered. Those of an outer visitor are
            // still pushed while this one draws.
            for (Parametrizator* enclosing : m_Enclosing)
                record.Parametrizators.push_back(share(enclosing));
            // Its own render state too, as where it stood.
            record.Parametrizators.push_back(record.Subtree);
            record.Visible = m_Visible;
            m_Deferred.emplace(order->m_Order, std::move(record));
            return;
        }
    }
    ParameterPushes pushes(*m_Renderer);
    pushes.PushAll(parametrizator);
    // Listed only while its children are visited, so a subtree deferred below can record which
    // Parametrizators surround it.
    m_Enclosing.push_back(&parametrizator);
    const AtExit leave([&] { m_Enclosing.pop_back(); });
    VisitChildren(parametrizator);
}

void DrawerVisitor::VisitGroup(Group& group) {
    ScaledAlpha alpha(*this, group.m_Enabled);
    VisitChildren(group);
}

// The projection and view set here stay in force after the visit, for the elements that follow in
// the walk. A matrix is sent only when it differs from the current one.
void DrawerVisitor::VisitCamera(Camera& camera) {
    if (&camera != m_Camera) {
        m_Camera = &camera;
        m_Renderer->SetMatrix(Renderer::kProjection, camera.m_Proj);
    }
    // The world matrix above a camera is its view.
    if (!m_View || *World != *m_View) {
        SetCurrentView(*World);
        m_Renderer->SetMatrix(Renderer::kView, m_ViewCopy);
    }
}

void DrawerVisitor::VisitBufferCleaner(BufferCleaner& cleaner) {
    ClearParams params;
    params.Flags = int32_t(cleaner.m_Flags);
    params.Depth = cleaner.m_Depth;
    params.Color = cleaner.m_Color;
    params.Stencil = cleaner.m_Stensil;
    m_Renderer->Clear(params);
}

void DrawerVisitor::VisitBehavior(Behavior& behavior) {
    // The sub-scene is drawn by this same visitor, under the current alpha, world matrix and
    // parameters; the local pointer keeps it alive meanwhile.
    if (const shared_ptr<BaseSGElement> scene = behavior.GetSubScene()) scene->Accept(*this);
}

void DrawerVisitor::VisitAppearance(Appearance& appearance) {
    const shared_ptr<Geo> geo = appearance.m_Geo;
    const shared_ptr<Material> material = appearance.m_Material;
    if (!geo || !material) return;
    // Only billboards are tested; other geometry goes to the renderer even when it lies outside
    // the clip.
    if (m_Culling) {
        if (const auto* billboard = dynamic_cast<const Billboard*>(geo.get())) {
            const TBox3D<float> box = TransformBox3D(billboard->m_Box, *World);
            if (OutsideVisible(TBox2D<float>({box.min.x, box.min.y}, {box.max.x, box.max.y}))) return;
        }
    }
    m_Renderer->SetAlpha(m_Alpha * appearance.m_Enabled);
    m_Renderer->SetMatrix(Renderer::kWorld, *World);
    m_Renderer->DrawGeo(geo, *material);
}

}  // namespace mirel::tm
