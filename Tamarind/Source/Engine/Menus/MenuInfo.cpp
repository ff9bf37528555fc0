/*
 * Keeps the settings that belong to a menu as a whole: its border and back handlers, side
 * navigations, scripts and data provider. Serialize passes them to the serializer by name and then
 * lets the Group base add its own part. Clone and Copy both start from the copy constructor, and
 * Clone goes on to give the copy its own children and scripts through the controller. Merge lays
 * another instance over this one, with unset values leaving the present ones in place.
 * ReleaseHandlers drops the provider and the handlers, at the latest on destruction.
 */
#include "Engine/Menus/MenuInfo.h"

#include "Core/TextView.h"
#include "DataProvider/SceneDataProvider.h"
#include "Graphics/Appearance.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Script.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;

void MergePart(CStringA& part, const CStringA& other) {
    if (!other.IsEmpty()) part = other;
}

// Each part is merged separately, so the result can mix both sides: Source x with Skin s, merged
// with Source y and no Skin, gives y with s.
void MergeNavigation(MenuNavigation& nav, const MenuNavigation& other) {
    MergePart(nav.Source, other.Source);
    MergePart(nav.Skin, other.Skin);
    MergePart(nav.Second, other.Second);
    MergePart(nav.First, other.First);
    MergePart(nav.Third, other.Third);
}

void MergeHandler(Functor& handler, const Functor& other) {
    if (other) handler = other;
}

}  // namespace

// ---- MenuNavigation ----

void MenuNavigation::Parse(const TDesC8& text) {
    TDesC8 rest = text;
    TDesC8 part;
    Split(rest, ':', part, rest);
    First = part;
    Split(rest, ':', part, rest);
    Second = part;
    Split(rest, ':', part, rest);
    Third = part;
    Split(rest, ':', part, rest);
    Source = part;
    // The remainder isn't split again, so Skin may contain colons: "a:b:c:d:e:f" leaves "e:f"
    // here.
    Skin = rest;
}

// Writes all four colons even around empty parts, so that each part keeps its position for Parse.
// First a and Source d alone give "a:::d:".
CStringA MenuNavigation::ToString() const {
    CStringA text(First);
    text += ':';
    text += Second;
    text += ':';
    text += Third;
    text += ':';
    text += Source;
    text += ':';
    text += Skin;
    return text;
}

// ---- MenuInfo ----

const TypeDesc* MenuInfo::MenuData::GetType() const { return TypeOf<MenuInfo::MenuData>(); }

void MenuInfo::MenuData::Serialize(ISerializator& serializator) {
    // The provider's class is carried by the tag. An existing provider supplies its class name,
    // and a missing one passes an empty name.
    ISerializator::SerializeObject(serializator, MakeMember("", m_Provider, MemberFlags::ItemClassFromTag,
                                                            m_Provider ? m_Provider->GetClassName() : TDesC8()));
}

MenuInfo::MenuInfo() = default;

MenuInfo::MenuInfo(const MenuInfo& other) = default;

MenuInfo::~MenuInfo() { ReleaseHandlers(); }

TDesC8 MenuInfo::GetClassName() const { return "MenuInfo"; }

const TypeDesc* MenuInfo::GetType() const { return TypeOf<MenuInfo>(); }

void MenuInfo::Serialize(ISerializator& serializator) {
    serializator.ProcessGroup(MakeDescriptor("MenuData"), m_MenuData);
    serializator.Process(MakeMember("MouseRect", m_MouseRect, kAttribute));
    serializator.Process(MakeMember("OnLeft", m_OnLeft, kAttribute));
    serializator.Process(MakeMember("OnRight", m_OnRight, kAttribute));
    serializator.Process(MakeMember("OnTop", m_OnTop, kAttribute));
    serializator.Process(MakeMember("OnBottom", m_OnBottom, kAttribute));
    serializator.Process(MakeMember("OnAfterLast", m_OnAfterLast, kAttribute));
    serializator.Process(MakeMember("OnBeforeFirst", m_OnBeforeFirst, kAttribute));
    serializator.Process(MakeMember("OnBack", m_OnBack, kAttribute));
    serializator.Process(MakeMember("DefaultFocus", m_DefaultFocus, kAttribute));
    serializator.Process(MakeMember("MenuName", m_MenuName, kAttribute));
    // The wrapper lets the five parts travel as one string attribute.
    TStringMappedObject<MenuNavigation> left(m_LeftMenu);
    serializator.Process(MakeMember("LeftMenu", left, kAttribute));
    TStringMappedObject<MenuNavigation> right(m_RightMenu);
    serializator.Process(MakeMember("RightMenu", right, kAttribute));
    ISerializator::StdContainer<std::vector<OverviewTarget>> targets(m_OverviewTargets);
    serializator.ProcessArray(MakeDescriptor("OverviewTargets", 0, "OverviewTarget"), targets);
    ISerializator::StdContainer<std::vector<shared_ptr<scripts::Script>>> scripts(m_Scripts);
    serializator.ProcessArray(MakeDescriptor("Scripts", 0, "Script"), scripts);
    Group::Serialize(serializator);
}

shared_ptr<BaseSGElement> MenuInfo::Clone(CloneController& controller) {
    // At this point the copy still points at the original's script objects. CloneInto then puts
    // its list through the controller.
    shared_ptr<MenuInfo> copy(new MenuInfo(*this));
    CloneInto(*copy, controller);
    return copy;
}

// Stops at the copy constructor, so both instances share the same script objects.
shared_ptr<BaseSGElement> MenuInfo::Copy() { return shared_ptr<BaseSGElement>(new MenuInfo(*this)); }

void MenuInfo::CloneInto(MenuInfo& copy, CloneController& controller) const {
    CloneChildrenInto(copy, controller);
    controller.CloneScripts(copy.m_Scripts);
}

TDesC8 MenuInfo::GetDefaultFocus() const {
    // The same default that the menu uses when it has no menu info at all.
    return m_DefaultFocus.IsEmpty() ? TDesC8("$controls:FocusFrame") : TDesC8(m_DefaultFocus);
}

// Values set in the other instance win. An empty handler, name or navigation part there can't
// clear one that is set here.
void MenuInfo::Merge(const MenuInfo& other) {
    MergeHandler(m_OnLeft, other.m_OnLeft);
    MergeHandler(m_OnRight, other.m_OnRight);
    MergeHandler(m_OnTop, other.m_OnTop);
    MergeHandler(m_OnBottom, other.m_OnBottom);
    MergeHandler(m_OnBeforeFirst, other.m_OnBeforeFirst);
    MergeHandler(m_OnAfterLast, other.m_OnAfterLast);
    MergeHandler(m_OnBack, other.m_OnBack);
    if (!other.m_MenuName.IsEmpty()) m_MenuName = other.m_MenuName;
    for (const shared_ptr<scripts::Script>& script : other.m_Scripts) scripts::MergeScript(script, m_Scripts);
    MergeNavigation(m_LeftMenu, other.m_LeftMenu);
    MergeNavigation(m_RightMenu, other.m_RightMenu);
}

// Navigations and scripts stay, so after this call a left or right border can still follow its
// navigation.
void MenuInfo::ReleaseHandlers() {
    m_MenuData.m_Provider.reset();
    m_OnLeft.reset();
    m_OnRight.reset();
    m_OnTop.reset();
    m_OnBottom.reset();
    m_OnBeforeFirst.reset();
    m_OnAfterLast.reset();
    m_OnBack.reset();
}

}  // namespace mirel::tm
