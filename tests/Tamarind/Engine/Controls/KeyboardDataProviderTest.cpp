// The keyboard data provider over layout files in a scratch folder and real
// edit fields: its record, its request, the actions it runs on its edit
// target, page changes told to subscribers, its functors and its weak faces.
#include "Core/Localizer.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Controls/KeyboardDataProvider.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Label.h"
#include "TestSupport/ControlsKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Calls = std::vector<std::string>;

std::u16string Units(const CString& text) { return std::u16string(text.Ptr(), size_t(text.Length())); }

// "123" is not a default page and is reached only by its name, so seeing "1;" proves that the name
// was used.
constexpr const char* kKeys = R"(<KeyLayout>
    <Page Id="abc" Default="1"><Symbol Text="a" Act="a"/><Symbol Text="b" Act="b"/></Page>
    <Page Id="123"><Symbol Text="1" Act="1"/></Page>
  </KeyLayout>)";
constexpr const char* kAlt = R"(<KeyLayout><Page Id="alt" Default="1"><Symbol Act="z"/></Page></KeyLayout>)";

// Reads the first child element of <Skin> as a provider member, as a scene file declares it.
shared_ptr<SceneDataProvider> ReadProvider(const std::string& element) {
    // A small root with one nameless member. ItemClassFromTag takes the class from the element's
    // tag, so <KeyboardDataProvider> itself decides which object the factory makes.
    class Root final : public ISerializable {
    public:
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator& s) override {
            ISerializator::SerializeObject(s, MakeMember("", provider, MemberFlags::ItemClassFromTag));
        }
        shared_ptr<SceneDataProvider> provider;
    };
    EngineObjectsFactory factory;
    Root root;
    ReadXml("<Skin>" + element + "</Skin>", "Skin", root, factory);
    return root.provider;
}

class KeyboardDataProviderTest : public ::testing::Test {
protected:
    // The members are set up before this body runs, so `keyboard` already exists. It gets only the
    // id here; the layout is read when something first asks for it.
    KeyboardDataProviderTest() : services(make_shared<ControlsServices>(&app)) {
        RegisterGraphicsObjects();  // labels
        folder.Write("keys.xml", kKeys);
        folder.Write("alt.xml", kAlt);
        app.loadContext.Files = folder.Filter();
        keyboard->m_KeyLayoutId = "keys.xml";
    }

    // A real edit field whose activation scripts note "activate:name" and "deactivate:name".
    shared_ptr<Edit> MakeEdit(const char* name) {
        // The functors named in these scripts are noted in `app.source.calls`, with the edit's
        // name in them, so a test can tell which edit was switched and in which order.
        const std::string scripts = std::string(R"(<Script Name="OnActivate"><Call Functor="activate:)") + name +
                                    R"("/></Script><Script Name="OnDeactivate"><Call Functor="deactivate:)" + name +
                                    R"("/></Script>)";
        SceneRoot scene;
        EngineObjectsFactory factory;
        ReadXml(std::string("<Scene><Frame Name=\"") + name + "\"><Scripts>" + scripts +
                    R"(</Scripts><Layout Name="c"><Label Name="Value"/></Layout></Frame></Scene>)",
                "Scene", scene, factory);
        shared_ptr<Edit> edit = Edit::Create(&app, weak_ptr<IFocusEnvironment>(&focus), services, scene.root);
        if (edit) edit->SetEditFlags(0);  // no width fitting: no font is needed
        return edit;
    }
    // The provider gets a weak reference. It does not keep the edit alive, and several tests
    // release an edit to see just that.
    void Target(const shared_ptr<Edit>& edit) { keyboard->SetEditTarget(weak_ptr<IEditable>(static_cast<IEditable*>(edit.get()))); }
    // The acts of the page the provider's iterator walks now.
    std::string Page() {
        // Asking for the iterator also loads the layout if there is none yet, so this helper
        // changes the provider's state as well as reading it.
        shared_ptr<SceneDataIterator> symbols = keyboard->GetItemsIterator("");
        if (!symbols) return "<none>";
        std::string acts;
        for (; symbols->IsValid(); symbols->Next()) {
            CStringA act;
            symbols->GetStringId("Act", act);
            acts += Str(act) + ";";
        }
        return acts;
    }
    // Counts the change events the provider fires.
    shared_ptr<Future> Watch(int& fired) {
        // The future is returned so that the test can hold on to it. `fired` is captured by
        // reference and must outlive it, which is why the test declares the counter first.
        shared_ptr<Future> future = keyboard->GetEvent("");
        future->SetCallback(
            MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([&fired](shared_ptr<SceneDataProvider>) { ++fired; }));
        return future;
    }

    ControlsApplication app;
    ScratchFolder folder;
    RecordingFocus focus;
    shared_ptr<ControlsServices> services;
    shared_ptr<KeyboardDataProvider> keyboard{new KeyboardDataProvider()};
};

TEST_F(KeyboardDataProviderTest, MadeByNameItLoadsOnItsRequestAndWritesItsFourAttributes) {
    shared_ptr<SceneDataProvider> made = ReadProvider(
        R"(<KeyboardDataProvider Name="kb" KeyLayoutId="none.xml" AltKeyLayoutId="alt.xml" CurrentPage="p"/>)");
    auto* read = dynamic_cast<KeyboardDataProvider*>(made.get());
    ASSERT_NE(read, nullptr);
    // The type reads "Loading" until the first request. The request loads at once, so the type is
    // already empty on the next line.
    EXPECT_EQ(Str(made->GetType()), "Loading");
    EXPECT_FALSE(read->GetLayout());
    shared_ptr<Future> request = made->GetEvent("");
    EXPECT_EQ(Str(made->GetType()), "");
    ASSERT_TRUE(read->GetLayout());  // "none.xml" is missing: the alternative
    EXPECT_EQ(Str(read->GetLayout()->m_Pages[0]->m_Id), "alt");

    // The attributes are written as they were declared: KeyLayoutId is still "none.xml", although
    // the layout in use came from the alternative.
    EXPECT_EQ(WriteXml(*made, "P"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<P Name=\"kb\" KeyLayoutId=\"none.xml\" AltKeyLayoutId=\"alt.xml\" CurrentPage=\"p\"/>\n");
}

TEST_F(KeyboardDataProviderTest, TheItemsAreTheCurrentPagesSymbols) {
    EXPECT_EQ(Page(), "a;b;");  // no page named: the default
    // The page is read at each request for an iterator, so setting the field is enough here and
    // the layout is not loaded again.
    keyboard->m_CurrentPage = "123";
    EXPECT_EQ(Page(), "1;");

    shared_ptr<KeyboardDataProvider> none(new KeyboardDataProvider());
    none->m_KeyLayoutId = "none.xml";
    // A failed load is not remembered. The next request tries again and then finds the alternative
    // that has been named in between.
    EXPECT_FALSE(none->GetItemsIterator(""));
    none->m_AltKeyLayoutId = "alt.xml";  // asked again on the next request
    EXPECT_TRUE(none->GetItemsIterator(""));

    // A key of the list types its action.
    shared_ptr<Edit> edit = MakeEdit("e");
    Target(edit);
    shared_ptr<SceneDataIterator> symbols = keyboard->GetItemsIterator("");
    // The provider passes itself to the iterator as the receiver of the keys. "123" is still the
    // current page, so its first key types "1" into the empty edit.
    symbols->GetFunctor("OnClick")();
    EXPECT_EQ(Units(edit->GetText()), u"1");
}

TEST_F(KeyboardDataProviderTest, ActionsOnTheEditTarget) {
    // The localizer is shared by the whole process, so it has to be taken away again after the
    // rows, or later tests would have their texts translated.
    SetActiveLocalizer(make_shared<COrbLocalizer>());
    std::string table = "hello|Hallo\n";
    GetActiveLocalizer()->Load(TDesC8(table.data(), int32_t(table.size())));
    struct Row {
        const char* action;
        const char16_t* text;
    };
    // Each row starts from "xy". "hello" is in the table and types "Hallo"; texts that are not,
    // such as "$v", are typed as they stand. "@" and "@@" both type one "@". A command that is not
    // known leaves the text alone, with or without an argument.
    const Row rows[] = {
        {"a", u"xya"},         {"@", u"xy@"},     {"@@", u"xy@"},    {"@Backspace", u"x"}, {"@Clear", u""},
        {"@Unknown", u"xy"},   {"@Bad:1", u"xy"}, {"", u"xy"},       {"hello", u"xyHallo"},
        {"$v", u"xy$v"},       {"\xC3\xA4", u"xy\u00E4"},
    };
    shared_ptr<Edit> edit = MakeEdit("e");
    Target(edit);
    for (const Row& row : rows) {
        edit->SetText(CString(u"xy"));
        keyboard->OnKey(row.action);
        EXPECT_EQ(Units(edit->GetText()), std::u16string(row.text)) << row.action;
    }
    SetActiveLocalizer(nullptr);

    // Without a living target nothing happens.
    edit = nullptr;
    keyboard->OnKey("a");
    keyboard->OnKey("@Page:123");
    EXPECT_EQ(Str(keyboard->m_CurrentPage), "");
}

TEST_F(KeyboardDataProviderTest, PageActionsSwitchAndTellTheSubscribers) {
    int fired = 0;
    // Subscribing also loads the layout, which the page actions below need: without a layout
    // SetPage would change nothing.
    shared_ptr<Future> watch = Watch(fired);
    shared_ptr<Edit> edit = MakeEdit("e");
    // A page action is ignored without a living target, so one is set although nothing is typed in
    // this test.
    Target(edit);

    keyboard->OnKey("@Page:123");
    EXPECT_EQ(fired, 1);  // the request completed before the subscription was made
    EXPECT_EQ(Page(), "1;");
    // "@Call:" changes the page just as "@Page:" does.
    keyboard->OnKey("@Call:abc");
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(Str(keyboard->m_CurrentPage), "abc");

    // "@LoadLayout" reads "KeyLayoutId" again and shows the current page.
    folder.Write("keys.xml", R"(<KeyLayout><Page Id="abc"><Symbol Act="new"/></Page></KeyLayout>)");
    // The provider keeps the layout it has read, so the rewritten file is not seen until this
    // action reads it again.
    keyboard->OnKey("@LoadLayout");
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(Page(), "new;");
    keyboard->OnKey("@LoadLayout:alt.xml");
    // The current page is still "abc", which "alt.xml" does not have, so its default page is shown
    // and gives "z;".
    EXPECT_EQ(Page(), "z;");
    // A missing id falls back to "AltKeyLayoutId"; with none there is no layout.
    keyboard->m_AltKeyLayoutId = "keys.xml";
    keyboard->OnKey("@LoadLayout:none.xml");
    EXPECT_EQ(Page(), "new;");
    keyboard->m_AltKeyLayoutId = "";
    keyboard->OnKey("@LoadLayout:none.xml");
    EXPECT_FALSE(keyboard->GetLayout());
    // The loads from "alt.xml" and through the alternative brought the count from 3 to 5. The last
    // one ended without a layout and told no one.
    EXPECT_EQ(fired, 5);

    // Without a layout SetPage changes nothing and tells no one.
    keyboard->SetPage("123");
    EXPECT_EQ(Str(keyboard->m_CurrentPage), "abc");
    EXPECT_EQ(fired, 5);
}

TEST_F(KeyboardDataProviderTest, FunctorsHoldTheProviderWeakly) {
    shared_ptr<Edit> edit = MakeEdit("e");
    Target(edit);
    const Functor type = keyboard->GetFunctor("OnKey:q");
    // All that follows "OnKey:" is the action, so the second colon stays part of it. The colon is
    // required: "OnKeys:x" gives no functor.
    const Functor page = keyboard->GetFunctor("OnKey:@Page:123");
    keyboard->GetFunctor("EnableEdit")();
    EXPECT_TRUE(edit->IsActive());
    keyboard->GetFunctor("DisableEdit")();
    EXPECT_FALSE(edit->IsActive());
    EXPECT_EQ(app.source.calls, (Calls{"activate:e", "deactivate:e"}));
    EXPECT_FALSE(keyboard->GetFunctor("OnKeys:x"));
    EXPECT_FALSE(keyboard->GetFunctor("Other"));

    type();
    EXPECT_EQ(Units(edit->GetText()), u"q");
    keyboard->GetItemsIterator("");  // loads the layout
    // Needs the layout loaded just above; without one the page would not change.
    page();
    EXPECT_EQ(Str(keyboard->m_CurrentPage), "123");

    // Three weak references to different base classes of the same object. They must all expire
    // together with it, whichever base they were made from.
    const weak_ptr<IEditor> editor(static_cast<IEditor*>(keyboard.get()));
    const weak_ptr<KeyboardFunctions> functions(static_cast<KeyboardFunctions*>(keyboard.get()));
    const weak_ptr<DataSource> source(static_cast<DataSource*>(keyboard.get()));
    keyboard = nullptr;
    EXPECT_TRUE(editor.expired());
    EXPECT_TRUE(functions.expired());
    EXPECT_TRUE(source.expired());
    type();
    // The edit is still alive but the provider is not, so the text stays "q" and does not become
    // "qq".
    EXPECT_EQ(Units(edit->GetText()), u"q");
}

TEST_F(KeyboardDataProviderTest, ANewTargetDeactivatesTheLivingPrevious) {
    shared_ptr<Edit> first = MakeEdit("first");
    shared_ptr<Edit> second = MakeEdit("second");
    Target(first);
    keyboard->EnableEdit();
    // Setting the target switches the previous edit off but does not switch the new one on; that
    // takes an EnableEdit of its own.
    Target(second);
    EXPECT_FALSE(first->IsActive());
    keyboard->EnableEdit();
    EXPECT_TRUE(second->IsActive());
    second = nullptr;  // a dead target is not told
    Target(first);
    // `second` was released while active and leaves no "deactivate:second". The list also ends
    // without another "activate:first", as becoming the target again does not activate an edit.
    EXPECT_EQ(app.source.calls, (Calls{"activate:first", "deactivate:first", "activate:second"}));
}

}  // namespace
}  // namespace mirel::tm
