#pragma once
// zemo::KeyboardPlugin: extra keyboard keys bound to application functors by
// "CustomKeys.xml", the last key seen ("LastKey") with per-key events
// ("OnKeyPressEnter", "OnKeyDownBack", ...), and key events injected by
// scripts ("KeyDown:<key>", "KeyUp:<key>", "KeyPress:<key>", "KeyDownUp:<key>").
//
//     plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::KeyboardPlugin(
//         GetFileSystem().get(), "CustomKeys.xml", this, tm::weak_ptr<tm::DataSource>(this))));
//
// CustomKeys.xml: <Keys><Key Code="112" Action="OpenHelp"/>...</Keys>, Code a
// platform (Windows virtual-key) code that the host maps to no framework code.
// Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/EventDataProvider.h"
#include "Engine/App/Plugin.h"
#include "Engine/Input/Keys.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class FSFilter;
}

namespace mirel::zemo {

class KeyboardPlugin final : public tm::ITmPlugin, public tm::IKeyable {
public:
    struct KeyAction {
        uint32_t Code = 0;
        tm::CStringA Action;
    };

    // Reads the key actions of `fileName` from `files` (no actions when either
    // is missing); a file that is not well-formed XML throws tm::Exception.
    // `keyHandler` receives the injected keys and `application` resolves the
    // actions; both are the application's and outlive the plug-in.
    KeyboardPlugin(tm::FSFilter* files, const tm::TDesC8& fileName, tm::IKeyable* keyHandler,
                   tm::weak_ptr<tm::DataSource> application);
    ~KeyboardPlugin() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "KeyboardPlugin"; }
    // TypeOf<tm::IKeyable*>(): the key-handler face.
    void* GetService(const tm::TypeDesc* type) override;

    // "LastKey".
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "KeyDown", "KeyUp", "KeyPress", "KeyDownUp", each followed by ':' and a key name.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "OnKeyDown", "OnKeyUp" or "OnKeyPress" followed directly by a key name.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    using tm::DataSource::GetStringId;

    // ---- tm::IKeyable ----
    tm::EEventResult OnKeyDown(tm::EKeyCode key) override;
    // A platform key of a key action runs it and is consumed, known action or not.
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override;
    tm::EEventResult OnKeyUp(tm::EKeyCode key) override;
    tm::EEventResult OnChar(char16_t) override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapStart() override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapEnd() override { return tm::EventNotHandled; }
    void OnLongTapCancel() override {}
    tm::EEventResult OnRepeaterKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyPress(tm::EKeyCode) override { return tm::EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    const std::vector<KeyAction>& GetKeyActions() const noexcept { return m_KeyActions; }

private:
    // Notes the key's name as the last key and fires prefix + name.
    void NoteKey(tm::EKeyCode key, const char* prefix);

    std::vector<KeyAction> m_KeyActions;
    tm::data_provider::EventDataProvider m_Events;
    tm::TDesC8 m_LastKey;  // a view into the static key-name table
    tm::IKeyable* m_KeyHandler;
    tm::weak_ptr<tm::DataSource> m_Application;
};
TM_TYPE_NAME("class zemo::KeyboardPlugin", KeyboardPlugin)

}  // namespace mirel::zemo
