// The application object's data-source face: items, values and events. Every
// lookup asks the plug-ins first (ZEMONameWalk.h), then the application's own
// names, then, for some kinds, the framework application's.
#include "Core/Localizer.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/EventProviders.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ORB_ZEMO/ZEMONameWalk.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Serialization/MemberFinder.h"

namespace mirel::zemo {

namespace {

// The member `key` of type T of the read-write view, else of the read-only view.
template <typename T>
const T* FindSetting(ZEMOSettings* settings, const tm::TDesC8& key) {
    // Asks the read-write view first, so it wins if both views know the key. The result is null
    // when neither has it. Callers read through the pointer after both local views are gone, so it
    // must point into the settings record itself.
    SettingsViewObject<ZEMOSettingsReadWrite> readWrite(settings);
    if (const T* found = tm::FindMember<T>(readWrite, key)) return found;
    SettingsViewObject<ZEMOSettingsReadOnly> readOnly(settings);
    return tm::FindMember<T>(readOnly, key);
}

// These three numbers answer the "$VersionMayor", "$VersionMinor" and "$VersionBuild" names, as
// text in GetString and as integers in GetInt.
constexpr int32_t kVersionMajor = 1;
constexpr int32_t kVersionMinor = 0;
constexpr int32_t kVersionBuild = 132;

}  // namespace

// ---- Items ----

tm::shared_ptr<tm::SceneDataProvider> ZEMO::GetItem(const tm::TDesC8& name) {
    // The plug-ins come first and can therefore override the names below. A null item from a
    // plug-in named like the head doesn't end the walk, so a later plug-in may still supply it.
    const PreparedName prepared = PrepareName(name);
    tm::shared_ptr<tm::SceneDataProvider> item;
    if (WalkPlugins(m_Plugins, prepared, WalkMode::GoOnAfterNamedMiss,
                    [&item](tm::ITmPlugin& plugin, const tm::TDesC8& asked) {
                        item = plugin.GetItem(asked);
                        return bool(item);
                    }))
        return item;

    const tm::TDesC8& head = prepared.head;
    const tm::TDesC8& tail = prepared.tail;
    // Compared with the name as passed, so "($BrowserSitesSource)" doesn't match here. The tests
    // on head use the stripped name, so "($Language:en)" matches with the tail "en".
    if (name == tm::TDesC8("$BrowserSitesSource")) return BuildBrowserSitesSource();
    // Without a languages service this and the "$Language" lookup return null at once; the
    // framework application isn't asked.
    if (name == tm::TDesC8("$LanguagesSource")) return m_Languages ? m_Languages->CreateLanguagesSource() : nullptr;
    if (head == tm::TDesC8("$Language"))
        return m_Languages ? m_Languages->GetLanguageInfo(tm::CStringA(tail)) : nullptr;
    // The tail is the constructor's number: "MultyEventHandler:3" passes 3. Each lookup creates a
    // new handler, so two lookups of one name share no state.
    if (head == tm::TDesC8("MultyEventHandler"))
        return tm::shared_ptr<tm::SceneDataProvider>(new MultyEventHandler(tm::ParseInt(tail)));
    if (head == tm::TDesC8("TimeProcess"))
        return tm::shared_ptr<tm::SceneDataProvider>(new TimeProcess(m_TimerManager));
    // The proxy refers to the application weakly, so an item kept by a scene doesn't keep the
    // application alive.
    if (name == tm::TDesC8("$Application"))
        return tm::shared_ptr<tm::SceneDataProvider>(new tm::ProxyProvider<tm::weak_ptr<tm::DataSource>>(
            tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(this))));
    // "$css", "$controls" and "$top".
    return tm::DefaultApplication::GetItem(name);
}

// ---- Texts ----

bool ZEMO::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    // A plug-in named like the head that has no answer ends the walk, but not the lookup: the
    // application's own names below are still tried. The other typed getters that go on after the
    // walk work in the same way.
    const PreparedName prepared = PrepareName(name);
    if (WalkPlugins(m_Plugins, prepared, WalkMode::StopAtNamedMiss,
                    [&value](tm::ITmPlugin& plugin, const tm::TDesC8& asked) {
                        return plugin.GetStringId(asked, value);
                    }))
        return true;

    if (name == tm::TDesC8("$LangId")) {
        value = m_Settings->Language;
        return true;
    }
    if (name == tm::TDesC8("$Version")) {
        value = tm::CStringA(GetVersionString());
        return true;
    }
    if (name == tm::TDesC8("$ContentLanguageId")) {
        // Falls back to the interface language when no separate content language is set: with
        // Language "en" and an empty ContentLanguageId the answer is "en".
        value = m_Settings->ContentLanguageId.IsEmpty() ? m_Settings->Language : m_Settings->ContentLanguageId;
        return true;
    }
    if (name == tm::TDesC8("$CECState")) {
        // A fixed answer; no device or setting is asked.
        value = "Enable";
        return true;
    }
    // Tests the stripped head, so "$Settings:Language" and "($Settings:Language)" both look up the
    // key "Language".
    if (prepared.head == tm::TDesC8("$Settings")) {
        const tm::CStringA* setting = FindSetting<tm::CStringA>(m_Settings.get(), prepared.tail);
        if (!setting) {
            TMLOG(tm::LogError, "Setting not found: ", prepared.tail);
            // An unknown key ends the lookup with false, and value isn't changed by this branch;
            // the framework application isn't asked about "$Settings" names.
            return false;
        }
        value = *setting;
        return true;
    }
    // Gets the name as the caller passed it, parentheses included, not the prepared parts.
    return tm::DefaultApplication::GetStringId(name, value);
}

bool ZEMO::GetString(const tm::TDesC8& name, tm::CString& value) {
    // Serves the wide texts. The plug-ins are asked first here too, but there is no framework
    // fallback at the end.
    const PreparedName prepared = PrepareName(name);
    if (WalkPlugins(m_Plugins, prepared, WalkMode::StopAtNamedMiss,
                    [&value](tm::ITmPlugin& plugin, const tm::TDesC8& asked) { return plugin.GetString(asked, value); }))
        return true;

    if (name == tm::TDesC8("$PublicVersion")) {
        value = m_Settings->PublicVersion;
        return true;
    }
    const struct {
        const char* name;
        int32_t number;
    } kVersionParts[] = {
        {"$VersionMayor", kVersionMajor}, {"$VersionMinor", kVersionMinor}, {"$VersionBuild", kVersionBuild}};
    for (const auto& part : kVersionParts)
        if (name == tm::TDesC8(part.name)) {
            // Gives the number as decimal text, so "$VersionBuild" yields "132"; GetInt answers
            // the same name with the integer.
            value.Format(tm::TDesCW(u"%d"), part.number);
            return true;
        }
    if (name == tm::TDesC8("$ContentLanguage")) {
        // An empty setting is replaced by the translation of the "_CurrentLanguage" key, so the
        // text follows whatever the translator returns at the time of the call.
        value = m_Settings->ContentLanguage.IsEmpty() ? tm::Translate(tm::CString::FromAscii("_CurrentLanguage"))
                                                      : m_Settings->ContentLanguage;
        return true;
    }
    if (name == tm::TDesC8("$SecretDevMenuCombination")) {
        value = m_Settings->SecretDevMenuCombination;
        return true;
    }
    // Names not matched above end here as not found, where GetStringId would pass them to the
    // framework application.
    return false;
}

// ---- Numbers ----

bool ZEMO::GetInt(const tm::TDesC8& name, int32_t& value) {
    // Same course as GetStringId: plug-ins, own names, settings by key, then the framework
    // application.
    const PreparedName prepared = PrepareName(name);
    if (WalkPlugins(m_Plugins, prepared, WalkMode::StopAtNamedMiss,
                    [&value](tm::ITmPlugin& plugin, const tm::TDesC8& asked) { return plugin.GetInt(asked, value); }))
        return true;

    const struct {
        const char* name;
        int32_t number;
    } kFixed[] = {{"$VersionMayor", kVersionMajor}, {"$VersionMinor", kVersionMinor}, {"$VersionBuild", kVersionBuild}};
    for (const auto& row : kFixed)
        if (name == tm::TDesC8(row.name)) {
            value = row.number;
            return true;
        }
    if (name == tm::TDesC8("$IsDefaultLanguage")) {
        // Ends the lookup when there is no languages service, as the name can't be answered
        // without one.
        if (!m_Languages) return false;
        // Compares the current language with the default one and gives 1 when they are equal,
        // otherwise 0.
        value = m_Languages->GetLanguage() == m_Languages->GetDefaultLanguage() ? 1 : 0;
        return true;
    }
    if (name == tm::TDesC8("$ShowPaymentHistory")) {
        value = m_Settings->ShowPaymentHistory;
        return true;
    }
    if (name == tm::TDesC8("$EnableWindowsFeatures")) {
        value = m_Settings->EnableWindowsFeatures;
        return true;
    }
    // Integer keys by name, as "$Settings:SelectedResolution".
    if (prepared.head == tm::TDesC8("$Settings")) {
        // Searches for an int32_t member, where GetStringId searches for a string member, so the
        // getter used must fit the type of the key.
        const int32_t* setting = FindSetting<int32_t>(m_Settings.get(), prepared.tail);
        if (!setting) {
            TMLOG(tm::LogError, "Setting not found: ", prepared.tail);
            return false;
        }
        value = *setting;
        return true;
    }
    // Heads "$css" and "$controls" of the full name.
    return tm::DefaultApplication::GetInt(name, value);
}

bool ZEMO::GetReal(const tm::TDesC8& name, float& value) {
    const PreparedName prepared = PrepareName(name);
    if (WalkPlugins(m_Plugins, prepared, WalkMode::StopAtNamedMiss,
                    [&value](tm::ITmPlugin& plugin, const tm::TDesC8& asked) { return plugin.GetReal(asked, value); }))
        return true;

    if (name == tm::TDesC8("$MenuBtnEnabled")) {
        // The same test as in FilterKey: 1 once the model has channels, which is also when the
        // Menu key is let through; 0 with an empty or absent model.
        value = m_Model && !m_Model->Channels.empty() ? 1.0f : 0.0f;
        return true;
    }
    // "$ScreenSizeX", "$ScreenSizeY" and heads "$css" and "$controls" of the full name.
    return tm::DefaultApplication::GetReal(name, value);
}

bool ZEMO::GetMatrix(const tm::TDesC8& name, tm::TMatrix4<float>& value) {
    const PreparedName prepared = PrepareName(name);
    if (WalkPlugins(m_Plugins, prepared, WalkMode::StopAtNamedMiss,
                    [&value](tm::ITmPlugin& plugin, const tm::TDesC8& asked) { return plugin.GetMatrix(asked, value); }))
        return true;
    // Splits the name as passed and not the stripped one, so "($css:Name)" has the head "($css"
    // and is refused, while "$css:Name" goes on to the framework application.
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head != tm::TDesC8("$css") && parts.head != tm::TDesC8("$controls")) return false;
    return tm::DefaultApplication::GetMatrix(name, value);
}

bool ZEMO::GetValue(const tm::TDesC8& name, tm::variant& value) {
    // Only the plug-ins answer this kind: the application has no variant values of its own, and
    // nothing is asked after the walk.
    return WalkPlugins(m_Plugins, PrepareName(name), WalkMode::StopAtNamedMiss,
                       [&value](tm::ITmPlugin& plugin, const tm::TDesC8& asked) { return plugin.GetValue(asked, value); });
}

// ---- Events ----

tm::shared_ptr<tm::Future> ZEMO::GetEvent(const tm::TDesC8& name) {
    // Filled by the walk below and returned only when a plug-in gave an event. A null from a
    // plug-in named like the head doesn't stop the search, as in GetItem; after a full miss the
    // framework application is asked with the name as passed.
    tm::shared_ptr<tm::Future> event;
    if (WalkPlugins(m_Plugins, PrepareName(name), WalkMode::GoOnAfterNamedMiss,
                    [&event](tm::ITmPlugin& plugin, const tm::TDesC8& asked) {
                        event = plugin.GetEvent(asked);
                        return bool(event);
                    }))
        return event;
    // "CloseTop" and "OnWindowStyleChanged".
    return tm::DefaultApplication::GetEvent(name);
}

}  // namespace mirel::zemo
