#pragma once
// Components made during a menu load, for tests of the menu's spores,
// previews and layers. A "PartMaker" element of a scene file adds, when its
// scene's behaviours start, a PartComponent named like the element to the
// menu loading it (through the menu's component applier); the component has
// two focusable items of its own and records what the menu hands it:
//
//     RegisterMenuParts();
//     app.folder.Write("m.xml", "<Scene><Menu><PartMaker Name=\"list\"/></Menu></Scene>");
//     ... menu->Reload(context) ...
//     PartComponent& list = *PartMaker::made.back();
//
// Main thread only.

#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusMap.h"
#include "SceneGraph/BaseSGElement.h"

#include <string>
#include <vector>

namespace mirel::tm {

class PartItem final : public Focusable {
public:
    explicit PartItem(const std::string& name) { m_Name = CStringA(TDesC8(name.data(), int32_t(name.size()))); }
    EEventResult OnKeyDown(EKeyCode) override { return EventNotHandled; }
    EEventResult OnKeyPress(EKeyCode) override { return EventNotHandled; }
    EEventResult OnKeyUp(EKeyCode) override { return EventNotHandled; }
    TVec3<float> GetCenter() override { return {}; }
    TBox3D<float> GetBox() override { return {}; }
    bool IsFocusable() override { return true; }
};

// Items "<name>0" and "<name>1" in its own cloud map; answers `saved` as its
// state and `content` as its content.
class PartComponent final : public Component {
public:
    explicit PartComponent(const TDesC8& name) : Component(name) {
        shared_ptr<CloudFocusMap> cloud = tm::make_shared<CloudFocusMap>();
        const std::string base(name.Ptr(), size_t(name.Length()));
        for (int i = 0; i < 2; ++i) {
            items.push_back(tm::make_shared<PartItem>(base + std::to_string(i)));
            cloud->Add(shared_ptr<Focusable>(items.back()));
        }
        SetFocusMap(shared_ptr<FocusContainer>(cloud));
    }
    std::vector<shared_ptr<BaseSGElement>> GetContent() override { return content; }
    ComponentInfo SaveState() override { return saved; }
    void RestoreState(const ComponentInfo& info) override { restored.push_back(info); }
    void SetOverviewMode(const OverviewRequest& request) override { overviews.push_back(request); }

    std::vector<shared_ptr<PartItem>> items;
    std::vector<shared_ptr<BaseSGElement>> content;
    ComponentInfo saved;
    std::vector<ComponentInfo> restored;
    std::vector<OverviewRequest> overviews;
};

class PartMaker final : public Behavior {
public:
    TDesC8 GetClassName() const override { return "PartMaker"; }
    void Start(IServiceProvider* services) override {
        auto* applier = FindService<IComponentApplier>(services);
        if (!applier) return;
        shared_ptr<PartComponent> part = tm::make_shared<PartComponent>(m_Name);
        made.push_back(part);
        applier->AddComponent(shared_ptr<Component>(part));
    }
    // Every component made so far, in order; tests clear it.
    static inline std::vector<shared_ptr<PartComponent>> made;
};

inline void RegisterMenuParts() {
    static const bool registered = [] {
        RegisterObjectClass<BaseSGElement, PartMaker>("PartMaker");
        return true;
    }();
    (void)registered;
}

}  // namespace mirel::tm
