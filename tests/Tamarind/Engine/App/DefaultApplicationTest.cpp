/*
 * Drives the default application through its own calls and checks what reaches the objects around
 * it: a recording renderer, a texture cache that notes names, the menu stack and a journal written
 * by test menus. The fixture constructs the application and then initializes it, so each test
 * begins with working services and an empty menu stack. Timers run on virtual time, which a test
 * moves forward by hand to see key repeats. Most checks read counters, records or the journal
 * after a call, and several tests clear these first to drop entries made during setup.
 */
#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/KeyRepeater.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "Engine/TextureCache/TextureCache.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Texture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuStackKit.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/SizedTexture.h"
#include "TestSupport/VirtualTime.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;

// Counts its hooks and answers "$tex" with "real.png".
class CountingApplication final : public tm::DefaultApplication {
public:
    using DefaultApplication::DefaultApplication;
    // The three hooks count and do nothing else; the base versions are not called, so loading the
    // style sheets needs no file.
    void OnBeforeDraw() override { ++before; }
    void OnAfterDraw() override { ++after; }
    void LoadCss() override { ++css; }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        // Compares the whole name and leaves value untouched on a miss. Texture uniforms that
        // begin with '$' are resolved through this answer, so it decides which of them exist.
        if (name != tm::TDesC8("$tex")) return false;
        value = "real.png";
        return true;
    }
    using DataSource::GetStringId;
    int before = 0, after = 0, css = 0;
};

// The texture cache's requests, by name.
class NamingTextureCache final : public tm::ITextureCache {
public:
    void Add(const tm::TDesC8&, const shared_ptr<tm::Texture>&, const shared_ptr<tm::FileInMemory>&,
             int32_t) override {}
    void Remove(const shared_ptr<tm::Texture>&) override {}
    void Remove(const tm::TDesC8&) override {}
    shared_ptr<tm::Texture> Find(const tm::TDesC8&) override { return nullptr; }
    // Gives the same texture for any name. What a test learns is the name as it arrives here,
    // after the application has trimmed and resolved it.
    shared_ptr<tm::Texture> GetTexture(const tm::TDesC8& name) override {
        names.emplace_back(name.Ptr(), size_t(name.Length()));
        return texture;
    }
    shared_ptr<tm::Texture> GetUnchachedTexture(const tm::TDesC8&) override { return nullptr; }
    void ReinitAll() override { ++reinits; }
    void ReleaseUnused() override { ++releases; }
    void WriteList(tm::File&) override {}

    std::vector<std::string> names;
    // A single object, so a result can be recognised by comparing pointers.
    shared_ptr<tm::Texture> texture{new SizedTexture(4, 4)};
    int reinits = 0, releases = 0;
};

// A material core that only counts reloads. It draws nothing and has no type description, so it
// serves as an entry in the material cache and for little else.
class CountingCore final : public tm::MaterialCore {
public:
    bool SendToRender(tm::Renderer&, tm::Material&) override { return true; }
    bool IsTransparent() override { return false; }
    void Reload(tm::Renderer&) override { ++reloads; }
    tm::TDesC8 GetClassName() const override { return "CountingCore"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}
    int reloads = 0;
};

// Notes what the application asks of it.
class RecordingEditable final : public tm::IEditable {
public:
    tm::CString GetText() override { return tm::CString(); }
    void Activate() override {}
    bool IsActive() override { return true; }
    void Deactivate() override { calls.push_back("Deactivate"); }
    void KeyCommand(int32_t key) override { calls.push_back("Key:" + std::to_string(key)); }
    void SetText(const tm::CString&) override {}
    void InsertText(const tm::TDesCW& units) override {
        // Writes the length and the first unit as numbers, so 'x' becomes "Insert:1:120". The
        // first unit is read without a check, so the text must not be empty.
        calls.push_back("Insert:" + std::to_string(units.Length()) + ":" + std::to_string(int(units[0])));
    }
    void DeleteSelection() override {}
    bool SetSelection(int32_t, int32_t) override { return false; }
    tm::EditRange GetSelection() override { return {}; }
    int32_t GetFlags() override { return 0; }
    int32_t GetMaxLength() override { return 0; }
    std::vector<std::string> calls;
};

// Logical 1280 x 720 in a 640 x 360 window over a recording renderer.
class DefaultApplicationTest : public ::testing::Test {
protected:
    DefaultApplicationTest() {
        resolution.LogicalSize = {1280, 720};
        // The window is half the logical size on both axes, so pointer positions have to be
        // multiplied by 2.
        app = shared_ptr<CountingApplication>(new CountingApplication(renderer, 640, 360, time.timers, resolution));
        app->Initialize(factory, materials, textures, nullptr, stack, files, nullptr);
    }
    // All menus made here write to the fixture's one journal with their name in front, so the
    // order of calls across several menus can be read from it.
    shared_ptr<RecordingMenu> Menu(const std::string& name) {
        return shared_ptr<RecordingMenu>(new RecordingMenu(name, journal));
    }

    // The journal is declared before the stack and the application, so those are destroyed first
    // and menus they still hold go before the journal does.
    VirtualTime time;
    Journal journal;
    tm::Resolution resolution;
    shared_ptr<RecordingRenderer> renderer{new RecordingRenderer};
    shared_ptr<tm::MaterialCache> materials{new tm::MaterialCache(renderer, nullptr)};
    shared_ptr<NamingTextureCache> textures{new NamingTextureCache};
    shared_ptr<tm::MenuStack> stack{new tm::MenuStack};
    shared_ptr<tm::FileSystem> files{new tm::FileSystem};
    shared_ptr<tm::EngineObjectsFactory> factory{new tm::EngineObjectsFactory};
    shared_ptr<CountingApplication> app;
};

TEST_F(DefaultApplicationTest, ConstructionSetsTheServicePointerAndTheViewport) {
    // The cast matters: the application has several bases, and the address of one base can differ
    // from that of the whole object.
    EXPECT_EQ(tm::GetApplicationServiceProvider(), static_cast<tm::IServiceProvider*>(app.get()));
    const tm::Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
    EXPECT_EQ(viewport.LogicalWidth, 1280);
    EXPECT_EQ(viewport.LogicalHeight, 720);
    EXPECT_EQ(viewport.PixelWidth, 640);
    EXPECT_EQ(viewport.PixelHeight, 360);
    // Drops the last reference. The destructor has to clear the global pointer, or later lookups
    // would reach a dead object.
    app = nullptr;
    EXPECT_EQ(tm::GetApplicationServiceProvider(), nullptr);
}

TEST_F(DefaultApplicationTest, InitializeMakesTheCalculatorTheDrawHooksAndTheKeyRepeater) {
    // A null check and the back pointer together show that the calculator was made by Initialize
    // and can reach the application's services.
    const shared_ptr<tm::CalculatorService>& calculator = app->GetCalculatorService();
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(calculator->m_Services.get(), static_cast<tm::IServiceProvider*>(app.get()));
    EXPECT_NE(calculator->FindValueFunction("Min"), nullptr);
    ASSERT_NE(app->GetKeyRepeater(), nullptr);

    // One rendered frame calls each hook once.
    app->Render();
    EXPECT_EQ(app->before, 1);
    EXPECT_EQ(app->after, 1);

    // A calculator made before Initialize is kept.
    shared_ptr<CountingApplication> other(new CountingApplication(renderer, 640, 360, time.timers, resolution));
    other->CreateCalculatorService();
    // Kept as a plain address, only to compare identity after Initialize; a replaced calculator
    // would show as a different pointer.
    tm::CalculatorService* made = other->GetCalculatorService().get();
    other->Initialize(nullptr, nullptr, nullptr, nullptr, shared_ptr<tm::MenuStack>(new tm::MenuStack), nullptr,
                      nullptr);
    EXPECT_EQ(other->GetCalculatorService().get(), made);
}

TEST_F(DefaultApplicationTest, GetServiceAnswersElevenTypesInOrder) {
    auto* self = app.get();
    // Ten of the eleven types; the permanent provider follows separately because its address isn't
    // known beforehand. GetService hands back an untyped pointer, so each expected value is first
    // cast to the exact base that was asked for.
    const std::pair<const tm::TypeDesc*, void*> table[] = {
        {tm::TypeOf<tm::DataSource*>(), static_cast<tm::DataSource*>(self)},
        {tm::TypeOf<tm::IUniformFactory*>(), static_cast<tm::IUniformFactory*>(self)},
        {tm::TypeOf<tm::IFrameCounter*>(), static_cast<tm::IFrameCounter*>(renderer.get())},
        {tm::TypeOf<tm::Renderer*>(), static_cast<tm::Renderer*>(renderer.get())},
        {tm::TypeOf<tm::ITextureCache*>(), static_cast<tm::ITextureCache*>(textures.get())},
        {tm::TypeOf<tm::IMaterialCache*>(), static_cast<tm::IMaterialCache*>(materials.get())},
        {tm::TypeOf<tm::ITimerManager*>(), static_cast<tm::ITimerManager*>(time.timers.get())},
        {tm::TypeOf<tm::CalculatorService*>(), app->GetCalculatorService().get()},
        {tm::TypeOf<tm::IGuiApplication*>(), static_cast<tm::IGuiApplication*>(self)},
        {tm::TypeOf<tm::IControlEnvironment*>(), static_cast<tm::IControlEnvironment*>(self)},
    };
    for (const auto& [type, expected] : table) {
        SCOPED_TRACE(type->name);
        EXPECT_EQ(app->GetService(type), expected);
    }
    // The permanent provider forwards to the application while it lives.
    auto* permanent = tm::FindService<tm::IPermanentServiceProvider>(app.get());
    ASSERT_NE(permanent, nullptr);
    EXPECT_EQ(permanent->GetService(tm::TypeOf<tm::IGuiApplication*>()), static_cast<tm::IGuiApplication*>(self));
    // A type the application doesn't serve gives null.
    EXPECT_EQ(app->GetService(tm::TypeOf<tm::Menu*>()), nullptr);

    // Keeps the provider alive beyond the application. It must notice that the application is gone
    // and answer null instead of forwarding to it.
    const shared_ptr<tm::IPermanentServiceProvider> held(permanent);
    app = nullptr;
    EXPECT_EQ(held->GetService(tm::TypeOf<tm::IGuiApplication*>()), nullptr);
}

TEST_F(DefaultApplicationTest, EveryMenuOperationKeyAndPointerPressFinishesTheRunningEffect) {
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"RunMenu", [&] { app->RunMenu(Menu("R"), nullptr); }},
        {"PushMenu", [&] { app->PushMenu(Menu("P"), nullptr); }},
        {"SwapMenu", [&] { app->SwapMenu(Menu("S"), nullptr); }},
        {"PushDialog", [&] { app->PushDialog(Menu("D"), nullptr); }},
        {"CloseTop", [&] { app->CloseTop(); }},
        {"CloseAll", [&] { app->CloseAll(); }},
        {"key press", [&] { app->OnRepeaterKeyPress(tm::EKeyCode(10)); }},
        {"pointer press", [&] { app->OnMouseDown({1.0f, 1.0f}, 1); }},
        {"RunTransitionEffect", [&] { app->RunTransitionEffect(shared_ptr<SceneEffect>(new SceneEffect)); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Gives each operation an open menu to work on, and it also finishes the effect that the
        // round before may have left running.
        app->RunMenu(Menu("Base"), nullptr);
        int deaths = 0;
        shared_ptr<SceneEffect> effect(new SceneEffect);
        // The effect writes to this round's local counter, so it has to die before the round ends;
        // the check after the operation makes sure of that.
        effect->m_Deaths = &deaths;
        app->RunTransitionEffect(effect);
        EXPECT_EQ(stack->GetCurrentEffect(), effect);
        // Gives up the test's own reference. Otherwise finishing the effect would not destroy it
        // and the count would stay at 0.
        effect = nullptr;
        operation();
        EXPECT_EQ(deaths, 1);
    }
    // Finishing clears the stack's effect too.
    app->FinishTransitionEffect();
    // The last operation in the table left a new effect running, so there was something to finish
    // here.
    EXPECT_EQ(stack->GetCurrentEffect(), nullptr);
}

TEST_F(DefaultApplicationTest, AnEmptyEffectIsLoggedAfterTheRunningOneFinished) {
    app->RunTransitionEffect(shared_ptr<SceneEffect>(new SceneEffect));
    LogCapture log;
    // The old effect is finished before the null is rejected, so a failed call still leaves the
    // application and the stack without an effect.
    app->RunTransitionEffect(nullptr);
    EXPECT_TRUE(log.Contains("E: TransitionEffect is null"));
    EXPECT_EQ(app->GetRunningEffect(), nullptr);
    EXPECT_EQ(stack->GetCurrentEffect(), nullptr);
}

TEST_F(DefaultApplicationTest, CloseTopOfADialogFiresTheCloseTopEvent) {
    std::vector<tm::SceneDataProvider*> fired;
    shared_ptr<tm::Future> future = app->GetCloseTopEvent().CreateFuture();
    // Only the raw pointer is stored, which is enough for the null check below but must not be
    // followed later.
    future->SetCallback(tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
        [&fired](shared_ptr<tm::SceneDataProvider> variables) { fired.push_back(variables.get()); }));
    app->RunMenu(Menu("A"), nullptr);
    app->CloseTop();  // no dialog: the screen closes, nothing fires
    EXPECT_TRUE(fired.empty());

    // The first screen was closed above, so a new one is needed for the dialog to lie over.
    app->RunMenu(Menu("A"), nullptr);
    ASSERT_TRUE(app->PushDialog(Menu("D"), nullptr));
    app->CloseTop();
    ASSERT_EQ(fired.size(), 1u);
    // The event hands its listeners a provider even though the dialog was pushed with no
    // transition and closed without data.
    EXPECT_NE(fired[0], nullptr);
}

TEST_F(DefaultApplicationTest, BusyCountAndTheHideCursorFunctorKeptOnce) {
    app->BeginBusy();
    app->BeginBusy();
    app->EndBusy();
    // Busy calls nest: two begins and one end leave a count of 1.
    EXPECT_EQ(app->GetBusyCount(), 1);

    int first = 0, second = 0;
    app->SetHideMouseCursorFunctor(tm::MakeStaticFunctor([&first] { ++first; }));
    // Ignored, because the functor registered first is kept; the counts of 1 and 0 below show it.
    app->SetHideMouseCursorFunctor(tm::MakeStaticFunctor([&second] { ++second; }));
    app->GetHideMouseCursorFunctor()();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(DefaultApplicationTest, EditTargetsReceiveTextBackspaceAndLetGo) {
    RecordingEditable first, second;
    const tm::weak_ptr<tm::IEditableEnvironment> face = app->ActivateEditable(tm::weak_ptr<tm::IEditable>(&first));
    EXPECT_EQ(face.get(), static_cast<tm::IEditableEnvironment*>(app.get()));
    // There is one target at a time, so activating the second tells the first to let go.
    app->ActivateEditable(tm::weak_ptr<tm::IEditable>(&second));
    EXPECT_EQ(first.calls, (std::vector<std::string>{"Deactivate"}));

    EXPECT_EQ(app->OnChar(u'x'), tm::EventHandled);
    // Key 8 goes to the edit target as a command and counts as handled, so it doesn't have to
    // travel on to a menu.
    EXPECT_EQ(app->OnRepeaterKeyPress(tm::EKeyCode(8)), tm::EventHandled);
    EXPECT_EQ(second.calls, (std::vector<std::string>{"Insert:1:120", "Key:8"}));

    // Only the target itself lets go.
    app->ReleaseEditable(&first);
    EXPECT_EQ(app->GetEditTarget().get(), &second);
    app->ReleaseEditable(&second);
    EXPECT_EQ(app->GetEditTarget().get(), nullptr);
    // With no target and no open menu, the same call that was handled above now reports that
    // nobody took the character.
    EXPECT_EQ(app->OnChar(u'y'), tm::EventNotHandled);
}

TEST_F(DefaultApplicationTest, KeysPassTheRepeaterAndReachTheTopMenu) {
    app->RunMenu(Menu("A"), nullptr);
    // Running the menu has already written entries, and only those caused by the key should count.
    journal.clear();
    // 0xFF01 is 65281, the number the journal shows.
    const tm::EKeyCode up = tm::EKeyCode(0xFF01);
    EXPECT_EQ(app->OnKeyDown(up), tm::EventHandled);
    // The first press is delivered at once, without any time passing. The later checks compare
    // against this size, so it doesn't matter how many entries a press makes.
    const size_t pressed = journal.size();
    EXPECT_GE(pressed, 1u);
    EXPECT_EQ(journal.back(), "A:KeyPress:65281");
    time.Run(450);
    EXPECT_EQ(journal.size(), pressed);  // the first repeat waits 500 ms
    // Brings the total to 510 ms, just past the first repeat.
    time.Run(60);
    const size_t repeated = journal.size();
    EXPECT_GT(repeated, pressed);
    // The total is now 635 ms. With repeats due at 500, 625 and 750 ms, exactly one more has come.
    time.Run(125);
    EXPECT_EQ(journal.size(), repeated + 1);  // then one every 125 ms
    app->OnKeyUp(up);
}

TEST_F(DefaultApplicationTest, PointerPointsAreScaledToLogicalUnits) {
    shared_ptr<RecordingMenu> a = Menu("A");
    app->RunMenu(a, nullptr);
    // The factor is 1280 / 640 = 2 and 720 / 360 = 2, so the point (100, 50) reaches the menu as
    // (200, 100).
    EXPECT_TRUE(app->OnMouseDown({100.0f, 50.0f}, 1));
    EXPECT_TRUE(app->OnMouseMove({1.0f, 2.0f}, 0));
    EXPECT_FALSE(app->OnMouseUp({3.0f, 4.0f}, 1));
    // The move is recorded too, which puts the release at index 2.
    ASSERT_EQ(a->m_Points.size(), 3u);
    EXPECT_EQ(a->m_Points[0].x, 200.0f);
    EXPECT_EQ(a->m_Points[0].y, 100.0f);
    EXPECT_EQ(a->m_Points[2].x, 6.0f);
    EXPECT_EQ(a->m_Points[2].y, 8.0f);
}

TEST_F(DefaultApplicationTest, TextureUniformsComeFromTheCacheByName) {
    const tm::variant plain = app->CreateValue(0, "plain.png");
    // The leading spaces are skipped before the '$' is looked for; the name is then resolved to
    // "real.png" and only that reaches the cache.
    const tm::variant named = app->CreateValue(0, "  $tex");
    EXPECT_EQ(textures->names, (std::vector<std::string>{"plain.png", "real.png"}));
    EXPECT_EQ(tm::variant_cast<shared_ptr<tm::Texture>>(named), textures->texture);
    EXPECT_EQ(tm::variant_cast<shared_ptr<tm::Texture>>(plain), textures->texture);
    // An unresolved '$' name throws instead of being passed on as a file name, so the cache sees
    // no third request.
    EXPECT_THROW(app->CreateValue(0, "$unknown"), tm::Exception);
    // Other kinds go to the default factory.
    EXPECT_EQ(app->CreateValue(tm::UniformInt, "5").ToInt(), 5);
    EXPECT_EQ(textures->names.size(), 2u);
}

TEST_F(DefaultApplicationTest, AMissingControlsSceneGivesAnEmptyScene) {
    // The file system has no folder attached, so the scene can't be found. Loading still returns
    // normally, and cloning the empty scene works as well.
    app->LoadControlsScene("FocusFrame.xml");
    EXPECT_EQ(app->GetControlsScene().m_Root, nullptr);
    EXPECT_EQ(app->CloneControlsScene().m_Root, nullptr);
}

TEST_F(DefaultApplicationTest, CachesAreClearedAndGraphicsRestored) {
    shared_ptr<CountingCore> shared(new CountingCore), alone(new CountingCore);
    materials->GetCores()["a.mat"] = alone;
    materials->GetCores()["b.mat"] = shared;
    // A plain pointer to read the counter after the test gives up its reference. It is valid only
    // as long as the cache holds the core, so it isn't used after the first clearing.
    CountingCore* lonely = alone.get();
    alone = nullptr;

    // Removes what the renderer recorded during construction, so the context changes below come
    // from RestoreGraphics alone.
    renderer->Reset();
    app->RestoreGraphics();
    // The context is taken away before a new one is set, and the cores and textures are reloaded
    // as part of the same call.
    EXPECT_EQ(renderer->Texts("SetRenderContext"), (std::vector<std::string>{"null", "context"}));
    EXPECT_NE(renderer->GetRenderContext(), nullptr);
    EXPECT_EQ(lonely->reloads, 1);
    EXPECT_EQ(shared->reloads, 1);
    EXPECT_EQ(textures->reinits, 1);

    // With true, only unused cores go: "a.mat" was held by the cache alone, while the test still
    // holds "b.mat".
    app->ClearTextureCaches(true);
    EXPECT_EQ(materials->GetCores().size(), 1u);
    EXPECT_EQ(materials->GetCores().count("b.mat"), 1u);
    EXPECT_EQ(textures->releases, 1);

    // With false the cache drops everything, used or not. The core itself survives through the
    // test's reference, whose count falls to 1.
    app->ClearTextureCaches(false);
    EXPECT_TRUE(materials->GetCores().empty());
    EXPECT_EQ(shared->GetRefCount(), 1);
}

TEST_F(DefaultApplicationTest, ReloadClearsTheCachesRebuildsTheSheetsAndReloadsTheMenus) {
    shared_ptr<tm::TextureCache> cache(new tm::TextureCache(renderer, nullptr, nullptr));
    shared_ptr<CountingApplication> other(new CountingApplication(renderer, 640, 360, time.timers, resolution));
    // Shares the fixture's menu stack and material cache, but brings a real texture cache whose
    // entries can be inspected.
    other->Initialize(nullptr, materials, cache, nullptr, stack, nullptr, nullptr);
    cache->GetEntries()["x.png"] = shared_ptr<tm::Texture>(new SizedTexture(1, 1));
    materials->GetCores()["a.mat"] = shared_ptr<CountingCore>(new CountingCore);
    other->RunMenu(Menu("A"), nullptr);
    // Leaves only the entries that Reload causes, since the next check compares the whole journal.
    journal.clear();

    other->Reload();
    EXPECT_TRUE(cache->GetEntries().empty());
    EXPECT_TRUE(materials->GetCores().empty());
    EXPECT_EQ(other->css, 1);
    // The menu is deactivated before it reloads and activated again afterwards, so it never
    // reloads while active.
    EXPECT_EQ(journal, (Journal{"A:Deactivate", "A:Reload", "A:Activate"}));
}

TEST_F(DefaultApplicationTest, TheTopViewIsATildeGroupOverTheTopMenusRoot) {
    // With no open menu there is no root to show, so the view is null.
    EXPECT_EQ(app->GetView("$top_view", nullptr), nullptr);
    shared_ptr<RecordingMenu> a = Menu("A");
    app->RunMenu(a, nullptr);
    for (const char* name : {"$top_view", "$top_view:extra"}) {
        SCOPED_TRACE(name);
        // The new pointer takes its reference while the temporary from GetView still exists, so
        // the group stays alive. If the view were no group, the cast would give null and the next
        // check would stop the test.
        auto view = tm::shared_ptr<tm::Group>(dynamic_cast<tm::Group*>(app->GetView(name, nullptr).get()));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->m_Name, tm::TDesC8("~"));
        ASSERT_EQ(view->m_Children.size(), 1u);
        // The group holds the menu's own root, not a copy, so changes to the menu show in the
        // view.
        EXPECT_EQ(view->m_Children[0], a->m_Root);
    }
    EXPECT_EQ(app->GetView("$other_view", nullptr), nullptr);
}

TEST_F(DefaultApplicationTest, TheLoadContextHoldsTheEightEntries) {
    const tm::SceneLoadContext context = app->GetLoadContext();
    // Three of the eight entries, the sources, the uniforms and the services, are the application
    // itself seen through different bases, hence the casts.
    EXPECT_EQ(context.Sources.get(), static_cast<tm::DataSource*>(app.get()));
    EXPECT_EQ(context.Files, files);
    EXPECT_EQ(context.Render, renderer.get());
    EXPECT_EQ(context.Materials, materials);
    EXPECT_EQ(context.Factory, factory.get());
    EXPECT_EQ(context.Variants, nullptr);
    EXPECT_EQ(context.Uniforms, static_cast<tm::IUniformFactory*>(app.get()));
    EXPECT_EQ(context.Services, static_cast<tm::IServiceProvider*>(app.get()));
}

}  // namespace
}  // namespace mirel
