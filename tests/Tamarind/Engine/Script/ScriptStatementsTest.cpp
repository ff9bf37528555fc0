// Script statements read from XML by class name, written back, cloned, found
// and merged by script name.

#include "Core/Functor.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/GuiScene.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Script.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using scripts::Configuration;
using scripts::Script;
using scripts::Statements;

// A script and the element its statements refer to, as one document.
struct Document {
    shared_ptr<Group> element;
    shared_ptr<Script> script;
    // Reads the two child tags by name, Group before Script, which is the order the element
    // reference test writes them in. A fragment without a Group must still get as far as its
    // Script, because several tests pass a Script alone.
    void Serialize(ISerializator& s) {
        ISerializator::SerializeObject(s, MakeMember("Group", element), &ISerializator::CreateInstance<Group>);
        ISerializator::SerializeObject(s, MakeMember("Script", script), &ISerializator::CreateInstance<Script>);
    }
};
TM_TYPE_NAME("struct Document", Document)

shared_ptr<Script> ReadScript(const std::string& xml, Document* document = nullptr) {
    // Parses a fragment and hands back its script. The factory only has to live through the read,
    // so it can be a local.
    EngineObjectsFactory factory;
    Document local;
    // Without a document from the caller, the local one is destroyed on return and only the
    // returned script survives. An element held by that local would go with it, leaving weak
    // references to it empty, so a test that checks ElementRef passes its own Document.
    Document& target = document ? *document : local;
    ISerializator::Serializable<Document> root(target);
    // The fragment may hold a Group and a Script side by side, and XML allows a single root
    // element, hence the added Root. It also means the fragment must not begin with an XML
    // declaration.
    ReadXml("<Root>" + xml + "</Root>", "Root", root, factory);
    return target.script;
}

// Views a statement as class T and throws if it is something else, which fails the test instead of
// reading through a null pointer. An empty entry throws too, since dynamic_cast of null gives
// null. The cast also accepts classes derived from T, so checks for the exact class compare
// GetType. The reference borrows from the statement, which must stay owned elsewhere while it is
// used.
template <class T>
const T& As(const shared_ptr<Configuration>& statement) {
    const T* typed = dynamic_cast<const T*>(statement.get());
    if (!typed) throw std::runtime_error("statement of another class");
    return *typed;
}

TEST(ScriptStatementsTest, EveryClassReadsByItsElementName) {
    // Has to exist before the read, because the warning checked further down is logged while the
    // XML is being parsed.
    LogCapture log;
    const shared_ptr<Script> script = ReadScript(R"(<Script Name="OnCreated">
        <Call Name="c" Functor="Close"/>
        <Modify Name="m" Element="Title" Variable="Alpha" Value="?1 + 2" Enabled="0"/>
        <Timer Name="t" Call="Tick" Time="250" Once="1"/>
        <Event Name="e" Call="OnData" Once="1"/>
        <Request Name="r" Success="Done" Failed="Fail">
            <Parameter Name="page" Value="1"/>
            <Parameter Name="size" Value="?Size"/>
        </Request>
        <Data Name="d" Source="Menu:List"/>
        <Int Name="i" Value="-3"/>
        <StringId Name="s" Value="text"/>
        <Block Name="b"><Return/></Block>
        <If Name="if" Condition="X > 1"><Int Name="n" Value="1"/><Else/></If>
        <ElseIf Condition="X"/>
        <Else><Return/></Else>
        <Return Name="ret"/>
        <Unknown Name="u"/>
    </Script>)");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->m_Name, "OnCreated");

    // One expected statement. The rows stand in the same order as the tags in the XML above, so
    // row i describes list[i]; a tag inserted in one place needs its row at the same position in
    // the other. ElseIf and Else are written without a Name and so expect an empty one.
    struct Row {
        const TypeDesc* type;
        const char* className;
        const char* name;
    };
    const Row rows[] = {
        {TypeOf<scripts::Call>(), "Call", "c"},        {TypeOf<scripts::Modify>(), "Modify", "m"},
        {TypeOf<scripts::Timer>(), "Timer", "t"},      {TypeOf<scripts::Event>(), "Event", "e"},
        {TypeOf<scripts::Request>(), "Request", "r"},  {TypeOf<scripts::Data>(), "Data", "d"},
        {TypeOf<scripts::Int>(), "Int", "i"},          {TypeOf<scripts::StringId>(), "StringId", "s"},
        {TypeOf<scripts::Block>(), "Block", "b"},      {TypeOf<scripts::If>(), "If", "if"},
        {TypeOf<scripts::ElseIf>(), "ElseIf", ""},     {TypeOf<scripts::Else>(), "Else", ""},
        {TypeOf<scripts::Return>(), "Return", "ret"},
    };
    const Statements& list = script->m_Statements;
    // Thirteen rows plus the Unknown tag make fourteen entries. This is an ASSERT because the loop
    // and the checks after it index the list directly.
    ASSERT_EQ(list.size(), std::size(rows) + 1);
    // Stops before the last entry, which is the empty one and has no row.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].className);
        ASSERT_TRUE(list[i]);
        // Compares the exact type, which a cast to a base class would not prove.
        EXPECT_EQ(list[i]->GetType(), rows[i].type);
        EXPECT_EQ(list[i]->GetClassName(), TDesC8(rows[i].className));
        EXPECT_EQ(list[i]->m_Name, rows[i].name);
    }
    // The unknown tag leaves an empty entry in its place, with the reader's warning.
    EXPECT_FALSE(list.back());
    EXPECT_TRUE(
        log.Contains("W: Can't create object, base type: class tm::scripts::Configuration , object name: Unknown"));

    EXPECT_EQ(As<scripts::Call>(list[0]).m_Functor, "Close");
    EXPECT_FALSE(As<scripts::Call>(list[0]).m_StaticFunctor);  // this reader binds no functors
    const auto& modify = As<scripts::Modify>(list[1]);
    EXPECT_EQ(modify.m_Element, "Title");
    EXPECT_EQ(modify.m_Variable, "Alpha");
    EXPECT_EQ(modify.m_Value, "?1 + 2");  // kept as written
    // The default is 1, so a 0 here shows that the attribute was really read.
    EXPECT_EQ(modify.m_Enabled, 0);
    const auto& timer = As<scripts::Timer>(list[2]);
    EXPECT_EQ(timer.m_Call, "Tick");
    // Time stays text while Once becomes a number. That leaves room for an expression such as
    // "?Period" in place of the digits.
    EXPECT_EQ(timer.m_Time, "250");
    EXPECT_EQ(timer.m_Once, 1);
    EXPECT_EQ(As<scripts::Event>(list[3]).m_Call, "OnData");
    EXPECT_EQ(As<scripts::Event>(list[3]).m_Once, 1);
    const auto& request = As<scripts::Request>(list[4]);
    EXPECT_EQ(request.m_Success, "Done");
    EXPECT_EQ(request.m_Failed, "Fail");
    // Parameter children fill the request's own list in document order and do not become
    // statements of the script.
    ASSERT_EQ(request.m_Params.size(), 2u);
    EXPECT_EQ(request.m_Params[0].m_Name, "page");
    EXPECT_EQ(request.m_Params[0].m_Value, "1");
    EXPECT_EQ(request.m_Params[1].m_Name, "size");
    EXPECT_EQ(request.m_Params[1].m_Value, "?Size");
    EXPECT_EQ(As<scripts::Data>(list[5]).m_Source, "Menu:List");
    EXPECT_FALSE(As<scripts::Data>(list[5]).m_Provider);
    EXPECT_EQ(As<scripts::Int>(list[6]).m_Value, "-3");
    EXPECT_EQ(As<scripts::StringId>(list[7]).m_Value, "text");
    // The Return inside the Block is counted here and not in the script's list, which is why the
    // outer count stays at fourteen.
    ASSERT_EQ(As<scripts::Block>(list[8]).m_Statements.size(), 1u);
    // An Else inside an If is one of its nested statements, not its else part.
    const auto& branch = As<scripts::If>(list[9]);
    EXPECT_EQ(branch.m_Condition, "X > 1");
    ASSERT_EQ(branch.m_Statements.size(), 2u);
    EXPECT_EQ(branch.m_Statements[0]->GetType(), TypeOf<scripts::Int>());
    EXPECT_EQ(branch.m_Statements[1]->GetType(), TypeOf<scripts::Else>());
    EXPECT_EQ(As<scripts::ElseIf>(list[10]).m_Condition, "X");
    EXPECT_TRUE(As<scripts::ElseIf>(list[10]).m_Statements.empty());
    ASSERT_EQ(As<scripts::Else>(list[11]).m_Statements.size(), 1u);
}

TEST(ScriptStatementsTest, MissingAttributesKeepTheDefaults) {
    const shared_ptr<Script> script = ReadScript(R"(<Script>
        <Data/><Modify/><Timer/><Event/><Request/><Call/><Int/><If/>
        <Data Source=""><AbsoluteDataProvider Name="inline"><Pair Key="k" Value="v"/></AbsoluteDataProvider></Data>
    </Script>)");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->m_Name, "");
    const Statements& list = script->m_Statements;
    // Eight bare tags on the first line and the Data with an inline provider on the second.
    ASSERT_EQ(list.size(), 9u);
    // An absent Source gives "undefined", while Source="" in the last entry gives an empty string.
    // The two cases must stay distinct on reading.
    EXPECT_EQ(As<scripts::Data>(list[0]).m_Source, "undefined");
    EXPECT_FALSE(As<scripts::Data>(list[0]).m_Provider);
    const auto& modify = As<scripts::Modify>(list[1]);
    EXPECT_EQ(modify.m_Enabled, 1);
    // With no ElementRef attribute the reference is simply empty, so code that uses it has to cope
    // with a null element.
    EXPECT_FALSE(modify.m_ElementRef.lock());
    EXPECT_EQ(modify.m_Element, "");
    EXPECT_EQ(As<scripts::Timer>(list[2]).m_Once, 0);
    EXPECT_EQ(As<scripts::Timer>(list[2]).m_Time, "");
    EXPECT_EQ(As<scripts::Event>(list[3]).m_Once, 0);
    EXPECT_TRUE(As<scripts::Request>(list[4]).m_Params.empty());
    EXPECT_EQ(As<scripts::Call>(list[5]).m_Functor, "");
    EXPECT_EQ(As<scripts::Int>(list[6]).m_Value, "");
    EXPECT_EQ(As<scripts::If>(list[7]).m_Condition, "");
    // The inline provider is the first child element, named by its class.
    const auto& data = As<scripts::Data>(list[8]);
    EXPECT_EQ(data.m_Source, "");
    auto* inline_ = dynamic_cast<data_provider::AbsoluteDataProvider*>(data.m_Provider.get());
    // Covers two failures at once: the cast gives null both when no provider was read and when it
    // is of another class.
    ASSERT_NE(inline_, nullptr);
    EXPECT_EQ(inline_->m_Name, "inline");
    // The Pair child reached the provider, so the provider read its own content and not just its
    // Name.
    ASSERT_TRUE(inline_->Find("k"));

    // A script element without children has no statements.
    const shared_ptr<Script> empty = ReadScript(R"(<Script Name="OnActivate"> text only </Script>)");
    ASSERT_TRUE(empty);
    // Plain text between the tags adds no entry at all, unlike an unknown tag, which adds an empty
    // one.
    EXPECT_TRUE(empty->m_Statements.empty());
}

TEST(ScriptStatementsTest, ElementRefResolvesAfterTheDocument) {
    // Owned by the test so that the Group is still alive when the reference to it is checked.
    Document document;
    // The script comes before nothing else: the reference names an element declared earlier.
    ReadScript(R"(<Group DeclRef="4" Name="target"/>
        <Script Name="S"><Modify ElementRef="4" Variable="Enabled" Value="0"/><Modify ElementRef="9"/></Script>)",
               &document);
    // Both pointers are used below, the script by dereference and the element as the expected
    // target.
    ASSERT_TRUE(document.script && document.element);
    ASSERT_EQ(document.script->m_Statements.size(), 2u);
    // Compares addresses: ElementRef="4" must lead to the very Group that carries DeclRef="4", not
    // to an equal one.
    EXPECT_EQ(As<scripts::Modify>(document.script->m_Statements[0]).m_ElementRef.get(), document.element.get());
    // An id that no element declared leaves the reference empty.
    EXPECT_FALSE(As<scripts::Modify>(document.script->m_Statements[1]).m_ElementRef.lock());
}

TEST(ScriptStatementsTest, WritesTheMembersInTheirOrder) {
    const shared_ptr<Script> script = ReadScript(R"(<Script Name="S">
        <Request Name="r" Success="Ok"><Parameter Name="a" Value="1"/><Parameter Name="b" Value="2"/></Request>
        <If Condition="X"><Int Name="n" Value="1"/></If>
        <Data Name="d" Source=""/>
        <Data Name="e"/>
        <Unknown/>
    </Script>)");
    ASSERT_TRUE(script);
    // Five entries go in and four come out, so the expected ArraySize is 4: it counts what is
    // written, not the length of the list. Leaving out an empty value is particular to Source, as
    // the empty Failed and the empty Name of the If are both written.
    std::string xml = WriteXml(*script, "Script");
    // Besides simplifying the comparison, this lets the same text go back through ReadScript,
    // which wraps it in Root, where a declaration would not be valid XML. The 3 is the length of
    // the searched text, so the erase ends just after the line break.
    xml.erase(0, xml.find("?>\n") + 3);  // the declaration
    // Empty entries are not written; an empty Source is left out, the default is written.
    EXPECT_EQ(xml,
              "<Script Name=\"S\" ArraySize=\"4\">\n"
              "    <Request Name=\"r\" Success=\"Ok\" Failed=\"\" ArraySize=\"2\">\n"
              "        <Parameter Name=\"a\" Value=\"1\"/>\n"
              "        <Parameter Name=\"b\" Value=\"2\"/>\n"
              "    </Request>\n"
              "    <If Name=\"\" ArraySize=\"1\" Condition=\"X\">\n"
              "        <Int Name=\"n\" Value=\"1\"/>\n"
              "    </If>\n"
              "    <Data Name=\"d\"/>\n"
              "    <Data Name=\"e\" Source=\"undefined\"/>\n"
              "</Script>\n");

    // What was written reads back as the same statements.
    const shared_ptr<Script> back = ReadScript(xml);
    ASSERT_TRUE(back);
    // The empty entry is lost in the round trip. It was the last one here, so the other statements
    // keep their indexes; an empty entry in the middle would shift those after it.
    ASSERT_EQ(back->m_Statements.size(), 4u);
    EXPECT_EQ(As<scripts::Request>(back->m_Statements[0]).m_Params.size(), 2u);
    EXPECT_EQ(As<scripts::If>(back->m_Statements[1]).m_Condition, "X");
    // An empty Source is not written, so it reads back as the default.
    EXPECT_EQ(As<scripts::Data>(back->m_Statements[2]).m_Source, "undefined");
    // This one had no Source to begin with, so it is unchanged by the round trip, while the Data
    // before it went from empty to "undefined".
    EXPECT_EQ(As<scripts::Data>(back->m_Statements[3]).m_Source, "undefined");
}

TEST(ScriptStatementsTest, SceneLoaderReadsAFramesScripts) {
    ScratchFolder folder;
    folder.Write("menu.xml", R"(<Scene><Group Name="R">
        <Group DeclRef="3" Name="title"/>
        <Frame Name="f">
            <Scripts>
                <Script Name="OnClick">
                    <If Condition="Index > 1"><Call Functor="Next"/></If>
                    <Else><Modify ElementRef="3" Variable="Enabled" Value="0" Enabled="1"/></Else>
                    <Data Name="d"><AbsoluteDataProvider Name="inline"/></Data>
                    <Unknown/>
                    <Timer Call="Tick" Time="?Period" Once="1"/>
                </Script>
            </Scripts>
            <Layout Name="content"/>
        </Frame>
    </Group></Scene>)");
    // The context takes plain pointers to the factory, the uniforms and the services, so these are
    // locals of the test that stay alive throughout the load.
    LoadServices services;
    EngineObjectsFactory factory;
    DefaultUniformFactory uniforms;
    SceneLoadContext context;
    // The filter comes from the scratch folder, which is how the bare name "menu.xml" finds the
    // file written above.
    context.Files = folder.Filter();
    context.Factory = &factory;
    context.Uniforms = &uniforms;
    context.Services = &services;
    LogCapture log;
    GuiScene scene;
    ASSERT_TRUE(scene.Load("menu.xml", context, false));

    auto root = dynamic_pointer_cast<Group>(scene.m_Root);
    ASSERT_TRUE(root);
    // The title group is child 0 and the frame is child 1; the indexes below rely on this order.
    ASSERT_EQ(root->m_Children.size(), 2u);
    auto frame = dynamic_pointer_cast<Frame>(root->m_Children[1]);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->m_Scripts.size(), 1u);
    const shared_ptr<Script> script = frame->m_Scripts[0];
    EXPECT_EQ(script->m_Name, "OnClick");
    const Statements& list = script->m_Statements;
    // If, Else, Data, the empty entry for Unknown, and Timer. An If and the Else after it are
    // separate neighbours in the list, so their order carries the meaning.
    ASSERT_EQ(list.size(), 5u);
    const auto& branch = As<scripts::If>(list[0]);
    EXPECT_EQ(branch.m_Condition, "Index > 1");  // interpreted when it runs
    ASSERT_EQ(branch.m_Statements.size(), 1u);
    EXPECT_EQ(As<scripts::Call>(branch.m_Statements[0]).m_Functor, "Next");
    const auto& otherwise = As<scripts::Else>(list[1]);
    ASSERT_EQ(otherwise.m_Statements.size(), 1u);
    // The reference sits two levels down, inside an Else inside a frame's script, and still
    // resolves to the title group declared outside the frame.
    EXPECT_EQ(As<scripts::Modify>(otherwise.m_Statements[0]).m_ElementRef.get(), root->m_Children[0].get());
    EXPECT_TRUE(dynamic_cast<data_provider::AbsoluteDataProvider*>(As<scripts::Data>(list[2]).m_Provider.get()));
    EXPECT_FALSE(list[3]);
    // The Timer is at index 4 because the unknown tag before it kept its place at index 3.
    EXPECT_EQ(As<scripts::Timer>(list[4]).m_Time, "?Period");
    EXPECT_EQ(As<scripts::Timer>(list[4]).m_Once, 1);
    // The frame's content is still the element after its scripts.
    ASSERT_TRUE(frame->m_Content);
    EXPECT_EQ(frame->m_Content->m_Name, "content");
}

// Builds a script by hand. The statement vector is the function's own and is moved in, but the
// statement objects remain shared with the caller, which lets tests compare them by address. Null
// entries are accepted as they are.
shared_ptr<Script> Named(const char* name, Statements statements = {}) {
    shared_ptr<Script> script(new Script());
    script->m_Name = name;
    script->m_Statements = std::move(statements);
    return script;
}

// Makes a new object on each call, so two results with the same functor name still differ by
// address. It returns the base pointer that statement lists hold.
shared_ptr<Configuration> CallOf(const char* functor) {
    shared_ptr<scripts::Call> call(new scripts::Call());
    call->m_Functor = functor;
    return call;
}

TEST(ScriptStatementsTest, FindScriptMatchesWholeNamesOnly) {
    // The order is chosen to trip a loose match: a null entry comes first, then a longer name that
    // begins with "OnCreated". A prefix comparison would stop at index 1 instead of index 3.
    const scripts::Scripts list = {nullptr, Named("OnCreatedLater"), Named(""), Named("OnCreated"),
                                   Named("OnCreated")};
    // Compared by pointer, so returning the equal name at index 4 would fail.
    EXPECT_EQ(scripts::FindScript(list, "OnCreated"), list[3]);  // the first of two
    EXPECT_EQ(scripts::FindScript(list, ""), list[2]);           // an empty name is a name
    EXPECT_FALSE(scripts::FindScript(list, "OnCreate"));         // a prefix of a name
    EXPECT_FALSE(scripts::FindScript(list, "OnCreatedLater2"));
    // An empty list gives null, the same answer as a name that is not found.
    EXPECT_FALSE(scripts::FindScript({}, "OnCreated"));
}

TEST(ScriptStatementsTest, MergeScriptAppendsSharedStatementsInPlace) {
    const shared_ptr<Configuration> a = CallOf("a"), b = CallOf("b"), c = CallOf("c");
    const shared_ptr<Script> first = Named("OnCreated", {a});
    const shared_ptr<Script> second = Named("OnCreated", {b, nullptr, c});
    scripts::Scripts list;
    // With no script of that name in the list yet, the script object itself is added, not a copy.
    scripts::MergeScript(first, list);
    // The name matches now, so the statements go onto the end of first: one plus three gives four,
    // with the null entry kept between b and c.
    scripts::MergeScript(second, list);
    // A null script is ignored and adds no entry, so the list still has one element.
    scripts::MergeScript(nullptr, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], first);  // the first script object, changed in place
    EXPECT_EQ(first->m_Statements, (Statements{a, b, nullptr, c}));
    // The source keeps its entries, so b and c now belong to both scripts, and a change made to
    // either object shows in both.
    EXPECT_EQ(second->m_Statements.size(), 3u);

    const shared_ptr<Script> other = Named("OnActivate");
    scripts::MergeScript(other, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], other);
}

TEST(ScriptStatementsTest, CloneCopiesStatementsAndNestedBlocks) {
    shared_ptr<scripts::Call> call(new scripts::Call());
    call->m_Functor = "Close";
    // Set to a real functor so that the comparison below proves sharing; two empty functors could
    // compare equal without proving anything. The provider below is set for the same reason.
    call->m_StaticFunctor = MakeStaticFunctor([] {});
    shared_ptr<scripts::Data> data(new scripts::Data());
    data->m_Provider = make_shared<data_provider::AbsoluteDataProvider>();
    shared_ptr<scripts::Request> request(new scripts::Request());
    request->m_Params.push_back({"a", "1"});
    shared_ptr<scripts::If> branch(new scripts::If());
    branch->m_Condition = "X";
    shared_ptr<scripts::Else> inner(new scripts::Else());
    inner->m_Statements = {CallOf("deep")};
    // Puts a Call inside an Else inside an If, with a null entry at the end, to exercise both the
    // depth of the copy and the gaps in it.
    branch->m_Statements = {CallOf("x"), inner, nullptr};
    const shared_ptr<Script> script = Named("S", {call, data, request, branch, nullptr});

    CloneController controller;
    const shared_ptr<Script> copy = script->Clone(controller);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, script);
    EXPECT_EQ(copy->m_Name, "S");
    ASSERT_EQ(copy->m_Statements.size(), 5u);
    // Only the first four are compared. The fifth is null on both sides, and two null pointers are
    // equal.
    for (size_t i = 0; i < 4; ++i) EXPECT_NE(copy->m_Statements[i], script->m_Statements[i]);
    EXPECT_FALSE(copy->m_Statements[4]);

    const auto& callCopy = As<scripts::Call>(copy->m_Statements[0]);
    EXPECT_EQ(callCopy.m_Functor, "Close");
    EXPECT_EQ(callCopy.m_StaticFunctor, call->m_StaticFunctor);  // the same functor
    // The provider is shared and not cloned, so data changed through the copy's provider is also
    // changed for the source.
    EXPECT_EQ(As<scripts::Data>(copy->m_Statements[1]).m_Provider, data->m_Provider);
    EXPECT_EQ(As<scripts::Data>(copy->m_Statements[1]).m_Source, "undefined");
    ASSERT_EQ(As<scripts::Request>(copy->m_Statements[2]).m_Params.size(), 1u);
    EXPECT_EQ(As<scripts::Request>(copy->m_Statements[2]).m_Params[0].m_Value, "1");

    // Nested statements are clones, to any depth; an empty entry stays empty.
    const auto& branchCopy = As<scripts::If>(copy->m_Statements[3]);
    EXPECT_EQ(branchCopy.GetType(), TypeOf<scripts::If>());
    EXPECT_EQ(branchCopy.m_Condition, "X");
    ASSERT_EQ(branchCopy.m_Statements.size(), 3u);
    EXPECT_NE(branchCopy.m_Statements[0], branch->m_Statements[0]);
    EXPECT_NE(branchCopy.m_Statements[1], inner);
    // The Call two levels below the script is a new object too. A clone that copied only the outer
    // list would share it with the source.
    EXPECT_NE(As<scripts::Else>(branchCopy.m_Statements[1]).m_Statements[0], inner->m_Statements[0]);
    EXPECT_FALSE(branchCopy.m_Statements[2]);
    // Appending to the source afterwards leaves the copy as it was.
    branch->m_Statements.push_back(CallOf("later"));
    // Still three after the source's If grew to four, so the copy has a list of its own.
    EXPECT_EQ(branchCopy.m_Statements.size(), 3u);

    // The derived blocks keep their classes.
    shared_ptr<scripts::ElseIf> elseIf(new scripts::ElseIf());
    elseIf->m_Condition = "Y";
    // Clone hands back the base pointer, so the class is checked through GetType: a clone made as
    // a plain Block would lose both the ElseIf class and its condition.
    const shared_ptr<Configuration> elseIfCopy = elseIf->Clone(controller);
    EXPECT_EQ(elseIfCopy->GetType(), TypeOf<scripts::ElseIf>());
    EXPECT_EQ(As<scripts::ElseIf>(elseIfCopy).m_Condition, "Y");
    shared_ptr<scripts::Block> block(new scripts::Block());
    EXPECT_EQ(block->Clone(controller)->GetType(), TypeOf<scripts::Block>());
}

TEST(ScriptStatementsTest, ClonedModifyFollowsTheElementClonedInTheSameJob) {
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Group> target = Group::Create();
    target->m_Name = "target";
    root->AddChild(target);
    shared_ptr<Group> outside = Group::Create();

    shared_ptr<scripts::Modify> inTree(new scripts::Modify());
    // This target is a child of the tree that gets cloned, while the one for outOfTree is in no
    // tree at all.
    inTree->m_ElementRef = target;
    inTree->m_Variable = "Enabled";
    shared_ptr<scripts::Modify> outOfTree(new scripts::Modify());
    outOfTree->m_ElementRef = outside;
    scripts::Scripts scripts = {Named("S", {inTree, outOfTree})};

    CloneController controller;
    // The scene is cloned before the scripts and with the same controller, so the copy of target
    // already exists when the Modify that points to it is cloned.
    const shared_ptr<Group> rootCopy = dynamic_pointer_cast<Group>(controller.CloneScene(root));
    ASSERT_TRUE(rootCopy);
    controller.CloneScripts(scripts);
    // CloneScripts replaces the entries of the list it is given, so scripts[0] is now the copy.
    // The originals stay reachable through inTree and outOfTree.
    const auto& modifyCopy = As<scripts::Modify>(scripts[0]->m_Statements[0]);
    EXPECT_NE(&modifyCopy, inTree.get());
    EXPECT_EQ(modifyCopy.m_Variable, "Enabled");
    // Child 0 of the copied root is the clone of target, so the copied statement acts on the
    // copied tree and not on the original.
    EXPECT_EQ(modifyCopy.m_ElementRef.get(), rootCopy->m_Children[0].get());
    EXPECT_EQ(inTree->m_ElementRef.get(), target.get());  // the source keeps its element
    // An element outside the job is left to the controller's weak-reference rule.
    controller.ResolveWeakRefs();
    EXPECT_FALSE(As<scripts::Modify>(scripts[0]->m_Statements[1]).m_ElementRef.lock());
    // The outside group is still alive here, so the copy's empty reference comes from resolving
    // and not from an element that expired.
    EXPECT_EQ(outOfTree->m_ElementRef.get(), outside.get());
}

TEST(ScriptStatementsTest, GuiSceneCloneClonesEachConfiguration) {
    GuiScene scene;
    const shared_ptr<Configuration> statement = CallOf("a");
    // The second entry is null to show that cloning keeps gaps: the copy must have two entries as
    // well, with the second still empty.
    scene.m_Configurations = {Named("1080i", {statement}), nullptr};
    CloneController controller;
    const GuiScene copy = scene.Clone(controller);
    ASSERT_EQ(copy.m_Configurations.size(), 2u);
    ASSERT_TRUE(copy.m_Configurations[0]);
    EXPECT_NE(copy.m_Configurations[0], scene.m_Configurations[0]);
    ASSERT_EQ(copy.m_Configurations[0]->m_Statements.size(), 1u);
    // Cloning reaches the statements inside a configuration. Sharing them would let a change in
    // one scene alter the other.
    EXPECT_NE(copy.m_Configurations[0]->m_Statements[0], statement);
    EXPECT_EQ(As<scripts::Call>(copy.m_Configurations[0]->m_Statements[0]).m_Functor, "a");
    EXPECT_FALSE(copy.m_Configurations[1]);
}

}  // namespace
}  // namespace mirel::tm
