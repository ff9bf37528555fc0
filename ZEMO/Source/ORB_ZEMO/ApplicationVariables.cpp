/*
 * Keeps named values of three kinds in memory and reaches them through colon-separated text
 * commands. The maps are filled once from the settings, reads and stores then touch only the maps,
 * and changes reach the settings object when the save functor runs. Each kind has its own map, so
 * one name can hold a number, a text and an id at once.
 */
#include "ORB_ZEMO/ApplicationVariables.h"

#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"

namespace mirel::zemo {

namespace {

// Null when the service isn't found; both callers then do without settings.
ZEMOSettings* RunningSettings() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<ZEMOSettings>(services);
}

// Enters each value of `variables` into the map of its kind; other kinds are skipped.
void Import(const AppVariablesSettings::Map& variables, std::map<tm::CStringA, int32_t>& ints,
            std::map<tm::CStringA, tm::CString>& strings, std::map<tm::CStringA, tm::CStringA>& stringIds) {
    for (const auto& [name, value] : variables) {
        const tm::TypeDesc* type = value.GetType();
        if (type == tm::TypeOf<tm::CStringA>()) {
            stringIds[name] = tm::variant_cast<tm::CStringA>(value);
        } else if (type == tm::TypeOf<int32_t>()) {
            ints[name] = tm::variant_cast<int32_t>(value);
        } else if (type == tm::TypeOf<tm::CString>()) {
            strings[name] = tm::variant_cast<tm::CString>(value);
        }
    }
}

}  // namespace

ApplicationVariables::ApplicationVariables() {
    if (ZEMOSettings* settings = RunningSettings()) {
        Import(settings->AppVariablesSettings.RW, m_Ints, m_Strings, m_StringIds);
        // Runs second on purpose to note: a name of the same kind in both groups ends with its RO
        // value, as the later assignment replaces the earlier.
        Import(settings->AppVariablesSettings.RO, m_Ints, m_Strings, m_StringIds);
    }
}

ApplicationVariables::~ApplicationVariables() = default;

// False means the prefix belongs to something else and leaves `value` untouched.
// "$StoredInt:lives:3" gives the stored "lives", or 3 when no such number is held.
bool ApplicationVariables::GetInt(const tm::TDesC8& name, int32_t& value) {
    const tm::SplitResult prefix = tm::Split(name, ':');
    if (prefix.head != tm::TDesC8("$StoredInt")) return false;
    const tm::SplitResult variable = tm::Split(prefix.tail, ':');
    const auto it = m_Ints.find(tm::CStringA(variable.head));
    value = it != m_Ints.end() ? it->second : tm::ParseInt(variable.tail);
    return true;
}

// Everything after the prefix is the name, with no inline default. An unknown name still returns
// true and leaves `value` as the caller set it.
bool ApplicationVariables::GetString(const tm::TDesC8& name, tm::CString& value) {
    const tm::SplitResult prefix = tm::Split(name, ':');
    if (prefix.head != tm::TDesC8("$StoredString")) return false;
    const auto it = m_Strings.find(tm::CStringA(prefix.tail));
    if (it != m_Strings.end()) value = it->second;
    return true;
}

// Takes an inline default as GetInt does: "$StoredStringId:skin:blue" gives "blue" while "skin"
// isn't held.
bool ApplicationVariables::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    const tm::SplitResult prefix = tm::Split(name, ':');
    if (prefix.head != tm::TDesC8("$StoredStringId")) return false;
    const tm::SplitResult variable = tm::Split(prefix.tail, ':');
    const auto it = m_StringIds.find(tm::CStringA(variable.head));
    value = it != m_StringIds.end() ? it->second : tm::CStringA(variable.tail);
    return true;
}

// Builds the action without running it; an unknown command gives a null functor.
// "$StoreInt:lives:5" becomes a call of StoreInt with "lives:5".
tm::Functor ApplicationVariables::GetFunctor(const tm::TDesC8& name) {
    // The functor may outlive this object, so it holds a weak pointer and does nothing once the
    // object is gone.
    const tm::weak_ptr<ApplicationVariables> self(this);
    if (name == tm::TDesC8("SaveAppVariables")) {
        return tm::MakeStaticFunctor([self] {
            if (ApplicationVariables* variables = self.get()) variables->SaveAppVariables();
        });
    }
    using Store = void (ApplicationVariables::*)(const tm::TDesC8&);
    const tm::SplitResult prefix = tm::Split(name, ':');
    Store store = nullptr;
    if (prefix.head == tm::TDesC8("$StoreInt")) {
        store = &ApplicationVariables::StoreInt;
    } else if (prefix.head == tm::TDesC8("$StoreString")) {
        store = &ApplicationVariables::StoreString;
    } else if (prefix.head == tm::TDesC8("$StoreStringId")) {
        store = &ApplicationVariables::StoreStringId;
    } else {
        return nullptr;
    }
    // `name` is only a view, so the argument is copied into the functor for a later call.
    return tm::MakeStaticFunctor([self, store, argument = tm::CStringA(prefix.tail)] {
        if (ApplicationVariables* variables = self.get()) (variables->*store)(argument.Des());
    });
}

void ApplicationVariables::StoreInt(const tm::TDesC8& argument) {
    const tm::SplitResult parts = tm::Split(argument, ':');
    // An empty name is caught here, when the functor runs, not when it is made.
    if (parts.head.Length() == 0) {
        TMLOG(tm::LogError, "StoreInt: Incorrect name");
        return;
    }
    m_Ints[tm::CStringA(parts.head)] = tm::ParseInt(parts.tail);
}

void ApplicationVariables::StoreString(const tm::TDesC8& argument) {
    const tm::SplitResult parts = tm::Split(argument, ':');
    if (parts.head.Length() == 0) {
        TMLOG(tm::LogError, "StoreString: Incorrect name");
        return;
    }
    // Only the first colon separates, so "title:a:b" stores "a:b" under "title".
    m_Strings[tm::CStringA(parts.head)] = tm::CString::FromUtf8(parts.tail);
}

void ApplicationVariables::StoreStringId(const tm::TDesC8& argument) {
    const tm::SplitResult parts = tm::Split(argument, ':');
    if (parts.head.Length() == 0) {
        TMLOG(tm::LogError, "StoreStringId: Incorrect name");
        return;
    }
    m_StringIds[tm::CStringA(parts.head)] = tm::CStringA(parts.tail);
}

// Updates only names already in RW: a newly stored name isn't added, and RO isn't written.
void ApplicationVariables::SaveAppVariables() {
    ZEMOSettings* settings = RunningSettings();
    if (!settings) return;
    for (auto& [name, value] : settings->AppVariablesSettings.RW) {
        // The order decides when several maps hold the name: id first, then number, then text. A
        // name in none keeps its old value.
        if (const auto text = m_StringIds.find(name); text != m_StringIds.end()) {
            value = text->second;
        } else if (const auto number = m_Ints.find(name); number != m_Ints.end()) {
            value = number->second;
        } else if (const auto wide = m_Strings.find(name); wide != m_Strings.end()) {
            value = wide->second;
        }
    }
}

}  // namespace mirel::zemo
