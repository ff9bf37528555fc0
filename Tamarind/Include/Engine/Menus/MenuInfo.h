#pragma once
// tm::MenuInfo: the description of a menu, the group element ("Menu" in skin
// files) under which the menu's scene lies. Beside its children it carries the
// border and Back handlers, the neighbouring menus, the mouse-edge rectangle,
// the focus frame, the display name, the menu's scripts and its own provider:
//
//     <Menu MenuName="Movies" OnBack="Menu:Close" LeftMenu="::Slide:Home:Home.xml">
//       <MenuData><ArrayProvider .../></MenuData>
//       <Scripts><Script Name="Init">...</Script></Scripts>
//       <Layout .../>
//     </Menu>
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Engine/Menus/OverviewRecords.h"
#include "SceneGraph/Group.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class SceneDataProvider;
namespace scripts {
class Script;
}

// A neighbouring menu, one attribute text of five parts joined by ':'
// ("first:second:third:source:skin"); the fifth part keeps any further colons.
struct MenuNavigation {
    CStringA Source;  // the fourth part: the menu's source name
    CStringA Skin;    // the fifth part: the skin file
    CStringA Second;
    CStringA First;
    CStringA Third;

    // Splits at the first ':' outside brackets four times; missing parts are empty.
    void Parse(const TDesC8& text);
    // The five parts joined with four ':'.
    CStringA ToString() const;
    // Set only when the source name is not empty.
    bool IsSet() const { return !Source.IsEmpty(); }

    friend bool operator==(const MenuNavigation&, const MenuNavigation&) = default;
};
TM_TYPE_NAME("struct tm::MenuNavigation", MenuNavigation)

class MenuInfo : public Group {
public:
    // The "MenuData" element: the first child element is the provider,
    // created by its element name.
    struct MenuData : ISerializable {
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override;
        void Serialize(ISerializator& serializator) override;

        shared_ptr<SceneDataProvider> m_Provider;
    };

    MenuInfo();
    // Shares the children, functors, scripts and the menu data provider.
    MenuInfo(const MenuInfo& other);
    // Releases the menu data and the handlers first.
    ~MenuInfo() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // "MenuData", the attributes "MouseRect" to "RightMenu", "OverviewTargets",
    // "Scripts", then the group.
    void Serialize(ISerializator& serializator) override;

    // Children and scripts cloned through the controller.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    // Set handlers, a non-empty name, the scripts (by name) and the non-empty
    // navigation parts of `other` go into this record; nothing else does.
    void Merge(const MenuInfo& other);
    // The focus frame path; "$controls:FocusFrame" when the field is empty.
    TDesC8 GetDefaultFocus() const;
    // Drops the menu data and the seven handlers.
    void ReleaseHandlers();

    TBox2D<int32_t> m_MouseRect{{0, 0}, {2147483647, 2147483647}};
    Functor m_OnLeft;
    Functor m_OnRight;
    Functor m_OnTop;
    Functor m_OnBottom;
    Functor m_OnBeforeFirst;
    Functor m_OnAfterLast;
    Functor m_OnBack;
    CStringA m_DefaultFocus{"$controls:FocusFrame"};
    CString m_MenuName;
    MenuNavigation m_LeftMenu;
    MenuNavigation m_RightMenu;
    std::vector<OverviewTarget> m_OverviewTargets;
    std::vector<shared_ptr<scripts::Script>> m_Scripts;
    MenuData m_MenuData;

protected:
    // The copy's children and scripts replaced by the controller's clones.
    void CloneInto(MenuInfo& copy, CloneController& controller) const;
};
TM_TYPE_NAME("class tm::MenuInfo", MenuInfo)
TM_TYPE_NAME("struct tm::MenuInfo::MenuData", MenuInfo::MenuData)

}  // namespace mirel::tm
