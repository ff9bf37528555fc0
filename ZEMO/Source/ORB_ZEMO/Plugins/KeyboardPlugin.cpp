/*
 * Links the host's key callbacks to the application's functors and events, in both directions. A
 * key press is first compared with the key actions, which are read once at construction; a press
 * that matches none, like any key down or up, goes to NoteKey, which remembers its name and fires
 * the matching event. Such an event exists only after GetEvent has been asked for it by name. In
 * the other direction, GetFunctor builds functors that send a named key to the handler given at
 * construction, not to this object's own callbacks.
 */
#include "ORB_ZEMO/Plugins/KeyboardPlugin.h"

#include "Core/TextView.h"
#include "FIO/VFS.h"
#include "Serialization/Serializator.h"
#include "Serialization/XmlReader.h"

#include <string>
#include <tinyxml2.h>

namespace mirel::zemo {

namespace {

std::vector<KeyboardPlugin::KeyAction> ReadKeyActions(tm::FSFilter* files, const tm::TDesC8& fileName) {
    std::vector<KeyboardPlugin::KeyAction> actions;
    if (!files || !files->Exists(fileName)) return actions;
    const tm::shared_ptr<tm::File> file =
        files->OpenFile(fileName, tm::FSFilter::OpenExisting, tm::FSFilter::AccessRead);
    if (!file) return actions;
    tm::EmptyObjectsFactory factory;
    tm::XmlReaderBase reader(*file, factory);
    const tinyxml2::XMLElement* keys = reader.FindFirstElement("Keys");  // throws when not well-formed
    if (!keys) return actions;
    for (const tinyxml2::XMLElement* key = keys->FirstChildElement("Key"); key; key = key->NextSiblingElement("Key")) {
        KeyboardPlugin::KeyAction action;
        // A missing or non-numeric Code reads as 0, and such an entry never matches: OnKeyPress
        // looks only at keys strictly above KeyPlatformBase, while 0 + KeyPlatformBase is the base
        // itself.
        action.Code = key->UnsignedAttribute("Code", 0);
        if (const char* name = key->Attribute("Action")) action.Action = tm::CStringA(name);
        actions.push_back(std::move(action));
    }
    return actions;
}

}  // namespace

KeyboardPlugin::KeyboardPlugin(tm::FSFilter* files, const tm::TDesC8& fileName, tm::IKeyable* keyHandler,
                               tm::weak_ptr<tm::DataSource> application)
    : m_KeyActions(ReadKeyActions(files, fileName)), m_KeyHandler(keyHandler), m_Application(std::move(application)) {}

KeyboardPlugin::~KeyboardPlugin() = default;

void* KeyboardPlugin::GetService(const tm::TypeDesc* type) {
    return type == tm::TypeOf<tm::IKeyable*>() ? static_cast<tm::IKeyable*>(this) : nullptr;
}

bool KeyboardPlugin::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name != tm::TDesC8("LastKey")) return false;
    value = tm::CStringA(m_LastKey);
    return true;
}

tm::Functor KeyboardPlugin::GetFunctor(const tm::TDesC8& name) {
    enum Kind { kDown, kUp, kPress, kDownUp };
    const tm::SplitResult parts = tm::Split(name, ':');
    Kind kind;
    if (parts.head == tm::TDesC8("KeyDown")) {
        kind = kDown;
    } else if (parts.head == tm::TDesC8("KeyUp")) {
        kind = kUp;
    } else if (parts.head == tm::TDesC8("KeyPress")) {
        kind = kPress;
    } else if (parts.head == tm::TDesC8("KeyDownUp")) {
        kind = kDownUp;
    } else {
        return nullptr;
    }
    const tm::weak_ptr<KeyboardPlugin> self(this);
    // The functor may run long after this call, so it holds the plug-in weakly and owns a copy of
    // the key name. The name is resolved only when the functor runs: a misspelt key still yields a
    // functor, which then does nothing.
    return tm::MakeStaticFunctor([self, kind, keyName = tm::CStringA(parts.tail)] {
        KeyboardPlugin* plugin = self.get();
        if (!plugin || !plugin->m_KeyHandler) return;
        const tm::EKeyCode code = tm::KeyNameToCode(keyName.Des());
        if (code == tm::KeyUnknown) return;
        tm::IKeyable& handler = *plugin->m_KeyHandler;
        switch (kind) {
            case kDown: handler.OnKeyDown(code); break;
            case kUp: handler.OnKeyUp(code); break;
            case kPress: handler.OnKeyPress(code); break;
            case kDownUp:
                handler.OnKeyDown(code);
                handler.OnKeyUp(code);
                break;
        }
    });
}

tm::shared_ptr<tm::Future> KeyboardPlugin::GetEvent(const tm::TDesC8& name) {
    if (m_Events.HasEvent(name)) return m_Events.GetEvent(name);
    const tm::KeyEventName parsed = tm::ParseKeyEventName(name);
    // A bare prefix (any key) or an unknown key name is no per-key event.
    if (parsed.kind > 2 || parsed.code == tm::KeyAny) return nullptr;
    // Registering the full name, such as "OnKeyPressEnter", is what lets NoteKey find the event
    // later, as it builds the same string from its prefix and the key name.
    m_Events.AddEvent(name);
    return m_Events.GetEvent(name);
}

tm::EEventResult KeyboardPlugin::OnKeyDown(tm::EKeyCode key) {
    NoteKey(key, "OnKeyDown");
    return tm::EventNotHandled;
}

tm::EEventResult KeyboardPlugin::OnKeyPress(tm::EKeyCode key) {
    if (uint32_t(key) > tm::KeyPlatformBase) {
        for (const KeyAction& action : m_KeyActions) {
            // With Code 112 the key to match is KeyPlatformBase + 112. The first match wins, so a
            // later entry with the same Code is never reached, and the early return means that a
            // consumed press changes neither LastKey nor fires an event.
            if (uint32_t(action.Code + uint32_t(tm::KeyPlatformBase)) != uint32_t(key)) continue;
            tm::CallFunctorByName(m_Application, action.Action.Des());
            return tm::EventHandled;
        }
    }
    NoteKey(key, "OnKeyPress");
    return tm::EventNotHandled;
}

tm::EEventResult KeyboardPlugin::OnKeyUp(tm::EKeyCode key) {
    NoteKey(key, "OnKeyUp");
    return tm::EventNotHandled;
}

void KeyboardPlugin::NoteKey(tm::EKeyCode key, const char* prefix) {
    const tm::TDesC8 keyName = tm::KeyCodeToName(uint32_t(key));
    if (keyName.Length() == 0) return;
    // Set before the event fires, so a listener that asks for "LastKey" gets this key. A key
    // without a name has already returned and leaves the previous one in place.
    m_LastKey = keyName;
    std::string eventName(prefix);
    eventName.append(keyName.Ptr(), size_t(keyName.Length()));
    // Only a view of eventName's buffer, so the string has to stay alive and unchanged until the
    // event has fired.
    const tm::TDesC8 event(eventName.data(), int32_t(eventName.size()));
    if (m_Events.HasEvent(event)) m_Events.FireEvent(event, nullptr);
}

}  // namespace mirel::zemo
