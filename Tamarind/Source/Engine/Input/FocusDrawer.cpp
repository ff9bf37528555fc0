/*
 * Draws the focus highlight and makes it glide from one focusable to the next. Move and Jump queue
 * targets, and Update turns the queue into one blended box per frame, then fits the appearance's
 * scene to that box below the output transform. The appearance is created by the factory on first
 * need and kept from then on, and its scripts restyle it by name. Factories obtain the scene from
 * a data source value, a scene file or a ready-made root.
 */
#include "Engine/Input/FocusDrawer.h"

#include "Core/Math.h"
#include "Core/ServiceProvider.h"
#include "Core/Variant.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

// Progress gained per unit of TimeStep: a glide is complete once the steps add up to 1 / 5.3,
// about 0.19.
constexpr float kGlideSpeed = 5.3f;

// Gives every frame and layout the box, each coordinate absolute (unit 0).
class SetSizeVisitor final : public SceneIterator {
public:
    explicit SetSizeVisitor(const TBox3D<float>& box) : m_Box(box) {}
    void VisitFrame(Frame& frame) override {
        Apply(frame);
        SceneIterator::VisitFrame(frame);
    }
    void VisitLayout(Layout& layout) override {
        Apply(layout);
        SceneIterator::VisitLayout(layout);
    }

private:
    void Apply(Volume& volume) const {
        VolumeBox& box = volume.Box;
        box.MinX = {m_Box.min.x, 0};
        box.MinY = {m_Box.min.y, 0};
        box.MinZ = {m_Box.min.z, 0};
        box.MaxX = {m_Box.max.x, 0};
        box.MaxY = {m_Box.max.y, 0};
        box.MaxZ = {m_Box.max.z, 0};
    }
    TBox3D<float> m_Box;
};

shared_ptr<IPermanentServiceProvider> PermanentServices() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return shared_ptr<IPermanentServiceProvider>(FindService<IPermanentServiceProvider>(services));
}

// Leading spaces, tabs and line breaks are skipped; an empty or blank text gives false.
bool StartsWithDollar(const TDesC8& text) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '$';
    }
    return false;
}

}  // namespace

// ---- Appearance ----

DefaultFocusAppearance::DefaultFocusAppearance(scripts::Scripts scripts, shared_ptr<BaseSGElement> frame)
    : m_Scripts(std::move(scripts)), m_Context(frame), m_Frame(frame), m_Root(new Transform()) {
    // The root transform exists even without a frame, so GetScene returns an empty node instead of
    // null.
    if (m_Frame) m_Root->AddChild(m_Frame);
}

// The sizes have to be written before the layout pass, which works from the volumes just set.
// Nested frames and layouts reached by the visitor get the same box as the outer one.
void DefaultFocusAppearance::SetBox(const TBox3D<float>& box) {
    if (!m_Frame) return;
    SetSizeVisitor size(box);
    m_Frame->Accept(size);
    LayouterVisitor layout(box, 0);
    m_Frame->Accept(layout);
}

void DefaultFocusAppearance::ApplyStyle(IServiceProvider* services, const TDesC8& style) {
    // A style without a script of that name is ignored and the present look stays.
    if (!FindScript(m_Scripts, style)) return;
    shared_ptr<IPermanentServiceProvider> permanent(FindService<IPermanentServiceProvider>(services));
    StaticScriptImpl engine(m_Context, std::move(permanent));
    engine.RunStaticScript(style, m_Scripts);
}

shared_ptr<BaseSGElement> DefaultFocusAppearance::GetScene() { return m_Root; }

// ---- Factories ----

shared_ptr<IFocusAppearance> DefaultFocusDrawerFactory::Create() {
    IServiceProvider* services = GetApplicationServiceProvider();
    // A source starting with '$' names a data source value holding a ready element; any other
    // source is the path of a scene file. StartsWithDollar has already found the sign, so the
    // trimming loop below stops on it: " $Cursor" looks up "Cursor". A missing value or one of
    // another type leaves the frame null, and no scripts are passed in this branch.
    if (StartsWithDollar(m_Source)) {
        shared_ptr<BaseSGElement> frame;
        auto* sources = FindService<DataSource>(services);
        TDesC8 path = m_Source;
        while (path.Length() > 0 && path[0] != '$') path = path.Mid(1);
        variant value;
        if (sources && sources->FindValue(path.Mid(1), value)) {
            shared_ptr<BaseSGElement>* element = nullptr;
            if (value.GetPtr(element)) frame = *element;
        }
        return shared_ptr<IFocusAppearance>(new DefaultFocusAppearance({}, frame));
    }
    GuiScene scene;
    auto* application = FindService<IGuiApplication>(services);
    // Without an application, or when loading fails, the new scene stays empty and the appearance
    // has no frame to draw.
    if (application) scene.Load(m_Source, application->GetLoadContext(), true);
    return shared_ptr<IFocusAppearance>(new DefaultFocusAppearance(scene.m_Configurations, scene.m_Root));
}

shared_ptr<IFocusAppearance> SceneFocusDrawerFactory::Create() {
    return shared_ptr<IFocusAppearance>(new DefaultFocusAppearance(m_Scripts, m_Root));
}

// ---- Drawer ----

FocusDrawer::FocusDrawer(shared_ptr<Transform> output, shared_ptr<IFocusAppearanceFactory> factory)
    : m_Output(std::move(output)), m_Factory(std::move(factory)) {}

FocusDrawer::~FocusDrawer() = default;

const TypeDesc* FocusDrawer::GetType() const { return TypeOf<FocusDrawer>(); }

shared_ptr<BaseSGElement> FocusDrawer::Copy() { return shared_ptr<BaseSGElement>(new FocusDrawer(*this)); }

// Queues a target with no progress, so the highlight glides to it. The first target in an empty
// queue has nothing to glide from and starts as finished.
void FocusDrawer::Move(const shared_ptr<Focusable>& focusable) {
    m_Moves.push_back(MoveRecord{weak_ptr<Focusable>(focusable), {}, 0, 0.0f});
    ++m_MoveCount;
    if (m_MoveCount == 1) m_Moves.back().Progress = 1.0f;
}

// Like Move, but the record starts as finished, so the next Update places the box on the target at
// once.
void FocusDrawer::Jump(const shared_ptr<Focusable>& focusable) {
    m_Moves.push_back(MoveRecord{weak_ptr<Focusable>(focusable), {}, 0, 0.0f});
    ++m_MoveCount;
    m_Moves.back().Progress = 1.0f;
}

// The appearance and its style name are kept for reuse. With the count back at 0, the next Move
// lands directly on its target.
void FocusDrawer::Clear() {
    if (m_Output) m_Output->m_Children.clear();
    m_Moves.clear();
    m_MoveCount = 0;
}

bool FocusDrawer::Update(PredrawParams& frame) {
    if (m_Moves.empty()) return false;

    // The newest target decides the style, even while the box is still gliding towards it. The
    // name is compared first so that a style script runs on a change of name and not in each
    // frame.
    if (Focusable* last = m_Moves.back().Target.get(); last && last->m_Name != m_AppearanceName.Des()) {
        if (m_Appearance) {
            shared_ptr<IPermanentServiceProvider> services = PermanentServices();
            m_Appearance->ApplyStyle(services.get(), last->m_Name.IsEmpty() ? TDesC8("Default") : last->m_Name.Des());
        }
        m_AppearanceName = last->m_Name;
    }

    // The output is emptied here and refilled below in each Update, so the appearance's scene is
    // not added twice.
    if (m_Output) m_Output->m_Children.clear();

    // Boxes are read again in each frame so that the highlight follows targets that move or
    // resize. A target that has died keeps the last box recorded for it.
    for (MoveRecord& record : m_Moves)
        if (Focusable* target = record.Target.get()) record.Box = target->GetBox();

    auto it = m_Moves.begin();
    TBox3D<float> box = it->Box;
    // The front record is the starting point, and each later one pulls the box towards itself.
    // Example for min.x: from 0, a target at 100 with progress 0.5 gives 50, and a further target
    // at 200 with progress 0.25 then gives 50 + 150 * 0.15625, about 73.4.
    for (++it; it != m_Moves.end();) {
        MoveRecord& record = *it;
        record.Progress += frame.TimeStep * kGlideSpeed;
        if (record.Progress >= 1.0f) {
            // A finished record replaces everything blended so far, so its immediate predecessor
            // is no longer needed. The record itself stays as the next starting point, which keeps
            // the queue from running empty.
            m_Moves.erase(std::prev(it));
            --m_MoveCount;
            record.Progress = 1.0f;
            box = record.Box;
        } else {
            const float a = record.Progress;
            // Smoothstep easing: slow at both ends and 0.5 at half way.
            const float s = (3.0f - 2.0f * a) * a * a;
            box.min = box.min + (record.Box.min - box.min) * s;
            box.max = box.max + (record.Box.max - box.max) * s;
        }
        ++it;
    }

    if (!m_Appearance && m_Factory) m_Appearance = m_Factory->Create();
    if (!m_Appearance) return false;
    if (m_Output) {
        if (shared_ptr<BaseSGElement> scene = m_Appearance->GetScene()) m_Output->AddChild(scene);
        // The scene hangs below m_Output, whose world matrix will be applied to it, so the box is
        // first taken back through the inverse of that matrix.
        m_Appearance->SetBox(TransformBox3D(box, InverseMatrix4(m_Output->m_World)));
    } else {
        m_Appearance->SetBox(box);
    }
    m_LastBox = box;
    return true;
}

// Does nothing before the first appearance has been created by Update.
void MenuFocusDrawerLink::RunAppearanceScript(const TDesC8& name, DataSource&) {
    if (!m_Drawer->m_Appearance) return;
    shared_ptr<IPermanentServiceProvider> services = PermanentServices();
    m_Drawer->m_Appearance->ApplyStyle(services.get(), name);
}

}  // namespace mirel::tm
