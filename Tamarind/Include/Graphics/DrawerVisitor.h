#pragma once
// tm::DrawerVisitor: draws a scene tree through the renderer. It carries the
// world matrix, alpha, camera, view and visible area down the tree, draws
// appearances, labels and rich text, applies the scene parameters of
// parametrizators around their subtrees, draws render targets into their
// surfaces, clips frames, and draws the subtrees that carry a SortingOrder
// after the rest, in ascending order:
//
//     renderer->BeginFrame(area);
//     tm::DrawerVisitor drawer(renderer.get());
//     drawer.Draw(root.get(), 1280, 720, camera, &view, nullptr, 1.0f);
//     renderer->EndFrame(false);
//
// One visitor per draw. An exception leaving a draw still pops every pushed
// parameter, disables every enabled surface and restores the matrices the
// draw changed in place. Main thread only.

#include "Core/Referenced.h"
#include "Core/Types.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {

class Renderer;

// The box in world units as it lands on a target of width x height units:
// through the camera's view (the inverse of `view`, identity when null) and
// projection; unchanged without a camera or when a corner falls behind the eye.
TBox2D<float> ProjectToTarget(const TBox2D<float>& box, const Camera* camera, const TMatrix4<float>* view,
                              int32_t width, int32_t height);

// A subtree moved out of the walk, with the state it stood under.
struct DeferredDraw {
    shared_ptr<Parametrizator> Subtree;
    TMatrix4<float> World;
    TMatrix4<float> View;
    bool HasView = false;
    Camera* CurrentCamera = nullptr;
    float Alpha = 1.0f;
    // The enclosing parametrizators, then the subtree itself: pushed in this
    // order around its draw.
    std::vector<shared_ptr<Parametrizator>> Parametrizators;
    TBox2D<float> Visible;
};

class DrawerVisitor : public SceneIterator {
public:
    explicit DrawerVisitor(Renderer* renderer);
    ~DrawerVisitor() override;
    DrawerVisitor(const DrawerVisitor&) = delete;
    DrawerVisitor& operator=(const DrawerVisitor&) = delete;

    // Draws the tree under the root (the root visited too), then the deferred
    // subtrees. Camera and view, when given, set the projection and view
    // first. Nothing without a renderer context.
    void Draw(BaseSGElement* root, int32_t width, int32_t height, Camera* camera, const TMatrix4<float>* view,
              const void* ignored, float alpha);
    // As Draw, for the enabled children of the group (not the group itself),
    // under the given world matrix (identity when null), clipped by a Scissor
    // when `clip` is not the whole (0, 0, width, height).
    void DrawElement(Group& group, int32_t width, int32_t height, Camera* camera, const TMatrix4<float>* view,
                     const TMatrix4<float>* world, float alpha, const TBox2D<float>& clip);
    // Draws the deferred subtrees in ascending key order, each by a new
    // visitor under its recorded state; the list is emptied.
    void DrawDeferred(int32_t width, int32_t height);

    void VisitFrame(Frame& frame) override;
    void VisitLayout(Layout& layout) override;
    void VisitRichText(RichText& text) override;
    void VisitLabel(Label& label) override;
    void VisitRenderTarget(RenderTarget& target) override;
    void VisitTransform(Transform& transform) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitGroup(Group& group) override;
    void VisitCamera(Camera& camera) override;
    void VisitBufferCleaner(BufferCleaner& cleaner) override;
    void VisitBehavior(Behavior& behavior) override;
    void VisitAppearance(Appearance& appearance) override;

    // The state the walk carries (read by tests and the pre-draw helpers).
    const TMatrix4<float>* World = nullptr;  // the current world matrix
    const TBox2D<float>& GetVisible() const { return m_Visible; }
    int32_t GetCulling() const { return m_Culling; }
    float GetAlpha() const { return m_Alpha; }
    size_t GetDeferredCount() const { return m_Deferred.size(); }

private:
    class ScaledAlpha;

    // True when the box (in world units) lies wholly outside the visible rectangle.
    bool OutsideVisible(const TBox2D<float>& box) const;
    // The box in world units as it lands on the target, in the target's units (those
    // of the visible rectangle and the scissor): through the current camera's view and
    // projection; unchanged without a camera or when a corner falls behind the eye.
    TBox2D<float> OnTarget(const TBox2D<float>& box) const;
    // Sets the view pointer to a copy of the matrix (the matrix may not outlive the entry).
    void SetCurrentView(const TMatrix4<float>& view);
    void Begin(int32_t width, int32_t height, Camera* camera, const TMatrix4<float>* view, float alpha);

    Renderer* m_Renderer;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    TBox2D<float> m_Visible;
    int32_t m_Culling = 0;  // 1 while a clipping frame's content is drawn
    TMatrix4<float> m_Identity = TMatrix4<float>::Identity();
    TMatrix4<float> m_GivenWorld = TMatrix4<float>::Identity();
    const TMatrix4<float>* m_View = nullptr;
    TMatrix4<float> m_ViewCopy;
    Camera* m_Camera = nullptr;
    float m_Alpha = 1.0f;
    BaseSGElement* m_Root = nullptr;
    // Grows with the nesting (no fixed depth).
    std::vector<Parametrizator*> m_Enclosing;
    std::multimap<float, DeferredDraw> m_Deferred;
};

}  // namespace mirel::tm
