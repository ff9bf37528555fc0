// The menu's overview previews: a preview menu of a neighbour rendered into
// an overview target, and the lighter load such a preview menu makes.

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuModifier.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Menus/OverviewRecords.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/Appearance.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Script.h"

#include <list>

namespace mirel::tm {

namespace {

// Left and right swap, top and bottom swap; anything else gives left.
int32_t OppositeType(int32_t type) {
    switch (type) {
        case Overview::Left: return Overview::Right;
        case Overview::Right: return Overview::Left;
        case Overview::Top: return Overview::Bottom;
        case Overview::Bottom: return Overview::Top;
        default: return Overview::Left;
    }
}

// The overview's source scene and, unless its source menu is 0, the preview's whole record.
shared_ptr<Group> PreviewContent(const Overview& overview, const shared_ptr<MenuInfo>& record) {
    shared_ptr<Group> group = Group::Create();
    group->AddChild(overview.m_SourceScene);
    if (overview.m_SourceMenu != 0) group->AddChild(record);
    return group;
}

}  // namespace

// Makes one preview for each target in the record. A Right target opens m_RightMenu and asks that
// menu for its Left overview, the side that faces this menu.
void Menu::WalkOverviewTargets(const SceneLoadContext& context) {
    if (!m_MenuInfo) return;
    // From a copy: a preview's load may not change the record's list, but the record may be replaced.
    const shared_ptr<MenuInfo> record = m_MenuInfo;
    const std::vector<OverviewTarget> targets = record->m_OverviewTargets;
    for (const OverviewTarget& target : targets) {
        // Four sides share two neighbours: Bottom goes with the right menu and Top with the left
        // one.
        const bool right = target.m_Type == Overview::Right || target.m_Type == Overview::Bottom;
        CreateOverviewMenu(context, target, right ? record->m_RightMenu : record->m_LeftMenu,
                           OppositeType(target.m_Type));
    }
}

// Here type is the side looked up in the preview, the opposite of the target's own side. A
// navigation without a skin makes no preview.
void Menu::CreateOverviewMenu(const SceneLoadContext& context, const OverviewTarget& target,
                              const MenuNavigation& navigation, int32_t type) {
    if (navigation.Skin.IsEmpty()) return;
    shared_ptr<Menu> preview(new Menu(navigation.Source, navigation.Skin));
    // The callback holds this menu weakly, so a preview does not keep its owner alive. It carries
    // the target's side, which OnOverviewChanged uses to find both target and preview.
    OverviewContext overview{context, type,
                             MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(
                                 weak_ptr<Menu>(this), &Menu::OnOverviewChanged, int32_t(target.m_Type))};
    // Turning the side round again gives the target's: a Right target arrives as Left and is
    // stored under Right. Storing before the load lets a callback that comes during it find the
    // preview.
    m_OverviewMenus[static_cast<uint32_t>(OppositeType(type))] = preview;
    preview->ReloadOverviewMode(overview);

    const shared_ptr<MenuModifier> modifier = preview->GetMenuModifier();
    Overview found;
    // The preview stays in the map even when nothing is attached now, so a later callback can
    // still attach its content.
    if (!modifier || !modifier->FindOverview(type, found)) return;
    target.Attach(PreviewContent(found, preview->GetMenuInfo()), context.Services);
    SetOverviewPort(shared_ptr<BaseSGElement>(target.m_Appearance), type);
}

void Menu::OnOverviewChanged(shared_ptr<SceneDataProvider>, int32_t type) {
    if (!m_MenuInfo) return;
    const OverviewTarget* target = nullptr;
    // Searches the current record instead of keeping a target from the time of creation, because a
    // reload may have replaced the record and its list since then.
    for (const OverviewTarget& candidate : m_MenuInfo->m_OverviewTargets)
        if (candidate.m_Type == type) {
            target = &candidate;
            break;
        }
    if (!target) return;
    const auto stored = m_OverviewMenus.find(static_cast<uint32_t>(type));
    if (stored == m_OverviewMenus.end() || !stored->second) return;
    // Held for the call: the target lives in the record, the preview in the map.
    const shared_ptr<MenuInfo> record = m_MenuInfo;
    const shared_ptr<Menu> preview = stored->second;
    const shared_ptr<MenuModifier> modifier = preview->GetMenuModifier();
    Overview found;
    if (!modifier || !modifier->FindOverview(OppositeType(type), found)) return;
    target->Attach(PreviewContent(found, preview->GetMenuInfo()), nullptr);
    SetOverviewPort(shared_ptr<BaseSGElement>(target->m_Appearance), type);
}

void Menu::SetOverviewPort(const shared_ptr<BaseSGElement>& content, int32_t type) {
    if (!m_MenuInfo) return;
    CStringA name("OverviewPort_");
    name += Overview::TypeToText(type);
    // An element of this name that is not a group counts as missing, and a new port is added to
    // the record. Later calls find that port again.
    shared_ptr<Group> port = SGConvert<Group>(FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), name));
    if (!port) {
        port = Group::Create();
        port->m_Name = name;
        m_MenuInfo->AddChild(port);
    }
    // Emptied first, so new content replaces the old instead of joining it. Null content leaves an
    // empty port.
    port->m_Children.clear();
    if (content) port->AddChild(content);
}

bool Menu::ReloadOverviewMode(const OverviewContext& context) {
    const ReloadScope scope(m_ReloadDepth);
    TMLOG(LogInfo, "Menu::ReloadOverviewMode ", m_Source);
    LoadSkinModifier(context.Load);

    std::list<shared_ptr<Component>> previous;
    // Sets the present components aside, so those of the new scene gather in an empty list. A
    // failed load swaps them back, and as m_MenuInfo is assigned only after the check, the menu
    // keeps its old record too.
    SwapComponents(previous);

    GuiScene scene;
    try {
        scene = LoadSceneFile(m_Source, context.Load, true);
    } catch (...) {
        // An exception ends like a scene without a root, so both failures take the one path that
        // restores the components.
        scene = GuiScene();
    }
    if (!scene.m_Root) {
        TMLOG(LogInfo, "Error: Menu (", m_Source, ") can not be loaded.");
        SwapComponents(previous);
        return false;
    }
    previous.clear();

    if (shared_ptr<MenuInfo> record = dynamic_pointer_cast<MenuInfo>(scene.m_Root)) {
        m_MenuInfo = record;
    } else {
        // A root of another class is wrapped in a new record, so the steps below can rely on
        // m_MenuInfo.
        m_MenuInfo = make_shared<MenuInfo>();
        m_MenuInfo->AddChild(scene.m_Root);
    }
    // The script has to follow the new record, since its owner was the one just replaced. The link
    // is weak, so the script does not keep the record alive.
    m_Script->m_Owner = weak_ptr<BaseSGElement>(m_MenuInfo);
    for (const shared_ptr<scripts::Script>& script : scene.m_Configurations)
        scripts::MergeScript(script, m_MenuInfo->m_Scripts);
    // Comes after the record is in place and its scripts are merged, while the modifier itself was
    // loaded before the scene.
    ApplyMenuModifier();

    OverviewRequest request;
    request.Enabled = 1;
    request.Type = context.Type;
    request.Callback = context.Callback;
    // From a copy: a component may add or remove components meanwhile.
    const std::list<shared_ptr<Component>> children = GetComponents();
    for (const shared_ptr<Component>& child : children) {
        // With a pending spore, a component takes the first stored state under its name, and does
        // so before it is switched to overview mode.
        if (m_PendingSpore)
            for (const Component::ComponentInfo& info : m_PendingSpore->m_Components)
                if (info.Name == child->m_Name) {
                    child->RestoreState(info);
                    break;
                }
        child->SetOverviewMode(request);
    }
    if (m_PendingSpore) {
        // The loop walks a copy, so it stays valid even if applying a script changes the stored
        // map. Without a pending spore no stored script is applied here.
        const Configurations stored = m_StoredConfigurations;
        for (const auto& [slot, script] : stored) ApplyScript(script);
    }
    TMLOG(LogInfo, "Menu::Reload end");
    return true;
}

}  // namespace mirel::tm
