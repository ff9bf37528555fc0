#pragma once
// The application object's name preparation and plug-in walk, shared by its
// data-source getters and its action lookup (ZEMONames.cpp, ZEMOActions.cpp):
//
//     const zemo::PreparedName prepared = zemo::PrepareName("($Settings:Language)");  // "$Settings", "Language"
//     zemo::WalkPlugins(plugins, prepared, zemo::WalkMode::StopAtNamedMiss,
//                 [&](tm::ITmPlugin& plugin, const tm::TDesC8& asked) { return plugin.GetStringId(asked, value); });
//
// SettingsViewObject lets the "$Settings" names find keys. Internal to the
// application object.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TextView.h"
#include "Engine/App/Plugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Serialization/Serializator.h"

#include <vector>

namespace mirel::zemo {

struct PreparedName {
    tm::TDesC8 full;  // as the caller passed it, parentheses included
    tm::TDesC8 head;  // of the stripped name, before its first ':'
    tm::TDesC8 tail;  // after it; empty without one
};

// "(...)" round a name longer than one character is stripped, then split.
inline PreparedName PrepareName(const tm::TDesC8& name) noexcept {
    tm::TDesC8 stripped = name;
    if (name.Length() > 1 && name[0] == '(' && name[name.Length() - 1] == ')')
        stripped = name.Mid(1, name.Length() - 2);
    const tm::SplitResult parts = tm::Split(stripped, ':');
    return PreparedName{name, parts.head, parts.tail};
}

enum class WalkMode {
    GoOnAfterNamedMiss,  // items, actions, events
    StopAtNamedMiss,     // the typed getters
};

// Unnamed plug-ins are asked with the full name, those named like the head
// with the tail, the others skipped; true at the first answer.
template <class Ask>
bool WalkPlugins(const std::vector<tm::shared_ptr<tm::ITmPlugin>>& plugins, const PreparedName& name, WalkMode mode,
                 Ask&& ask) {
    for (const tm::shared_ptr<tm::ITmPlugin>& plugin : plugins) {
        const tm::CStringA& own = plugin->GetDataSourceName();
        if (own.IsEmpty()) {
            if (ask(*plugin, name.full)) return true;
        } else if (own == name.head) {
            if (ask(*plugin, name.tail)) return true;
            if (mode == WalkMode::StopAtNamedMiss) return false;
        }
    }
    return false;
}

// One view of the settings record (ZEMOSettingsReadWrite or
// ZEMOSettingsReadOnly) seen as a serializable object, so that its keys can be
// found and set by name.
template <class View>
class SettingsViewObject final : public tm::ISerializable {
public:
    explicit SettingsViewObject(ZEMOSettings* settings) noexcept : m_View(settings) {}
    tm::TDesC8 GetClassName() const override { return "SerializableWrapper"; }
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<ZEMOSettings>(); }
    void Serialize(tm::ISerializator& serializator) override { m_View.Serialize(serializator); }

private:
    View m_View;
};

}  // namespace mirel::zemo
