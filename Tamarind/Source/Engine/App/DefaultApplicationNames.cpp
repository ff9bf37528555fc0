// The names skins reach the application by: the data-source face, menu
// creation from a name, the built-in functors and the font description.
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/KeyRepeater.h"
#include "Engine/Input/Keys.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/Transitions/TransitionEffects.h"
#include "FIO/VFS.h"
#include "Graphics/Font.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Renderer.h"
#include "SceneGraph/BaseSGElement.h"

#include <cmath>

namespace mirel::tm {

namespace {

// One enclosing pair of parentheses off a part longer than one character.
TDesC8 StripOneParens(const TDesC8& text) {
    // Removes one pair only: "((a))" becomes "(a)", "()" becomes empty, and a lone "(" is kept.
    if (text.Length() > 1 && text[0] == '(' && text[text.Length() - 1] == ')') return text.Mid(1, text.Length() - 2);
    return text;
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(float value) { return int32_t(std::lround(value)); }

}  // namespace

// ---- Menus by name ----

shared_ptr<Menu> DefaultApplication::CreateMenu(const TDesC8& name, const shared_ptr<SceneDataProvider>& data) {
    // A name is either a file or a description with parts. "Menu:(a):(b):c:d" passes "a", "b" and
    // "c:d" to the Menu constructor: two parts are cut off in turn, and the last one keeps its
    // colons.
    const SplitResult parts = Split(name, ':');
    // Nothing after a colon means that the whole name is a file, which must exist; otherwise the
    // error is logged and null returned.
    if (parts.tail.Length() == 0) {
        if (m_FileSystem && m_FileSystem->Exists(name)) return shared_ptr<Menu>(new Menu(name, TDesC8(), TDesC8(), data));
        TMLOG(LogError, "Cannot create menu (File not found): ", name);
        return nullptr;
    }
    // Any other head gives null without a log entry, and the callers below then do nothing.
    if (parts.head != TDesC8("Menu")) return nullptr;
    const SplitResult first = Split(parts.tail, ':');
    const SplitResult second = Split(first.tail, ':');
    return shared_ptr<Menu>(new Menu(StripOneParens(first.head), StripOneParens(second.head), second.tail, data));
}

void DefaultApplication::ConstructAndRunMenu(const TDesC8& name, const shared_ptr<TransitionEffectFactory>& factory) {
    TMLOG(LogInfo, "RunMenu: ", name);
    // The menu starts without data; of these four methods only ConstructAndPushDialog passes a
    // provider on.
    if (const shared_ptr<Menu> menu = CreateMenu(name, nullptr)) menu->Run(factory);
}

void DefaultApplication::ConstructAndPushMenu(const TDesC8& name, const shared_ptr<TransitionEffectFactory>& factory) {
    TMLOG(LogInfo, "PushMenu: ", name);
    if (const shared_ptr<Menu> menu = CreateMenu(name, nullptr)) menu->Push(factory);
}

void DefaultApplication::ConstructAndSwapMenu(const TDesC8& name, const shared_ptr<TransitionEffectFactory>& factory) {
    TMLOG(LogInfo, "SwapMenu: ", name);
    if (const shared_ptr<Menu> menu = CreateMenu(name, nullptr)) menu->Swap(factory);
}

void DefaultApplication::ConstructAndPushDialog(const shared_ptr<SceneDataProvider>& provider, const TDesC8& name,
                                                const shared_ptr<TransitionEffectFactory>& factory) {
    TMLOG(LogInfo, "PushDialog: ", name);
    if (const shared_ptr<Menu> menu = CreateMenu(name, provider)) menu->PushDialog(factory);
}

// ---- Functors ----

Functor DefaultApplication::MenuFunctor(const TDesC8& text, const shared_ptr<TransitionEffectFactory>& factory) {
    // Splits "PushMenu:a.xml" into the operation and the menu name. Nothing is created or checked
    // at this point: the menu is built each time the functor runs, so a missing file shows up only
    // then.
    const SplitResult parts = Split(text, ':');
    const weak_ptr<DefaultApplication> self(this);
    // A copy is needed because the functor may run long after the caller's text is gone.
    const CStringA name(parts.tail);
    using Operation = void (DefaultApplication::*)(const TDesC8&, const shared_ptr<TransitionEffectFactory>&);
    // The three operations share one signature, so one closure serves them all. ShowDialog also
    // takes a provider and gets a closure of its own.
    Operation operation = nullptr;
    if (parts.head == TDesC8("RunMenu")) operation = &DefaultApplication::ConstructAndRunMenu;
    else if (parts.head == TDesC8("PushMenu")) operation = &DefaultApplication::ConstructAndPushMenu;
    else if (parts.head == TDesC8("SwapMenu")) operation = &DefaultApplication::ConstructAndSwapMenu;
    if (operation)
        return MakeStaticFunctor([self, operation, name, factory] {
            // The lock keeps the application alive for the whole call; if it is already gone, the
            // functor does nothing.
            if (const shared_ptr<DefaultApplication> app = self.lock()) (app.get()->*operation)(name, factory);
        });
    if (parts.head == TDesC8("ShowDialog"))
        return MakeStaticFunctor([self, name, factory] {
            if (const shared_ptr<DefaultApplication> app = self.lock()) app->ConstructAndPushDialog(nullptr, name, factory);
        });
    // An unknown operation gives an empty functor.
    return Functor();
}

// Names are tried in order: fixed whole names, style-sheet paths, then prefixes that choose a
// transition effect, and last a bare menu operation. "SlideLeft:PushMenu:a.xml" makes a slide
// factory and hands "PushMenu:a.xml" to MenuFunctor. A new name must be placed before the final
// fallback, which answers unknown names with an empty functor.
Functor DefaultApplication::GetFunctor(const TDesC8& name) {
    const weak_ptr<DefaultApplication> self(this);
    // Each call runs on the application while it lives.
    auto onApp = [self](auto&& body) {
        return MakeStaticFunctor([self, body] {
            if (const shared_ptr<DefaultApplication> app = self.lock()) body(*app);
        });
    };
    if (name == TDesC8("CloseTop")) return onApp([](DefaultApplication& app) { app.CloseTop(); });
    if (name == TDesC8("CloseAll"))
        return onApp([](DefaultApplication& app) {
            if (app.m_MenuStack) app.m_MenuStack->CloseAll();
        });
    if (name == TDesC8("ClearUnusedTextures"))
        return onApp([](DefaultApplication& app) {
            if (app.m_TextureCache) app.m_TextureCache->ReleaseUnused();
        });
    if (name == TDesC8("StopTransitionEffect"))
        return onApp([](DefaultApplication& app) { app.FinishTransitionEffect(); });
    // While no functor has been set, the name falls through to the end and gives an empty functor.
    if (name == TDesC8("HideMouseCursor") && m_HideCursor) return m_HideCursor;
    if (name == TDesC8("DisableCurrentEdit"))
        return onApp([](DefaultApplication& app) {
            if (IEditable* target = app.m_EditTarget.get()) target->Deactivate();
        });
    if (name == TDesC8("ToggleWindowStyle") && m_ToggleStyle) return m_ToggleStyle;

    const SplitResult parts = Split(name, ':');
    const TDesC8& head = parts.head;
    // With the sheet absent, a "$css" path matches none of the heads below either and ends as an
    // empty functor.
    if (StyleSheet* sheet = SheetOf(head)) return sheet->GetFunctor(parts.tail);
    // Pairs each name with the direction number handed to the effect factory. The two tables use
    // the same numbers for matching sides.
    static const struct {
        const char* name;
        int32_t direction;
    } kSlides[] = {{"SlideLeft", 2}, {"SlideRight", 3}, {"SlideTop", 0}, {"SlideBottom", 1}},
      kSlideLines[] = {{"SlideLineLeft", 2}, {"SlideLineRight", 3}, {"SlideLineTop", 0}, {"SlideLineBottom", 1}};
    // The factory is made once, at lookup, and shared by every run of the returned functor.
    for (const auto& slide : kSlides)
        if (head == TDesC8(slide.name))
            return MenuFunctor(parts.tail, shared_ptr<TransitionEffectFactory>(
                                               new SlideTransitionEffectFactory(slide.direction, 0.5f)));
    for (const auto& slide : kSlideLines)
        if (head == TDesC8(slide.name))
            return MenuFunctor(parts.tail, shared_ptr<TransitionEffectFactory>(
                                               new SlideLineTransitionEffectFactory(slide.direction, 0.5f)));
    if (head == TDesC8("EmulateKeyPress")) {
        // The key name is decoded at lookup, and the functor holds just the code. It then goes
        // through OnKeyPress, the same entry real presses use.
        const EKeyCode key = KeyNameToCode(parts.tail);
        return onApp([key](DefaultApplication& app) { app.OnKeyPress(key); });
    }
    if (head == TDesC8("Fade"))
        return MenuFunctor(parts.tail, shared_ptr<TransitionEffectFactory>(new FadeTransitionEffectFactory(0.5f)));
    if (head == TDesC8("Controlled")) {
        // The time is optional. "Controlled:2.5:PushMenu:a.xml" uses 2.5 and continues after the
        // number; in "Controlled:PushMenu:a.xml" no number is read, so the time is 5 and the whole
        // tail names the operation.
        const SplitResult timed = Split(parts.tail, ':');
        int32_t used = 0;
        const float time = ParseFloat(timed.head, &used);
        // `used` tells a missing number from a parsed one. A time of zero or below does not count,
        // and the text is then passed on with the number still in front.
        if (used > 0 && time > 0.0f)
            return MenuFunctor(timed.tail,
                               shared_ptr<TransitionEffectFactory>(new ControlledTransitionEffectFactory(time)));
        return MenuFunctor(parts.tail, shared_ptr<TransitionEffectFactory>(new ControlledTransitionEffectFactory(5.0f)));
    }
    if (head == TDesC8("Flash"))
        return MenuFunctor(parts.tail, shared_ptr<TransitionEffectFactory>(new FlashTransitionEffectFactory(0.5f)));
    if (head == TDesC8("RunApp")) {
        const CStringA application(parts.tail);
        return onApp([application](DefaultApplication& app) { app.RunApp(application); });
    }
    if (name == TDesC8("StopKeyRepeater"))
        return onApp([](DefaultApplication& app) {
            if (app.m_KeyRepeater) app.m_KeyRepeater->StopRepeat();
        });
    // Names such as "PushMenu:a.xml" end up here and run without a transition effect.
    return MenuFunctor(name, nullptr);
}

// ---- Data-source face ----

StyleSheet* DefaultApplication::SheetOf(const TDesC8& head) const {
    // The pointer is borrowed from the member and is null while no sheet is loaded, so callers
    // test it. Reload replaces the sheets, so it should not be kept.
    if (head == TDesC8("$css")) return m_CssSheet.get();
    if (head == TDesC8("$controls")) return m_ControlsSheet.get();
    return nullptr;
}

shared_ptr<SceneDataProvider> DefaultApplication::GetItem(const TDesC8& name) {
    if (name == TDesC8("$css")) return m_CssSheet;
    if (name == TDesC8("$controls")) return m_ControlsSheet;
    if (name == TDesC8("$top")) {
        const shared_ptr<Menu> top = GetTopMenu();
        return top ? top->GetSelfProvider() : nullptr;
    }
    // "$css:<name>", "$controls:<name>": the sheet's item of that name.
    const SplitResult parts = Split(name, ':');
    // A path with nothing after the colon names no item and gives null.
    StyleSheet* sheet = parts.tail.IsEmpty() ? nullptr : SheetOf(parts.head);
    return sheet ? sheet->GetItem(parts.tail) : nullptr;
}

ProviderFunction DefaultApplication::GetFunction(const TDesC8& name) {
    const SplitResult parts = Split(name, ':');
    // Only "ShowDialog:<menu>" is offered as a function. It differs from the functor of that name
    // in that its argument becomes the dialog's data.
    if (parts.head != TDesC8("ShowDialog")) return nullptr;
    const weak_ptr<DefaultApplication> self(this);
    const CStringA menu(parts.tail);
    return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([self, menu](shared_ptr<SceneDataProvider> data) {
        if (const shared_ptr<DefaultApplication> app = self.lock()) app->ConstructAndPushDialog(data, menu, nullptr);
    });
}

shared_ptr<Future> DefaultApplication::GetEvent(const TDesC8& name) {
    // CloseTop fires this event with the variables of the menu it closed.
    if (name == TDesC8("CloseTop")) return m_CloseTopEvent.CreateFuture();
    if (name == TDesC8("OnWindowStyleChanged")) return m_WindowStyleEvent.CreateFuture();
    return nullptr;
}

shared_ptr<Referenced> DefaultApplication::GetObject(const TDesC8& name, IServiceProvider* services,
                                                     const TypeDesc* type) {
    const SplitResult parts = Split(name, ':');
    if (parts.head == TDesC8("$css") || parts.head == TDesC8("$controls")) {
        // A sheet path is answered by the sheet alone. When it is missing the result is null, and
        // the path is not tried as a font or a view.
        StyleSheet* sheet = SheetOf(parts.head);
        return sheet ? sheet->GetObject(parts.tail, services, type) : nullptr;
    }
    // The requested type decides how the name is read: as a font description for a Font, as a view
    // name for a scene element.
    if (type == TypeOf<shared_ptr<Font>>()) return CreateFont(name);
    if (type == TypeOf<shared_ptr<BaseSGElement>>()) return GetView(name, services);
    return nullptr;
}

// The sheet a "$css" or "$controls" head names answers the rest of the path.
#define MIREL_FORWARD_TO_SHEET(Getter, Type)                                   \
    bool DefaultApplication::Getter(const TDesC8& name, Type& value) {         \
        const SplitResult parts = Split(name, ':');                            \
        StyleSheet* sheet = SheetOf(parts.head);                               \
        return sheet && sheet->Getter(parts.tail, value);                      \
    }

// Each line defines one getter that drops the head and asks the sheet for the rest:
// GetInt("$css:width") becomes GetInt("width") on the style sheet. Without a sheet the getter
// returns false and leaves the value alone. GetReal is written out below because it also answers
// the screen size.
MIREL_FORWARD_TO_SHEET(GetStringId, CStringA)
MIREL_FORWARD_TO_SHEET(GetInt, int32_t)
MIREL_FORWARD_TO_SHEET(GetVec2, TVec2<float>)
MIREL_FORWARD_TO_SHEET(GetVec3, TVec3<float>)
MIREL_FORWARD_TO_SHEET(GetRect, TBox2D<int32_t>)
MIREL_FORWARD_TO_SHEET(GetMatrix, TMatrix4<float>)
MIREL_FORWARD_TO_SHEET(GetColor, Color)
#undef MIREL_FORWARD_TO_SHEET

bool DefaultApplication::GetReal(const TDesC8& name, float& value) {
    // The size is given in logical units, the same ones ToLogical produces, and not in window
    // pixels.
    const bool x = name == TDesC8("$ScreenSizeX");
    if (x || name == TDesC8("$ScreenSizeY")) {
        if (!m_Renderer) return false;
        const Renderer::ViewportRecord viewport = m_Renderer->GetViewportRecord();
        value = float(x ? viewport.LogicalWidth : viewport.LogicalHeight);
        return true;
    }
    const SplitResult parts = Split(name, ':');
    StyleSheet* sheet = SheetOf(parts.head);
    return sheet && sheet->GetReal(parts.tail, value);
}

// ---- Fonts ----

shared_ptr<Font> DefaultApplication::CreateFont(const TDesC8& description) {
    // These defaults stand for whatever the description leaves out, so an empty description still
    // asks the factory for a font of size 32.
    CStringA file("Helvetica-Normal.ttf");
    int32_t size = 32;
    uint32_t flags = 0;
    int32_t spacing = 0;
    TVec2<float> offset{0.0f, 0.0f};
    const TVec2<float> scale = m_Resolution.ScaleFactor;
    TDesC8 rest = description;
    while (rest.Length() > 0) {
        const SplitResult part = Split(rest, ':');
        rest = part.tail;
        // An empty part ends the parsing: in "size=20::flag=1" the flag is not read.
        if (part.head.Length() == 0) break;
        const SplitResult pair = Split(part.head, '=');
        const TDesC8& key = pair.head;
        TDesC8 value = pair.tail;
        // A leading 's' asks for the number to be scaled by the resolution. Name, flag and
        // letter-spacing read pair.tail, so a file name that starts with 's' keeps its first
        // letter.
        const bool scaled = value.Length() > 0 && value[0] == 's';
        if (scaled) value = value.Mid(1);
        // Unknown keys are skipped without a message, and a repeated key overrides the earlier
        // one.
        if (key == TDesC8("name")) {
            file = CStringA(pair.tail);
        } else if (key == TDesC8("size")) {
            const int32_t parsed = ParseInt(value);
            // Size is a single number, so the mean of both scale factors is used: "s20" with
            // factors 2 and 1.5 gives 20 * 3.5 / 2 = 35.
            size = scaled ? RoundHalfAway(float(parsed) * (scale.x + scale.y) / 2.0f) : parsed;
        } else if (key == TDesC8("flag")) {
            flags = ParseUInt(pair.tail, 10);
        } else if (key == TDesC8("letter-spacing")) {
            // Spacing is taken as written and is not scaled.
            spacing = ParseInt(pair.tail);
        } else if (key == TDesC8("offset")) {
            int32_t used = 0;
            // `used` is where the first number stopped, and the second is parsed from there.
            offset.x = ParseFloat(value, &used);
            offset.y = ParseFloat(value.Mid(used));
            if (scaled) {
                // Scaled offsets are rounded to whole units: 1.5 at a factor of 1.5 is 2.25 and
                // becomes 2. Unscaled offsets keep their fraction.
                offset.x = float(RoundHalfAway(offset.x * scale.x));
                offset.y = float(RoundHalfAway(offset.y * scale.y));
            }
        }
    }
    if (!m_FontFactory) return nullptr;
    shared_ptr<Font> font = m_FontFactory->Create(file, size, flags);
    if (!font) return nullptr;
    // Spacing and offset are not part of the factory request; they are set on the font it returns.
    font->SetLetterSpacing(spacing);
    font->SetOffset(offset);
    return font;
}

}  // namespace mirel::tm
