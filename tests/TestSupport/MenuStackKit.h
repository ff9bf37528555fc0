#pragma once
// Stand-ins for tests of the menu stack and the default application: menus
// that record their lifecycle calls into a shared journal and answer Reload
// and GetSpore as told, spores that hand out a given menu, transition
// factories that record their calls, and effects with a scene of their own.
//
//     Journal journal;
//     shared_ptr<RecordingMenu> a(new RecordingMenu("A", journal));
//     stack->PushMenu(a, nullptr);
//     EXPECT_EQ(journal, (Journal{"A:Reload", "A:Created", "A:Activate"}));
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Group.h"

#include <string>
#include <vector>

namespace mirel {

using Journal = std::vector<std::string>;

class RecordingMenu : public tm::Menu {
public:
    RecordingMenu(std::string name, Journal& journal)
        : tm::Menu(tm::TDesC8(name.c_str())), m_Name(std::move(name)), m_Journal(&journal),
          m_Root(new tm::MenuInfo()) {}

    void OnCreated() override { Note("Created"); }
    void OnActivate() override { Note("Activate"); }
    void OnDeactivate() override { Note("Deactivate"); }
    bool Reload(const tm::SceneLoadContext& context) override {
        Note("Reload");
        m_LoadSources = context.Sources.get();
        return m_ReloadResult;
    }
    tm::shared_ptr<tm::MenuSpore> GetSpore() override { return m_Spore; }
    tm::shared_ptr<tm::MenuInfo> GetMenuInfo() const override { return m_Root; }
    void UpdateControls(const tm::PredrawParams& frame) override { m_Steps.push_back(frame.TimeStep); }
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override {
        Note("KeyPress:" + std::to_string(int(key)));
        return tm::EventHandled;
    }
    bool OnMouseDown(const tm::TVec2<float>& point, int32_t) override {
        m_Points.push_back(point);
        return true;
    }
    bool OnMouseMove(const tm::TVec2<float>& point, int32_t) override {
        m_Points.push_back(point);
        return true;
    }
    bool OnMouseUp(const tm::TVec2<float>& point, int32_t) override {
        m_Points.push_back(point);
        return true;
    }

    void Note(const std::string& what) { m_Journal->push_back(m_Name + ":" + what); }

    std::string m_Name;
    Journal* m_Journal;
    bool m_ReloadResult = true;
    tm::shared_ptr<tm::MenuSpore> m_Spore;
    tm::shared_ptr<tm::MenuInfo> m_Root;
    tm::DataSource* m_LoadSources = nullptr;
    std::vector<float> m_Steps;
    std::vector<tm::TVec2<float>> m_Points;
};

// Hands out `menu` (which may be empty); persistent unless told otherwise.
class GivingSpore final : public tm::MenuSpore {
public:
    explicit GivingSpore(tm::shared_ptr<tm::Menu> menu, bool persistent = true)
        : m_Menu(std::move(menu)), m_Persistent(persistent) {}
    bool IsPersistent() override { return m_Persistent; }
    tm::shared_ptr<tm::Menu> Create() override {
        ++m_Creates;
        return m_Menu;
    }
    tm::TDesC8 GetClassName() const override { return "GivingSpore"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}

    tm::shared_ptr<tm::Menu> m_Menu;
    bool m_Persistent;
    int m_Creates = 0;
};

// An effect with its own scene; finished when told.
class SceneEffect final : public tm::TransitionEffect {
public:
    SceneEffect() : m_Scene(tm::Group::Create()) {}
    ~SceneEffect() override {
        if (m_Deaths) ++*m_Deaths;
    }
    tm::shared_ptr<tm::BaseSGElement> GetScene() override { return m_Scene; }
    bool IsFinished() override { return m_Finished; }
    bool IsDrawnByMenuStack() override { return true; }
    bool IsNonBlocking() override { return false; }

    tm::shared_ptr<tm::Group> m_Scene;
    bool m_Finished = false;
    int* m_Deaths = nullptr;  // counted up when the effect dies
};

// Records "Create:from>to" and "Back:from>to" by the menus' source names.
class RecordingFactory final : public tm::TransitionEffectFactory {
public:
    tm::shared_ptr<tm::TransitionEffect> Create(const tm::shared_ptr<tm::Menu>& from,
                                                const tm::shared_ptr<tm::Menu>& to) override {
        m_Calls.push_back("Create:" + Name(from) + ">" + Name(to));
        return m_Effect = tm::shared_ptr<SceneEffect>(new SceneEffect());
    }
    tm::shared_ptr<tm::TransitionEffect> CreateBack(const tm::shared_ptr<tm::Menu>& from,
                                                    const tm::shared_ptr<tm::Menu>& to) override {
        m_Calls.push_back("Back:" + Name(from) + ">" + Name(to));
        return m_Effect = tm::shared_ptr<SceneEffect>(new SceneEffect());
    }
    tm::TDesC8 GetClassName() const override { return "RecordingFactory"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}

    static std::string Name(const tm::shared_ptr<tm::Menu>& menu) {
        return menu ? std::string(menu->GetSource().Ptr(), size_t(menu->GetSource().Length())) : "null";
    }

    std::vector<std::string> m_Calls;
    tm::shared_ptr<SceneEffect> m_Effect;  // the last one made
};

}  // namespace mirel
