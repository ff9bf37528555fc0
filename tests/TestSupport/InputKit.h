#pragma once
// Probes for the application's key and pointer input: a plug-in that notes
// the key presses offered to it and the actions asked of it, a text target
// that notes insertions and key commands, and a menu that notes pointer
// events with their buttons:
//
//     std::vector<std::string> notes;
//     app->AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new input_kit::KeyNotePlugin(notes)));
//     app->OnRepeaterKeyPress(tm::KeyUp);   // notes {"press:65281"}
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Engine/App/Plugin.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/Keys.h"
#include "TestSupport/MenuStackKit.h"

#include <set>
#include <string>
#include <vector>

namespace mirel::input_kit {

inline std::string Text(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Notes "press:<code>" for each key press offered (handled for the codes in
// `take`), and answers every action name containing "Note" or "RunRootMenu"
// with a functor that notes "ran:<name>".
class KeyNotePlugin final : public tm::ITmPlugin, public tm::IKeyable {
public:
    explicit KeyNotePlugin(std::vector<std::string>& notes) : m_Notes(notes) {}

    tm::TDesC8 GetName() override { return "KeyNotePlugin"; }
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::IKeyable*>() ? static_cast<tm::IKeyable*>(this) : nullptr;
    }
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        const std::string text = Text(name);
        if (text.find("Note") == std::string::npos && text.find("RunRootMenu") == std::string::npos)
            return tm::Functor();
        std::vector<std::string>* notes = &m_Notes;
        return tm::MakeStaticFunctor([notes, text] { notes->push_back("ran:" + text); });
    }

    tm::EEventResult OnKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override {
        m_Notes.push_back("press:" + std::to_string(uint32_t(key)));
        return take.count(uint32_t(key)) ? tm::EventHandled : tm::EventNotHandled;
    }
    tm::EEventResult OnKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnChar(char16_t) override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapStart() override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapEnd() override { return tm::EventNotHandled; }
    void OnLongTapCancel() override {}
    tm::EEventResult OnRepeaterKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyPress(tm::EKeyCode) override { return tm::EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    std::set<uint32_t> take;

private:
    std::vector<std::string>& m_Notes;
};

// Notes "insert:<units as numbers>" and "key:<code>".
class NoteEditable final : public tm::IEditable {
public:
    tm::CString GetText() override { return tm::CString(); }
    void Activate() override {}
    bool IsActive() override { return true; }
    void Deactivate() override {}
    void KeyCommand(int32_t key) override { notes.push_back("key:" + std::to_string(key)); }
    void SetText(const tm::CString&) override {}
    void InsertText(const tm::TDesCW& units) override {
        std::string note = "insert:";
        for (int32_t i = 0; i < units.Length(); ++i) note.append(i ? "," : "").append(std::to_string(int(units[i])));
        notes.push_back(note);
    }
    void DeleteSelection() override {}
    bool SetSelection(int32_t, int32_t) override { return false; }
    tm::EditRange GetSelection() override { return {}; }
    int32_t GetFlags() override { return 0; }
    int32_t GetMaxLength() override { return 0; }

    std::vector<std::string> notes;
};

// A menu noting "down|move|up:<x>,<y>:<buttons>" and its key presses ("A:KeyPress:<code>").
class PointerNoteMenu final : public RecordingMenu {
public:
    explicit PointerNoteMenu(Journal& journal) : RecordingMenu("A", journal) {}

    bool OnMouseDown(const tm::TVec2<float>& point, int32_t buttons) override { return Note("down", point, buttons); }
    bool OnMouseMove(const tm::TVec2<float>& point, int32_t buttons) override { return Note("move", point, buttons); }
    bool OnMouseUp(const tm::TVec2<float>& point, int32_t buttons) override { return Note("up", point, buttons); }
    void OnMouseLeave() override { m_Journal->push_back("leave"); }

private:
    bool Note(const char* what, const tm::TVec2<float>& point, int32_t buttons) {
        m_Journal->push_back(std::string(what) + ":" + Number(point.x) + "," + Number(point.y) + ":" +
                             std::to_string(buttons));
        return true;
    }
    static std::string Number(float value) {
        const int whole = int(value);
        return float(whole) == value ? std::to_string(whole) : std::to_string(value);
    }
};

}  // namespace mirel::input_kit
