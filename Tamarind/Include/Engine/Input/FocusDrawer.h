#pragma once
// The focus frame: a small scene that sits on the focused focusable and glides
// to the next one when the focus moves. The menu owns one drawer, tells it of
// every focus change (Move when the focus is set, Jump when it is reset) and
// the drawer, a behaviour of the menu's scene, places its appearance under
// the output transform each frame.
//
//     tm::shared_ptr<tm::FocusDrawer> drawer(new tm::FocusDrawer(layer, factory));
//     drawer->Move(focusable);        // glides there in about 0.19 s
//     drawer->Update(frame);          // once per frame
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Engine/Menus/Menu.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"

#include <cstdint>
#include <list>
#include <vector>

namespace mirel::tm {

class DataSource;
class Focusable;
class Transform;

class IFocusAppearance : public Referenced {
public:
    virtual bool IsReady() { return true; }
    virtual bool IsVisible() { return true; }
    virtual void Prepare() {}
    // Sizes the appearance's scene to the box and lays it out.
    virtual void SetBox(const TBox3D<float>& box) = 0;
    virtual void Finish() {}
    // Runs the appearance's script of that name; nothing when there is none.
    virtual void ApplyStyle(IServiceProvider* services, const TDesC8& style) = 0;
    virtual shared_ptr<BaseSGElement> GetScene() = 0;
};

class IFocusAppearanceFactory : public Referenced {
public:
    virtual shared_ptr<IFocusAppearance> Create() = 0;
};

// The one appearance: the frame element under a root transform; its scripts
// come from the scene it was loaded from.
class DefaultFocusAppearance final : public IFocusAppearance {
public:
    DefaultFocusAppearance(scripts::Scripts scripts, shared_ptr<BaseSGElement> frame);

    void SetBox(const TBox3D<float>& box) override;
    void ApplyStyle(IServiceProvider* services, const TDesC8& style) override;
    shared_ptr<BaseSGElement> GetScene() override;

    scripts::Scripts m_Scripts;
    shared_ptr<BaseSGElement> m_Context;
    shared_ptr<BaseSGElement> m_Frame;
    shared_ptr<Transform> m_Root;
};

// The frame from a source text: "$..." is resolved through the application's
// data sources, any other text is a scene file loaded with the application's
// load context.
class DefaultFocusDrawerFactory final : public IFocusAppearanceFactory {
public:
    explicit DefaultFocusDrawerFactory(const TDesC8& source) : m_Source(source) {}
    shared_ptr<IFocusAppearance> Create() override;

    CStringA m_Source;
};

// The frame from a scene already at hand (a copy of the controls scene).
class SceneFocusDrawerFactory final : public IFocusAppearanceFactory {
public:
    SceneFocusDrawerFactory(scripts::Scripts scripts, shared_ptr<BaseSGElement> root)
        : m_Scripts(std::move(scripts)), m_Root(std::move(root)) {}
    shared_ptr<IFocusAppearance> Create() override;

    scripts::Scripts m_Scripts;
    shared_ptr<BaseSGElement> m_Root;
};

class FocusDrawer : public Behavior {
public:
    struct MoveRecord {
        weak_ptr<Focusable> Target;
        TBox3D<float> Box;
        int32_t Reserved = 0;
        float Progress = 0.0f;  // 1.0 once reached
    };

    FocusDrawer() = default;
    FocusDrawer(shared_ptr<Transform> output, shared_ptr<IFocusAppearanceFactory> factory);
    FocusDrawer(const FocusDrawer&) = default;
    ~FocusDrawer() override;

    TDesC8 GetClassName() const override { return "FocusDrawer"; }
    const TypeDesc* GetType() const override;
    // The element base only.
    void Serialize(ISerializator& serializator) override { BaseSGElement::Serialize(serializator); }
    shared_ptr<BaseSGElement> Copy() override;

    // Glides to the focusable (empty: to the zero box); the first move after
    // an empty list shows the frame there at once.
    void Move(const shared_ptr<Focusable>& focusable);
    // Goes to the focusable without gliding.
    void Jump(const shared_ptr<Focusable>& focusable);
    // Empties the output and the list of moves.
    void Clear();

    // Styles, glides and places the appearance; false with no moves.
    bool Update(PredrawParams& frame) override;

    shared_ptr<Transform> m_Output;
    std::list<MoveRecord> m_Moves;
    int32_t m_MoveCount = 0;
    TBox3D<float> m_LastBox;
    CStringA m_AppearanceName;
    shared_ptr<IFocusAppearance> m_Appearance;
    shared_ptr<IFocusAppearanceFactory> m_Factory;
    shared_ptr<Referenced> m_Reserved;
};
TM_TYPE_NAME("class tm::FocusDrawer", FocusDrawer)

// The menu's face of a focus drawer.
class MenuFocusDrawerLink final : public IMenuFocusDrawer {
public:
    explicit MenuFocusDrawerLink(shared_ptr<FocusDrawer> drawer) : m_Drawer(std::move(drawer)) {}
    void MoveTo(const shared_ptr<Focusable>& focusable) override { m_Drawer->Move(focusable); }
    void JumpTo(const shared_ptr<Focusable>& focusable) override { m_Drawer->Jump(focusable); }
    // Runs the appearance's script of that name, once the appearance exists.
    void RunAppearanceScript(const TDesC8& name, DataSource& sources) override;

    shared_ptr<FocusDrawer> m_Drawer;
};

}  // namespace mirel::tm
